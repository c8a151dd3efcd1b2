#pragma once
// Set is a namespace of named HTML templates in the page template language:
// {{.Field.Chain}}, {{.}}, {{if}}/{{else if}}/{{else}}/{{end}}, {{with}}, {{range}},
// {{template "name"}} and {{template "name" pipeline}}, {{define "name"}}.
//
// A set is built in three passes. Parse reads each file; Finalize checks every template
// for the context each printed value stands in (element text or a quoted attribute value;
// anything else is refused) and for templates it invokes but the set lacks; only then can
// Execute run. Printed values are always escaped; a template that failed its check stays
// unusable and gives its error on every Execute, writing nothing.
//
// A finalized Set is immutable, so many threads may Execute from it at once.

#include <memory>
#include <string>
#include <string_view>

#include "internal/errors/error.h"
#include "internal/value/value.h"

namespace orvanta::tmpl {

class Set {
 public:
  Set();
  ~Set();
  Set(Set&&) noexcept;
  Set& operator=(Set&&) noexcept;

  // Parse parses text into the template called name; every {{define}} block in it becomes
  // a template of the set too. A name defined again replaces the earlier template, unless
  // the new body holds nothing but white space. Parse errors name the file and line.
  Status Parse(std::string_view name, std::string_view text);
  // ParseFile is Parse for the text of the file at path, under the file's base name: the
  // part of path after its last "/" or "\" ("templates/layout.html" is "layout.html").
  Status ParseFile(std::string_view path, std::string_view text);

  // Finalize runs the escaping check over every template and resolves {{template}} calls.
  // A template that prints a value where escaping is not enough, or that calls a name the
  // set lacks (e.g. `template: layout.html:30: no such template "content"`), or calls such
  // a template, keeps that error. Calling Finalize again does nothing; Parse after it fails.
  void Finalize();

  // Execute renders the template called name with data, appending to out. The empty name
  // is the set's root template, which has no body and always fails
  // (`template: "" is an incomplete or empty template`). An undefined name
  // (`template: "NAME" is undefined`), a set not yet finalized, or a template that failed
  // its check writes nothing; an error in the middle of rendering leaves what was already
  // written in out.
  Status Execute(std::string& out, std::string_view name, const Value& data) const;

  // Has reports whether the set holds a template called name (the root "" included).
  bool Has(std::string_view name) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvanta::tmpl
