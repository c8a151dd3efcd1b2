#pragma once
// parseFile turns one template file into node trees: the text outside define blocks and
// one tree per {{define}} block. Errors read "template: FILE:LINE: what went wrong".

#include <string>
#include <string_view>
#include <vector>

#include "internal/errors/error.h"
#include "internal/tmpl/node.h"

namespace orvanta::tmpl {

struct DefinedBlock {
  std::string name;
  NodeList body;
};

struct ParsedFile {
  NodeList body;                      // the text outside define blocks
  std::vector<DefinedBlock> defines;  // in the order they stand in the file
};

Result<ParsedFile> parseFile(std::string_view file, std::string_view text);

// isBlank reports whether a body holds nothing but white-space text.
bool isBlank(const NodeList& body);

}  // namespace orvanta::tmpl
