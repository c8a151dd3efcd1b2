#pragma once
// HtmlContext is where in an HTML document a point of a template stands: in element
// text, inside a tag, in an attribute value of some kind, in the raw text of <script>
// or <style>, or in a comment. The escaping check runs the template's text through
// scanHtml to learn the context of every action, and refuses a printed value wherever
// escaping as HTML text would not keep it from becoming markup or code.

#include <string>
#include <string_view>

namespace orvanta::tmpl {

struct HtmlContext {
  enum class State {
    Text,             // element content
    TagName,          // inside "<name", the name not yet complete
    InTag,            // between attributes
    AttrName,         // inside an attribute name, not yet complete
    AfterAttrName,    // after a name, before "=" or the next attribute
    BeforeAttrValue,  // after "="
    AttrDoubleQuoted,
    AttrSingleQuoted,
    AttrUnquoted,
    RawText,  // <script>, <style>: no markup until the end tag
    RcData,   // <title>, <textarea>: text without markup until the end tag
    Comment,
  };
  // The element whose tag or raw text the state belongs to, when that matters.
  enum class Element { None, Script, Style, Title, Textarea };
  // What an attribute's value means to the browser.
  enum class Attr { None, Plain, Url, Script, Style, Srcset };

  State state = State::Text;
  Element element = Element::None;
  Attr attr = Attr::None;
  bool endTag = false;

  bool operator==(const HtmlContext&) const = default;

  // CanPrint reports whether an escaped value may stand here.
  bool CanPrint() const;
  // Describe names the context in error messages ("an unquoted attribute value").
  std::string Describe() const;
};

// scanHtml runs text through the tracker starting in context from and gives the context
// at its end. The bytes that reach the browser (text without its HTML comments) are
// appended to output.
HtmlContext scanHtml(HtmlContext from, std::string_view text, std::string& output);

// classifyAttribute tells what an attribute's value means, by the attribute's name.
HtmlContext::Attr classifyAttribute(std::string_view name);

}  // namespace orvanta::tmpl
