/*
 * Follows HTML through the literal text of a template to tell where an inserted value would land
 * and whether one may be printed there. scanHtml starts from the context in which the previous
 * piece of text stopped, walks through the next piece and returns the context at its end, so
 * pieces have to be scanned in order, with the context handed on. On the way it copies the piece
 * to output without its HTML comments, and settles element and attribute kinds with
 * classifyElement and classifyAttribute. CanPrint and Describe judge the context that results.
 */
#include "internal/tmpl/html_context.h"

#include <array>

namespace orvanta::tmpl {
namespace {

using State = HtmlContext::State;
using Element = HtmlContext::Element;
using Attr = HtmlContext::Attr;

// HTML's own whitespace: a vertical tab is not in it and stays part of a name or an unquoted
// value.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Gives a kind of its own to elements whose content is not read as ordinary markup. The whole name
// has to match, in any letter case: "SCRIPT" is Script, "scripts" is None.
Element classifyElement(std::string_view name) {
  std::string n = lowered(name);
  if (n == "script") return Element::Script;
  if (n == "style") return Element::Style;
  if (n == "title") return Element::Title;
  if (n == "textarea") return Element::Textarea;
  return Element::None;
}

std::string_view elementName(Element e) {
  switch (e) {
    case Element::Script: return "script";
    case Element::Style: return "style";
    case Element::Title: return "title";
    case Element::Textarea: return "textarea";
    case Element::None: break;
  }
  return "";
}

// Attributes whose value the browser reads as a URL.
constexpr std::array<std::string_view, 21> kUrlAttributes = {
    "action", "archive",    "background", "cite", "classid",  "codebase", "data",
    "dynsrc", "formaction", "href",       "icon", "longdesc", "lowsrc",   "manifest",
    "ping",   "poster",     "profile",    "src",  "usemap",   "xmlns",    "itemtype"};

// A name ends here: the attribute or tag name in progress is complete.
bool endsName(char c) { return isSpace(c) || c == '/' || c == '>' || c == '='; }

}  // namespace

// A state that is not listed here is refused, so a new one prints nothing until it is added. A
// quoted value of kind None, whose attribute name was cut by an action, is refused too.
bool HtmlContext::CanPrint() const {
  switch (state) {
    case State::Text:
    case State::RcData: return true;
    case State::AttrDoubleQuoted:
    case State::AttrSingleQuoted: return attr == Attr::Plain;
    default: return false;
  }
}

std::string HtmlContext::Describe() const {
  switch (state) {
    case State::Text: return "element text";
    case State::TagName: return "a tag name";
    case State::InTag:
    case State::AfterAttrName: return "a tag, outside any attribute value";
    case State::AttrName: return "an attribute name";
    // No quote has been seen yet, so a value printed here would itself begin the attribute value,
    // unquoted.
    case State::BeforeAttrValue:
    case State::AttrUnquoted: return "an unquoted attribute value";
    case State::AttrDoubleQuoted:
    case State::AttrSingleQuoted:
      switch (attr) {
        case Attr::Plain: return "a quoted attribute value";
        case Attr::Url: return "a URL attribute value";
        case Attr::Script: return "an event handler attribute value";
        case Attr::Style: return "a style attribute value";
        case Attr::Srcset: return "a srcset attribute value";
        case Attr::None: return "an attribute value of unknown kind";
      }
      break;
    case State::RawText: return "<" + std::string(elementName(element)) + "> text";
    case State::RcData: return "<" + std::string(elementName(element)) + "> text";
    case State::Comment: return "an HTML comment";
  }
  return "an unknown context";
}

// The first match wins, so the order matters. The htmx names are tested before any prefix is cut:
// "hx-on:click" without the part up to its colon would be "click" and pass as Plain. After the
// cuts, "data-href" and "xlink:href" both come down to "href", a URL.
HtmlContext::Attr classifyAttribute(std::string_view rawName) {
  std::string name = lowered(rawName);
  // htmx's own attributes that carry script: hx-on handlers and evaluated values.
  if (name.starts_with("hx-on") || name == "hx-vars" || name == "hx-vals" || name.starts_with("data-hx-on"))
    return Attr::Script;
  std::string_view n = name;
  if (n.starts_with("data-")) n.remove_prefix(5);
  if (n.starts_with("xmlns:")) return Attr::Url;
  if (auto colon = n.find(':'); colon != std::string_view::npos) n.remove_prefix(colon + 1);
  if (n.starts_with("on")) return Attr::Script;
  if (n == "style") return Attr::Style;
  // Has to come before the search for "src" below, which would class it as Url.
  if (n == "srcset") return Attr::Srcset;
  for (std::string_view u : kUrlAttributes)
    if (n == u) return Attr::Url;
  // A name that merely contains one of these counts as a URL as well: "data-img-src" is cut to
  // "img-src" and ends up as Url.
  if (n.find("src") != std::string_view::npos || n.find("uri") != std::string_view::npos ||
      n.find("url") != std::string_view::npos)
    return Attr::Url;
  return Attr::Plain;
}

// Takes c by value and returns the changed copy. For a piece ending in href=" inside a tag, the
// state goes from InTag to AfterAttrName with kind Url, then BeforeAttrValue, then
// AttrDoubleQuoted, where CanPrint says no.
HtmlContext scanHtml(HtmlContext c, std::string_view s, std::string& output) {
  std::size_t i = 0;
  std::size_t keep = 0;  // start of the bytes not yet appended to output
  // Called with i on the ">". The element kind was set when the tag's name was read and decides
  // how the content is scanned; other tags and end tags go back to the default context. A "/"
  // before the ">" changes nothing, so a self-closed script still leads to RawText.
  auto endOfTag = [&] {
    ++i;  // the ">"
    if (!c.endTag && (c.element == Element::Script || c.element == Element::Style))
      c.state = State::RawText;
    else if (!c.endTag && (c.element == Element::Title || c.element == Element::Textarea))
      c.state = State::RcData;
    else
      c = HtmlContext{};
    c.attr = Attr::None;
    c.endTag = false;
  };
  auto startAttributeName = [&] {
    std::size_t j = i;
    // A name may begin with "=" (the tokenizer keeps it), so the first byte is taken as is.
    if (j < s.size()) ++j;
    while (j < s.size() && !endsName(s[j])) ++j;
    // The name reaches the end of the piece, and an action may still add to it, so it cannot be
    // classified: "hre" could become "href". With kind None, CanPrint refuses its quoted value.
    if (j == s.size()) {
      c.state = State::AttrName;
      c.attr = Attr::None;
    } else {
      c.state = State::AfterAttrName;
      c.attr = classifyAttribute(s.substr(i, j - i));
    }
    i = j;
  };

  // Each turn either moves i forward or changes the state and leaves the byte for the new state to
  // read. A new case has to do one of the two, or the loop never ends.
  while (i < s.size()) {
    switch (c.state) {
      case State::Text: {
        std::size_t lt = s.find('<', i);
        if (lt == std::string_view::npos) {
          i = s.size();
          break;
        }
        i = lt;
        std::string_view rest = s.substr(i);
        // Text ending in "<", "</", "<!" or "<!-" would let a printed value finish the tag
        // or comment opening, so an action may not follow it.
        if (rest == "<" || rest == "</" || rest == "<!" || rest == "<!-") {
          c.state = State::TagName;
          c.element = Element::None;
          i = s.size();
          break;
        }
        if (rest.starts_with("<!--")) {
          // Flushes the text before the comment; keep then moves past the comment once its end is
          // found. "a<!-- x -->b" appends "a" here, sets keep to 11 at the end mark and appends
          // "b" after the loop.
          output.append(s.substr(keep, i - keep));
          i += 4;
          keep = i;
          c.state = State::Comment;
          break;
        }
        bool isEnd = i + 1 < s.size() && s[i + 1] == '/';
        std::size_t nameStart = i + 1 + (isEnd ? 1 : 0);
        // Without a letter after it, as in "a < b" or a doctype, the "<" is plain text and is
        // stepped over below.
        if (nameStart < s.size() && isLetter(s[nameStart])) {
          std::size_t j = nameStart;
          while (j < s.size() && !isSpace(s[j]) && s[j] != '/' && s[j] != '>') ++j;
          c.endTag = isEnd;
          c.attr = Attr::None;
          if (j == s.size()) {
            c.state = State::TagName;
            c.element = Element::None;
          } else {
            c.state = State::InTag;
            c.element = isEnd ? Element::None : classifyElement(s.substr(nameStart, j - nameStart));
          }
          i = j;
          break;
        }
        ++i;
        break;
      }
      case State::TagName:
        while (i < s.size() && !isSpace(s[i]) && s[i] != '/' && s[i] != '>') ++i;
        if (i < s.size()) c.state = State::InTag;
        break;
      case State::InTag:
        if (isSpace(s[i]) || s[i] == '/')
          ++i;
        else if (s[i] == '>')
          endOfTag();
        else
          startAttributeName();
        break;
      case State::AttrName:
        // Resumed after an action in the middle of a name: its kind stays unknown.
        while (i < s.size() && !endsName(s[i])) ++i;
        if (i < s.size()) c.state = State::AfterAttrName;
        break;
      case State::AfterAttrName:
        if (isSpace(s[i])) {
          ++i;
        } else if (s[i] == '=') {
          ++i;
          c.state = State::BeforeAttrValue;
        } else if (s[i] == '>') {
          endOfTag();
        } else {
          // The attribute had no value, as with "disabled" before another name. The byte is not
          // consumed: InTag reads it as the start of the next attribute or skips it if it is a
          // slash.
          c.state = State::InTag;
          c.attr = Attr::None;
        }
        break;
      case State::BeforeAttrValue:
        if (isSpace(s[i])) {
          ++i;
        } else if (s[i] == '"') {
          ++i;
          c.state = State::AttrDoubleQuoted;
        } else if (s[i] == '\'') {
          ++i;
          c.state = State::AttrSingleQuoted;
        } else if (s[i] == '>') {
          endOfTag();
        } else {
          c.state = State::AttrUnquoted;
        }
        break;
      case State::AttrDoubleQuoted:
      case State::AttrSingleQuoted: {
        // Only the same quote closes the value, so the other kind of quote and ">" are ordinary
        // bytes in it. Without a closing quote, state and kind carry over to the next piece.
        char quote = c.state == State::AttrDoubleQuoted ? '"' : '\'';
        std::size_t q = s.find(quote, i);
        if (q == std::string_view::npos) {
          i = s.size();
        } else {
          i = q + 1;
          c.state = State::InTag;
          c.attr = Attr::None;
        }
        break;
      }
      // A slash does not end an unquoted value, unlike a name: in href=/a/b the value is "/a/b".
      case State::AttrUnquoted:
        while (i < s.size() && !isSpace(s[i]) && s[i] != '>') ++i;
        if (i < s.size()) {
          if (s[i] == '>') {
            endOfTag();
          } else {
            c.state = State::InTag;
            c.attr = Attr::None;
          }
        }
        break;
      case State::RawText:
      case State::RcData: {
        std::string endTag = "</" + std::string(elementName(c.element));
        std::size_t p = s.find('<', i);
        if (p == std::string_view::npos) {
          i = s.size();
          break;
        }
        std::string_view rest = s.substr(p);
        if (rest.size() <= endTag.size() && equalsIgnoringCase(rest, std::string_view(endTag).substr(0, rest.size()))) {
          // The text stops inside what may be the end tag: an action may not complete it.
          c.state = State::TagName;
          c.element = Element::None;
          i = s.size();
          break;
        }
        // Equals the size of s at most when the text does not match, and then s[after] is not
        // read. A match with nothing behind it was caught above, so after a match there is a byte
        // here. It has to end the name: "</scripts>" does not close a script.
        std::size_t after = p + endTag.size();
        if (equalsIgnoringCase(rest.substr(0, endTag.size()), endTag) &&
            (isSpace(s[after]) || s[after] == '/' || s[after] == '>')) {
          i = p;  // the end tag itself is read as in element text
          c = HtmlContext{};
        } else {
          // Goes on just behind this "<", since the real end tag may start at the very next byte,
          // as in "<</script>".
          i = p + 1;
        }
        break;
      }
      case State::Comment: {
        std::size_t end = s.find("-->", i);
        if (end == std::string_view::npos) {
          i = s.size();
          // The rest of the piece belongs to the comment, so none of it is left to append.
          keep = s.size();
        } else {
          i = end + 3;
          keep = i;
          c.state = State::Text;
        }
        break;
      }
    }
  }
  // Text ahead of a comment that is still open was appended when the comment began.
  if (c.state != State::Comment) output.append(s.substr(keep));
  return c;
}

}  // namespace orvanta::tmpl
