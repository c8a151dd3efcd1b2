/*
 * Turns template text into node trees in one forward pass, by recursive descent. Run starts
 * parseList on the whole text; in each round readAction cuts out the next action, tokenize splits
 * it, and parseList adds a node or descends into the body of a block. The {{end}} or {{else}} that
 * closes a body is consumed by the inner parseList and handed back as a ListEnd, so the caller
 * decides whether it fits. The nested calls share one read position and line counter, and the
 * first error ends the parse.
 */
#include "internal/tmpl/parse.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace orvanta::tmpl {
namespace {

// parseList subtracts the joint length of these two marks as a plain 4, so a change of their
// length must be made there too.
constexpr std::string_view kOpen = "{{";
constexpr std::string_view kClose = "}}";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as letters, so a UTF-8 name passes whole without being decoded. The
// cast is needed because char may be signed, and such bytes would then compare as negative.
bool isIdentStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}
bool isIdentChar(char c) { return isIdentStart(c) || (c >= '0' && c <= '9'); }

// Token is one word of an action: a keyword, a field chain or a quoted string.
struct Token {
  enum class Kind { Word, Field, String } kind;
  std::string text;  // the word, the chain as written, or the string's value
  // Filled for Field only: ".A.B" gives A and B, while "." gives an empty list, meaning the
  // current data itself.
  std::vector<std::string> fields;
};

// How a list of nodes ended.
enum class Stop { Eof, End, Else, ElseIf };

// For Eof the line is the last one of the text, otherwise that of the closing action.
// elseIfCondition is set only with ElseIf, so test stop before reading it.
struct ListEnd {
  Stop stop;
  int line;
  std::optional<Pipe> elseIfCondition;
};

// Serves one Run. The file name and text are views, so the caller's strings must outlive the
// parser; the nodes it builds hold their own copies.
class Parser {
 public:
  Parser(std::string_view file, std::string_view text) : file_(file), text_(text) {}

  Result<ParsedFile> Run() {
    ParsedFile out;
    // Define blocks are met inside parseList but belong to the file, so they reach the result
    // through this pointer. It points at a local and is valid only while Run is active.
    file_out_ = &out;
    auto end = parseList(out.body, true);
    if (!end) return std::unexpected(end.error());
    switch (end->stop) {
      case Stop::Eof: return out;
      case Stop::End: return fail(end->line, "unexpected {{end}}");
      case Stop::Else:
      case Stop::ElseIf: return fail(end->line, "unexpected {{else}}");
    }
    return out;
  }

 private:
  std::unexpected<Error> fail(int line, std::string_view what) const {
    return std::unexpected(Error(fmt::format("template: {}:{}: {}", file_, line, what)));
  }

  // advance moves the read position to p, counting the line breaks passed over.
  void advance(std::size_t p) {
    // p must not lie before pos_. Only the bytes between the two are counted, so no line break is
    // counted twice.
    line_ += static_cast<int>(std::count(text_.begin() + pos_, text_.begin() + p, '\n'));
    pos_ = p;
  }

  // readAction finds the next action's content, honouring quoted strings that hold "}}".
  Result<std::optional<std::string_view>> readAction(int& actionLine) {
    std::size_t open = text_.find(kOpen, pos_);
    if (open == std::string_view::npos) return std::optional<std::string_view>();
    // Moving to the opening braces first makes line_ the line where the action starts. An action
    // may span several lines, and its errors name the first.
    advance(open);
    actionLine = line_;
    std::size_t i = open + kOpen.size();
    while (i < text_.size()) {
      char c = text_[i];
      if (c == '"' || c == '`') {
        std::size_t j = i + 1;
        // An unescaped line break stops a double-quoted string but not a backquoted one. A
        // backslash between double quotes skips the next character, so an escaped quote does not
        // end the string early.
        while (j < text_.size() && text_[j] != c && !(c == '"' && text_[j] == '\n')) {
          if (c == '"' && text_[j] == '\\') ++j;
          ++j;
        }
        if (j >= text_.size() || text_[j] != c) return fail(actionLine, "unterminated quoted string");
        i = j + 1;
        continue;
      }
      if (text_.compare(i, kClose.size(), kClose) == 0) {
        std::string_view content = text_.substr(open + kOpen.size(), i - open - kOpen.size());
        advance(i + kClose.size());
        return std::optional<std::string_view>(content);
      }
      ++i;
    }
    return fail(actionLine, "unclosed action");
  }

  Result<std::vector<Token>> tokenize(std::string_view s, int line) const {
    // Words and strings end where their own characters do, so template"x" reads as two tokens
    // without a space. A field chain must be followed by white space or the end of the action.
    std::vector<Token> out;
    std::size_t i = 0;
    while (true) {
      while (i < s.size() && isSpace(s[i])) ++i;
      if (i >= s.size()) return out;
      char c = s[i];
      if (isIdentStart(c)) {
        std::size_t j = i;
        while (j < s.size() && isIdentChar(s[j])) ++j;
        out.push_back({Token::Kind::Word, std::string(s.substr(i, j - i)), {}});
        i = j;
      } else if (c == '.') {
        Token t{Token::Kind::Field, "", {}};
        std::size_t j = i;
        if (j + 1 >= s.size() || !isIdentStart(s[j + 1])) {
          ++j;  // "." alone: the current data
        } else {
          while (j < s.size() && s[j] == '.') {
            std::size_t k = j + 1;
            // Each further dot must start a name, so ".A." and ".A..B" fail here.
            if (k >= s.size() || !isIdentStart(s[k])) return fail(line, "bad field chain");
            while (k < s.size() && isIdentChar(s[k])) ++k;
            t.fields.emplace_back(s.substr(j + 1, k - j - 1));
            j = k;
          }
        }
        if (j < s.size() && !isSpace(s[j])) return fail(line, fmt::format("unexpected \"{}\" in operand", s[j]));
        t.text = std::string(s.substr(i, j - i));
        out.push_back(std::move(t));
        i = j;
      } else if (c == '"' || c == '`') {
        std::string value;
        std::size_t j = i + 1;
        // readAction has already matched the quotes in this content, so the closing one is found
        // before s ends. Between backquotes a backslash is an ordinary character.
        while (j < s.size() && s[j] != c) {
          if (c == '"' && s[j] == '\\' && j + 1 < s.size()) {
            char e = s[j + 1];
            if (e != '"' && e != '\\') return fail(line, "unsupported escape in quoted string");
            value += e;
            j += 2;
            continue;
          }
          value += s[j++];
        }
        out.push_back({Token::Kind::String, std::move(value), {}});
        i = j + 1;
      } else {
        return fail(line, fmt::format("unexpected \"{}\" in action", c));
      }
    }
  }

  // pipeFrom reads the one operand an action takes after its keyword.
  Result<Pipe> pipeFrom(const std::vector<Token>& tokens, std::size_t at, std::string_view keyword, int line) const {
    // The operand must be a field chain and the last token: "if .A .B" fails naming .B, and a word
    // or string in its place fails as well.
    if (at >= tokens.size()) return fail(line, fmt::format("missing value for {}", keyword));
    const Token& t = tokens[at];
    if (t.kind != Token::Kind::Field) return fail(line, fmt::format("unexpected \"{}\" in {}", t.text, keyword));
    if (at + 1 < tokens.size()) return fail(line, fmt::format("unexpected \"{}\" in {}", tokens[at + 1].text, keyword));
    return Pipe{t.fields, t.text};
  }

  // parseList reads nodes into list until {{end}}, {{else}} or the end of the text.
  Result<ListEnd> parseList(NodeList& list, bool topLevel) {
    while (true) {
      std::size_t start = pos_;
      int startLine = line_;
      int line = 0;
      auto action = readAction(line);
      if (!action) return std::unexpected(action.error());
      // readAction left pos_ just past the closing braces, so the text before the action ends at
      // pos_ less the content and four brace characters. For ab{{.X}} that is 8 - 2 - 4 = 2, which
      // leaves "ab".
      std::size_t textEnd = action->has_value() ? pos_ - (*action)->size() - 4 : text_.size();
      // An empty stretch makes no node, so two adjacent actions have no text node between them.
      if (textEnd > start) list.push_back({startLine, TextNode{std::string(text_.substr(start, textEnd - start)), ""}});
      if (!action->has_value()) {
        advance(text_.size());
        return ListEnd{Stop::Eof, line_, std::nullopt};
      }
      auto tokens = tokenize(**action, line);
      if (!tokens) return std::unexpected(tokens.error());
      if (tokens->empty()) return fail(line, "missing value for command");
      const Token& first = tokens->front();

      if (first.kind == Token::Kind::Field) {
        auto pipe = pipeFrom(*tokens, 0, "command", line);
        if (!pipe) return std::unexpected(pipe.error());
        list.push_back({line, PrintNode{std::move(*pipe)}});
        continue;
      }
      if (first.kind == Token::Kind::String)
        return fail(line, fmt::format("unexpected quoted string \"{}\" in command", first.text));

      const std::string& word = first.text;
      if (word == "end") {
        if (tokens->size() > 1) return fail(line, "unexpected operand after end");
        return ListEnd{Stop::End, line, std::nullopt};
      }
      if (word == "else") {
        // An else adds no node here. It ends this list, and the caller that opened the block
        // accepts or refuses it.
        if (tokens->size() == 1) return ListEnd{Stop::Else, line, std::nullopt};
        if ((*tokens)[1].kind == Token::Kind::Word && (*tokens)[1].text == "if") {
          auto pipe = pipeFrom(*tokens, 2, "if", line);
          if (!pipe) return std::unexpected(pipe.error());
          return ListEnd{Stop::ElseIf, line, std::move(*pipe)};
        }
        return fail(line, "unexpected operand after else");
      }
      if (word == "if") {
        auto st = parseIf(list, *tokens, line);
        if (!st) return std::unexpected(st.error());
        continue;
      }
      if (word == "with" || word == "range") {
        auto st = parseWithOrRange(list, *tokens, line, word == "range");
        if (!st) return std::unexpected(st.error());
        continue;
      }
      if (word == "template") {
        if (tokens->size() < 2 || (*tokens)[1].kind != Token::Kind::String)
          return fail(line, "template needs a quoted template name");
        // The name is not looked up yet; target stays null until Finalize, so a template may call
        // one that is parsed later.
        CallNode call{(*tokens)[1].text, std::nullopt, nullptr};
        if (tokens->size() > 2) {
          auto pipe = pipeFrom(*tokens, 2, "template", line);
          if (!pipe) return std::unexpected(pipe.error());
          call.argument = std::move(*pipe);
        }
        list.push_back({line, std::move(call)});
        continue;
      }
      if (word == "define") {
        // Run alone passes topLevel as true, so a define within an if, with, range or another
        // define is refused.
        if (!topLevel) return fail(line, "define may stand only at the top level of a file");
        if (tokens->size() != 2 || (*tokens)[1].kind != Token::Kind::String)
          return fail(line, "define needs one quoted template name");
        // The empty name belongs to the set's root template, which a define must not replace.
        if ((*tokens)[1].text.empty()) return fail(line, "define needs a template name");
        DefinedBlock block{(*tokens)[1].text, {}};
        auto end = parseList(block.body, false);
        if (!end) return std::unexpected(end.error());
        if (end->stop != Stop::End) return blockEndError(*end, line, "define");
        // The block joins the file's list and not the node list, so it writes nothing at the place
        // where it stands.
        file_out_->defines.push_back(std::move(block));
        continue;
      }
      return fail(line, fmt::format("function \"{}\" not defined", word));
    }
  }

  std::unexpected<Error> blockEndError(const ListEnd& end, int openLine, std::string_view keyword) const {
    // A missing {{end}} is reported at the line that opened the block, a stray else at its own
    // line. Doubled braces are fmt's escape for single ones: keyword "if" prints as {{if}}.
    if (end.stop == Stop::Eof)
      return fail(openLine, fmt::format("unexpected EOF: {{{{{}}}}} has no {{{{end}}}}", keyword));
    return fail(end.line, fmt::format("unexpected {{{{else}}}} in {}", keyword));
  }

  Result<void> parseIf(NodeList& list, const std::vector<Token>& tokens, int line) {
    auto pipe = pipeFrom(tokens, 1, "if", line);
    if (!pipe) return std::unexpected(pipe.error());
    IfNode node;
    node.branches.push_back({std::move(*pipe), {}});
    while (true) {
      // The body is filled in place. The reference into branches stays valid during the call
      // because a branch is added only after it returns.
      auto end = parseList(node.branches.back().body, false);
      if (!end) return std::unexpected(end.error());
      if (end->stop == Stop::End) break;
      if (end->stop == Stop::Eof) return blockEndError(*end, line, "if");
      if (end->stop == Stop::ElseIf) {
        // An else if extends this node instead of nesting another, so one {{end}} closes the whole
        // chain.
        node.branches.push_back({std::move(*end->elseIfCondition), {}});
        continue;
      }
      // After a plain else only {{end}} may follow; a second else or an else if is an error.
      auto last = parseList(node.otherwise, false);
      if (!last) return std::unexpected(last.error());
      if (last->stop != Stop::End) return blockEndError(*last, line, "if");
      break;
    }
    list.push_back({line, std::move(node)});
    return {};
  }

  Result<void> parseWithOrRange(NodeList& list, const std::vector<Token>& tokens, int line, bool isRange) {
    std::string_view keyword = isRange ? "range" : "with";
    auto pipe = pipeFrom(tokens, 1, keyword, line);
    if (!pipe) return std::unexpected(pipe.error());
    NodeList body, otherwise;
    auto end = parseList(body, false);
    if (!end) return std::unexpected(end.error());
    // Only a plain else opens the second list. An else if fails the check for End below, and so
    // does another else after the first.
    if (end->stop == Stop::Else) {
      end = parseList(otherwise, false);
      if (!end) return std::unexpected(end.error());
    }
    if (end->stop != Stop::End) return blockEndError(*end, line, keyword);
    if (isRange)
      list.push_back({line, RangeNode{std::move(*pipe), std::move(body), std::move(otherwise)}});
    else
      list.push_back({line, WithNode{std::move(*pipe), std::move(body), std::move(otherwise)}});
    return {};
  }

  std::string_view file_;
  std::string_view text_;
  std::size_t pos_ = 0;
  int line_ = 1;
  ParsedFile* file_out_ = nullptr;
};

}  // namespace

Result<ParsedFile> parseFile(std::string_view file, std::string_view text) { return Parser(file, text).Run(); }

bool isBlank(const NodeList& body) {
  // An empty body counts as blank. An action makes it non-blank, and so does an HTML comment,
  // because the source is tested and not the output.
  return std::all_of(body.begin(), body.end(), [](const Node& n) {
    const auto* t = std::get_if<TextNode>(&n.v);
    return t && std::all_of(t->source.begin(), t->source.end(), isSpace);
  });
}

}  // namespace orvanta::tmpl
