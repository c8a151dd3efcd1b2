/*
 * Keeps templates by name, checks them once and renders them. Parse stores node trees; Finalize
 * runs a Checker over each one but the root, which writes output bytes and call targets into the
 * nodes, and then passes errors from callee to caller; Execute walks the finished tree with a
 * Runner. The order matters, because Runner relies on what Checker filled in. Call targets are
 * plain pointers into the set, and they stay valid because Parse refuses to replace a template
 * once the set is finalized.
 */
#include "internal/tmpl/template.h"

#include <map>
#include <vector>

#include <fmt/format.h>

#include "internal/text/html_escape.h"
#include "internal/tmpl/html_context.h"
#include "internal/tmpl/node.h"
#include "internal/tmpl/parse.h"

namespace orvanta::tmpl {
namespace {

// kMaxCallDepth bounds {{template}} recursion so that a template calling itself ends in
// an error instead of exhausting the thread's stack.
constexpr int kMaxCallDepth = 1000;

// Missing data resolves to this value, so resolve can return a pointer in that case too.
const Value kNothing;

std::unexpected<Error> failAt(const Template& t, int line, std::string_view what) {
  return std::unexpected(Error(fmt::format("template: {}:{}: {}", t.file, line, what)));
}

std::string_view kindName(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return "nothing";
    case Value::Kind::Flag: return "flag";
    case Value::Kind::Integer:
    case Value::Kind::Number: return "number";
    case Value::Kind::Text: return "text";
    case Value::Kind::List: return "list";
    case Value::Kind::Map: return "map";
    case Value::Kind::Record: return "record";
  }
  return "value";
}

// checker walks one template at Finalize: it learns the HTML context of every node,
// fills in the bytes each text node writes, refuses values printed where escaping as
// text is not enough, and resolves the templates that the template calls.
class Checker {
 public:
  using Templates = std::map<std::string, std::unique_ptr<Template>, std::less<>>;

  // callees receives the target of each resolved call, repeats included; Finalize uses the list to
  // spread errors.
  Checker(Template& t, const Templates& all, std::vector<const Template*>& callees)
      : t_(t), all_(all), callees_(callees) {}

  Status Run() {
    // Each template is checked by itself, starting in element text and required to end there. That
    // lets a call stand in text without a look into the callee.
    auto end = walk(t_.body, HtmlContext{});
    if (!end) return std::unexpected(end.error());
    if (end->state != HtmlContext::State::Text)
      return std::unexpected(
          Error(fmt::format("template: {}: {} ends inside {}", t_.file, quotedName(), end->Describe())));
    return {};
  }

 private:
  std::string quotedName() const { return fmt::format("\"{}\"", t_.name); }

  // While a name is incomplete, the text that follows can still change which element or attribute
  // it is.
  static bool insideName(const HtmlContext& c) {
    return c.state == HtmlContext::State::TagName || c.state == HtmlContext::State::AttrName;
  }

  // branch walks a branch that must leave the context as it found it.
  Result<HtmlContext> branch(NodeList& list, HtmlContext c, int line, std::string_view keyword) {
    // A branch may be skipped and a range body may repeat, so the context after the block is known
    // only if each part ends where it began. {{if .A}}<b {{end}} is refused: it starts in element
    // text and ends inside a tag. An empty else part passes at once.
    auto end = walk(list, c);
    if (!end) return end;
    if (!(*end == c))
      return failAt(
          t_, line,
          fmt::format("{{{{{}}}}} branch ends inside {}, but began in {}", keyword, end->Describe(), c.Describe()));
    return c;
  }

  Result<HtmlContext> walk(NodeList& list, HtmlContext c) {
    // c is the context at the current node. Only text nodes move it; the others leave it as it
    // was.
    for (Node& node : list) {
      if (auto* text = std::get_if<TextNode>(&node.v)) {
        // scanHtml appends, so the field must start empty.
        text->output.clear();
        c = scanHtml(c, text->source, text->output);
        continue;
      }
      // Text is handled first because it may complete the name. From here on any action is refused
      // inside a name, even one that prints nothing itself.
      if (insideName(c)) return failAt(t_, node.line, fmt::format("action inside {}", c.Describe()));
      if (auto* print = std::get_if<PrintNode>(&node.v)) {
        if (!c.CanPrint())
          return failAt(t_, node.line,
                        fmt::format("cannot print {{{{{}}}}} inside {}", print->pipe.source, c.Describe()));
      } else if (auto* ifNode = std::get_if<IfNode>(&node.v)) {
        for (Branch& b : ifNode->branches) {
          auto r = branch(b.body, c, node.line, "if");
          if (!r) return r;
        }
        auto r = branch(ifNode->otherwise, c, node.line, "else");
        if (!r) return r;
      } else if (auto* with = std::get_if<WithNode>(&node.v)) {
        auto r = branch(with->body, c, node.line, "with");
        if (r) r = branch(with->otherwise, c, node.line, "else");
        if (!r) return r;
      } else if (auto* range = std::get_if<RangeNode>(&node.v)) {
        auto r = branch(range->body, c, node.line, "range");
        if (r) r = branch(range->otherwise, c, node.line, "else");
        if (!r) return r;
      } else if (auto* call = std::get_if<CallNode>(&node.v)) {
        // The callee is checked from element text to element text, so it may be called only there,
        // and c still holds after the call.
        if (c.state != HtmlContext::State::Text)
          return failAt(t_, node.line, fmt::format("{{{{template \"{}\"}}}} inside {}", call->name, c.Describe()));
        // The empty name finds the root and passes here; Finalize then marks the caller as broken.
        auto it = all_.find(call->name);
        if (it == all_.end()) return failAt(t_, node.line, fmt::format("no such template \"{}\"", call->name));
        call->target = it->second.get();
        callees_.push_back(call->target);
      }
    }
    return c;
  }

  Template& t_;
  const Templates& all_;
  std::vector<const Template*>& callees_;
};

// Runner carries out one Execute: it appends to out and gives the first rendering error.
class Runner {
 public:
  explicit Runner(std::string& out) : out_(out) {}

  Status Run(const Template& t, const Value& data) { return runList(t, t.body, data, 0); }

 private:
  // resolve follows pipe from dot. The result points into the data, at the shared
  // nothing value, or at holder when a record had to give its field by value.
  Result<const Value*> resolve(const Template& t, int line, const Pipe& pipe, const Value& dot, Value& holder) const {
    // Null, or a key missing from a map, ends the walk as nothing and without an error: .A.B gives
    // nothing when the map has no A. A field missing from a record is an error, and so is asking a
    // flag, number, text or list for a field.
    const Value* cur = &dot;
    for (const std::string& field : pipe.fields) {
      switch (cur->kind()) {
        case Value::Kind::Null: return &kNothing;
        case Value::Kind::Map: {
          const Value* v = cur->Lookup(field);
          if (!v) return &kNothing;
          cur = v;
          break;
        }
        case Value::Kind::Record: {
          const Record* r = cur->AsRecord();
          if (!r) return &kNothing;
          std::optional<Value> v = r->Field(field);
          if (!v) return execError(t, line, pipe, fmt::format("record has no field {}", field));
          // Field returns a value, so holder must keep it alive for the caller. It is overwritten
          // only after the lookup, because the record being read may itself sit in holder from the
          // step before.
          holder = std::move(*v);
          cur = &holder;
          break;
        }
        default: return execError(t, line, pipe, fmt::format("can't evaluate field {} in {}", field, kindName(*cur)));
      }
    }
    return cur;
  }

  std::unexpected<Error> execError(const Template& t, int line, const Pipe& pipe, std::string_view what) const {
    return failAt(t, line, fmt::format("executing \"{}\" at <{}>: {}", t.name, pipe.source, what));
  }

  void print(const Value& v) {
    // Null writes nothing. Kinds other than text become text through PrintText and are then
    // escaped the same way.
    if (const std::string* text = v.AsText()) {
      printText(*text);
    } else if (!v.IsNull()) {
      printText(PrintText(v));
    }
  }

  // Data reaches the output only through here, so a new way of printing must come this way too or
  // it would skip escaping.
  void printText(std::string_view text) { html::AppendEscaped(out_, text, html::Escaping::TemplateValue); }

  Status runList(const Template& t, const NodeList& list, const Value& dot, int depth) {
    for (const Node& node : list) {
      Status st = runNode(t, node, dot, depth);
      if (!st) return st;
    }
    return {};
  }

  Status runNode(const Template& t, const Node& node, const Value& dot, int depth) {
    // Owns a record field that was given by value. It lives in this frame, so a dot that points
    // into it stays valid until the body or callee using it has finished.
    Value holder;
    if (const auto* text = std::get_if<TextNode>(&node.v)) {
      // This is the template's own markup, so it is written unescaped.
      out_.append(text->output);
      return {};
    }
    if (const auto* p = std::get_if<PrintNode>(&node.v)) {
      auto v = resolve(t, node.line, p->pipe, dot, holder);
      if (!v) return std::unexpected(v.error());
      print(**v);
      return {};
    }
    if (const auto* ifNode = std::get_if<IfNode>(&node.v)) {
      // The first true condition wins and later ones are not resolved, so a bad field in them
      // raises no error. Dot stays the same in the chosen branch.
      for (const Branch& b : ifNode->branches) {
        auto v = resolve(t, node.line, b.condition, dot, holder);
        if (!v) return std::unexpected(v.error());
        if ((*v)->Truth()) return runList(t, b.body, dot, depth);
      }
      return runList(t, ifNode->otherwise, dot, depth);
    }
    if (const auto* with = std::get_if<WithNode>(&node.v)) {
      auto v = resolve(t, node.line, with->pipe, dot, holder);
      if (!v) return std::unexpected(v.error());
      // In the body dot is the value itself; the else part keeps the outer dot.
      if ((*v)->Truth()) return runList(t, with->body, **v, depth);
      return runList(t, with->otherwise, dot, depth);
    }
    if (const auto* range = std::get_if<RangeNode>(&node.v)) {
      auto v = resolve(t, node.line, range->pipe, dot, holder);
      if (!v) return std::unexpected(v.error());
      // Nothing behaves like an empty list and takes the else part, with the outer dot. Any other
      // value that is not a list is an error.
      if ((*v)->IsNull()) return runList(t, range->otherwise, dot, depth);
      const Value::List* items = (*v)->AsList();
      if (!items)
        return execError(t, node.line, range->pipe, fmt::format("range can't iterate over {}", kindName(**v)));
      if (items->empty()) return runList(t, range->otherwise, dot, depth);
      for (const Value& item : *items) {
        Status st = runList(t, range->body, item, depth);
        if (!st) return st;
      }
      return {};
    }
    const auto& call = std::get<CallNode>(node.v);
    // Only calls raise depth, not nested blocks. Execute starts at 0, so 1000 nested calls pass
    // and the next one fails.
    if (depth >= kMaxCallDepth)
      return failAt(t, node.line, fmt::format("exceeded maximum template depth ({})", kMaxCallDepth));
    // Without an argument the callee gets nothing, not the caller's dot; {{template "x" .}} passes
    // dot on.
    const Value* arg = &kNothing;
    if (call.argument) {
      auto v = resolve(t, node.line, *call.argument, dot, holder);
      if (!v) return std::unexpected(v.error());
      arg = *v;
    }
    // target is set by now, because Execute refuses a template whose check failed or that calls
    // such a template. Passing the callee as t makes errors name its file.
    return runList(*call.target, call.target->body, *arg, depth + 1);
  }

  std::string& out_;
};

Error incompleteRoot() { return Error("template: \"\" is an incomplete or empty template"); }

}  // namespace

struct Set::Impl {
  // Templates are held by pointer so that CallNode targets keep their address. std::less<> allows
  // lookup by string_view without building a string.
  std::map<std::string, std::unique_ptr<Template>, std::less<>> templates;
  bool finalized = false;

  void install(std::string_view name, std::string_view file, NodeList body) {
    auto it = templates.find(name);
    // Only a name already present is protected. A blank first definition is stored, so it can be
    // called and writes just its white space.
    if (it != templates.end() && isBlank(body)) return;  // a blank redefinition keeps the old one
    auto t = std::make_unique<Template>();
    t->name = std::string(name);
    t->file = std::string(file);
    t->body = std::move(body);
    if (it != templates.end())
      it->second = std::move(t);
    else
      templates.emplace(std::string(name), std::move(t));
  }
};

Set::Set() : impl_(std::make_unique<Impl>()) {
  // Takes up the empty name, so that it is reported as incomplete and not as undefined. Parse and
  // define both refuse that name, so nothing replaces this entry.
  auto root = std::make_unique<Template>();
  root->root = true;
  impl_->templates.emplace("", std::move(root));
}
// Defined here because unique_ptr needs the complete Impl to delete it.
Set::~Set() = default;
Set::Set(Set&&) noexcept = default;
Set& Set::operator=(Set&&) noexcept = default;

Status Set::Parse(std::string_view name, std::string_view text) {
  if (impl_->finalized) return Fail(fmt::format("template: {}: cannot parse into a finalized set", name));
  if (name.empty()) return Fail("template: cannot parse a template with the empty name");
  auto parsed = parseFile(name, text);
  if (!parsed) return std::unexpected(parsed.error());
  // Nothing is installed until the whole text has parsed, so a parse error leaves the set as it
  // was. The file's own body goes first, so a non-blank define of the same name replaces it.
  impl_->install(name, name, std::move(parsed->body));
  for (DefinedBlock& block : parsed->defines) impl_->install(block.name, name, std::move(block.body));
  return {};
}

Status Set::ParseFile(std::string_view path, std::string_view text) {
  std::size_t separator = path.find_last_of("/\\");
  // A path that ends in a separator, such as "pages/", gives an empty name, which Parse refuses.
  return Parse(separator == std::string_view::npos ? path : path.substr(separator + 1), text);
}

void Set::Finalize() {
  if (impl_->finalized) return;
  impl_->finalized = true;
  std::vector<std::pair<Template*, std::vector<const Template*>>> calls;
  for (auto& [name, t] : impl_->templates) {
    if (t->root) continue;
    calls.emplace_back(t.get(), std::vector<const Template*>{});
    // The Checker holds a reference into calls that the next emplace_back may invalidate, so it
    // must not outlive this statement.
    Status st = Checker(*t, impl_->templates, calls.back().second).Run();
    if (!st) t->error = st.error();
  }
  // A template that calls a broken one (or the bodiless root) is broken too, so that
  // no page starts to render and then stops at a call that can never succeed.
  for (bool changed = true; changed;) {
    // An error may have to climb several calls, so passes repeat until one marks nothing. If a
    // calls b, b calls c and c is broken, the first pass marks b, the second a, and the third ends
    // the loop. Templates that call each other cannot keep it going, as one already marked is
    // skipped.
    changed = false;
    for (auto& [t, callees] : calls) {
      if (t->error) continue;
      for (const Template* callee : callees) {
        if (callee->root || callee->error) {
          t->error = callee->root ? incompleteRoot() : *callee->error;
          changed = true;
          break;
        }
      }
    }
  }
}

Status Set::Execute(std::string& out, std::string_view name, const Value& data) const {
  if (!impl_->finalized) return Fail("template: the set is not finalized");
  auto it = impl_->templates.find(name);
  if (it == impl_->templates.end()) return Fail(fmt::format("template: \"{}\" is undefined", name));
  const Template& t = *it->second;
  // Finalize skips the root and leaves its error unset, so the flag has to be tested separately.
  if (t.root) return std::unexpected(incompleteRoot());
  if (t.error) return std::unexpected(*t.error);
  return Runner(out).Run(t, data);
}

bool Set::Has(std::string_view name) const { return impl_->templates.contains(name); }

}  // namespace orvanta::tmpl
