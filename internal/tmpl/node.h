#pragma once
// The parsed form of a template: a tree of nodes built once by Parse and only read by
// Execute. Text nodes carry two byte strings: the source text and, after Finalize, the
// bytes to write (the source with its HTML comments removed).

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "internal/errors/error.h"

namespace orvanta::tmpl {

// Pipe is the data an action reads: "." (no fields) or a field chain such as ".A.B".
struct Pipe {
  std::vector<std::string> fields;
  std::string source;  // as written, for error messages
};

struct Node;
using NodeList = std::vector<Node>;
struct Template;

struct TextNode {
  std::string source;
  std::string output;  // filled by Finalize
};

struct PrintNode {
  Pipe pipe;
};

struct Branch {
  Pipe condition;
  NodeList body;
};

// IfNode holds the if branch followed by every "else if" branch, in order.
struct IfNode {
  std::vector<Branch> branches;
  NodeList otherwise;
};

// WithNode and RangeNode share a shape: the value, the body it runs with, the else part.
struct WithNode {
  Pipe pipe;
  NodeList body;
  NodeList otherwise;
};

struct RangeNode {
  Pipe pipe;
  NodeList body;
  NodeList otherwise;
};

struct CallNode {
  std::string name;
  std::optional<Pipe> argument;
  const Template* target = nullptr;  // resolved by Finalize
};

struct Node {
  int line = 0;
  std::variant<TextNode, PrintNode, IfNode, WithNode, RangeNode, CallNode> v;
};

// Template is one named template of a set.
struct Template {
  std::string name;
  std::string file;  // the file it was parsed from, for error messages
  NodeList body;
  bool root = false;
  // error is set by Finalize when the template may not run; Execute then gives it.
  std::optional<Error> error;
};

}  // namespace orvanta::tmpl
