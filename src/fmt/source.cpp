// Formatting a source with its read-back check, one top-level item at a time.
#include <optional>
#include <utility>

#include "ast/same.h"
#include "fmt/formatter.h"
#include "fmt/writer.h"
#include "lexer/comments.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace qorv::fmt {
namespace {

// Empty when `text` (one item's formatted text) parses as exactly one item
// equal to `item`; else the reason.
std::optional<std::string> read_back(std::string_view text, const ast::TopLevelItem& item) {
  auto tokens = lexer::lex(text);
  if (!tokens) return "formatted text does not parse (lex error: " + tokens.error().message() + ")";
  parser::Parser p(std::move(*tokens));
  auto again = p.parse_item();
  if (!again) return "formatted text does not parse (" + again.error().message() + ")";
  if (!*again || !ast::same_item(**again, item) || !p.at_end())
    return std::string("formatted text does not read back as the same program");
  return std::nullopt;
}

}  // namespace

std::expected<std::string, FormatError> format_source(std::string_view source) {
  using Kind = FormatError::Kind;
  CommentMap comments;
  // Comments come from a pass of their own: the parser reads the tokens as
  // the lexer makes them, without comments, and no whole token list is ever
  // built. A source without "--" has none, and a lexical error is then
  // reported by the parser's own token stream, with the same text.
  if (source.find("--") != std::string_view::npos) {
    auto tokens = lexer::lex_comments(source);
    if (!tokens) return std::unexpected(FormatError{Kind::Lex, "lex error: " + tokens.error().message()});
    comments = collect_comments(*tokens);
  }
  std::string out;
  out.reserve(source.size() + source.size() / 4 + 64);
  detail::Writer w(out);
  w.begin(comments);
  parser::Parser p{lexer::TokenStream(source)};
  std::optional<std::string> unsafe;
  for (;;) {
    auto item = p.parse_item();
    if (!item) {
      p.finish_lexing();
      if (const lexer::LexError* e = p.lex_error())
        return std::unexpected(FormatError{Kind::Lex, "lex error: " + e->message()});
      return std::unexpected(FormatError{Kind::Parse, "parse error: " + item.error().message()});
    }
    if (!*item) break;
    // After a refusal the rest is only read, for an error of the source.
    if (unsafe) continue;
    const std::size_t at = w.top_item(**item);
    unsafe = read_back(std::string_view(out).substr(at), **item);
  }
  // A lexical error ends the token stream as the end of the input would.
  if (const lexer::LexError* e = p.lex_error())
    return std::unexpected(FormatError{Kind::Lex, "lex error: " + e->message()});
  if (unsafe) return std::unexpected(FormatError{Kind::ReadBack, std::move(*unsafe)});
  w.finish();
  return out;
}

}  // namespace qorv::fmt
