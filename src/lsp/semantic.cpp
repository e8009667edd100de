#include "lsp/semantic.h"

#include <optional>

#include "lexer/lexer.h"
#include "lsp/text.h"

namespace qorv::lsp {

namespace {

using lexer::TokenKind;

constexpr int index_of(TokenKind k) { return static_cast<int>(k); }
constexpr bool in(TokenKind k, TokenKind first, TokenKind last) {
  return index_of(k) >= index_of(first) && index_of(k) <= index_of(last);
}

// Legend index of a kind; nullopt for kinds that are not highlighted.
constexpr std::optional<std::uint32_t> type_of(TokenKind k) {
  if (in(k, TokenKind::Check, TokenKind::Import)) return 0;
  if (in(k, TokenKind::Block, TokenKind::Move)) return 1;
  if (in(k, TokenKind::Alert, TokenKind::Verify)) return 6;
  if (in(k, TokenKind::Firewall, TokenKind::Slack)) return 2;
  if (in(k, TokenKind::Critical, TokenKind::Warning)) return 7;
  if (in(k, TokenKind::TyIp, TokenKind::TyBoolean)) return 10;
  if (in(k, TokenKind::EmojiShield, TokenKind::EmojiTiger)) return 5;
  if (k == TokenKind::StringLit) return 3;
  if (in(k, TokenKind::IntLit, TokenKind::DurationLit)) return 8;
  if (in(k, TokenKind::Gt, TokenKind::NotEq) || in(k, TokenKind::Plus, TokenKind::Slash)) return 9;
  if (k == TokenKind::Comment) return 4;
  return std::nullopt;
}

// Calls emit(delta line, delta start, length, type) for each token sent, a
// lexer batch at a time (the whole token list would be about ten times the
// text). False when the text does not lex: what was emitted is void then.
template <class Emit>
bool each_token(const Lines& lines, Emit emit) {
  const std::string_view text = lines.text();
  lexer::TokenStream stream(text, lexer::TokenStream::Mode::All);
  std::vector<lexer::Token> batch(512);
  PositionCursor cursor(lines);
  std::uint32_t prev_line = 0, prev_start = 0;
  while (!stream.done()) {
    const std::size_t n = stream.read(batch.data(), batch.size());
    for (std::size_t i = 0; i < n; ++i) {
      const lexer::Token& t = batch[i];
      const auto type = type_of(t.kind);
      if (!type || t.span.end <= t.span.start) continue;
      const Position p = cursor.advance_to(t.span.start);
      const std::string_view l = lines.line(p.line);
      // A token over several lines is sent once, up to its first line's end.
      const std::size_t line_end = lines.count() > p.line ? lines.start(p.line) + l.size() : t.span.end;
      const std::size_t end = t.span.end < line_end ? t.span.end : line_end;
      if (end <= t.span.start) continue;
      const auto length = static_cast<std::uint32_t>(utf16_length(text.substr(t.span.start, end - t.span.start)));
      emit(p.line - prev_line, p.line == prev_line ? p.character - prev_start : p.character, length, *type);
      prev_line = p.line;
      prev_start = p.character;
    }
  }
  return stream.error() == nullptr;
}

}  // namespace

bool write_semantic_tokens(const Lines& lines, JsonWriter& w) {
  w.object().key("data").array();
  const bool ok = each_token(lines, [&](std::uint32_t dl, std::uint32_t ds, std::uint32_t len, std::uint32_t type) {
    w.number(dl).number(ds).number(len).number(type).number(0);
  });
  w.end().end();
  return ok;
}

}  // namespace qorv::lsp
