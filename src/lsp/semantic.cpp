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

}  // namespace

std::vector<std::uint32_t> compute_tokens(std::string_view text) {
  auto tokens = lexer::tokenize(text);
  if (!tokens) return {};
  const Lines lines(text);
  std::vector<std::uint32_t> data;
  data.reserve(tokens->size() * 5);
  PositionCursor cursor(lines);
  std::uint32_t prev_line = 0, prev_start = 0;
  for (const auto& t : *tokens) {
    const auto type = type_of(t.kind);
    if (!type || t.span.end <= t.span.start) continue;
    const Position p = cursor.advance_to(t.span.start);
    // A token never reaches past its first line for the editor: clients
    // without multi-line token support would colour the wrong text.
    const std::string_view l = lines.line(p.line);
    const std::size_t line_end = lines.count() > p.line ? lines.start(p.line) + l.size() : t.span.end;
    const std::size_t end = t.span.end < line_end ? t.span.end : line_end;
    if (end <= t.span.start) continue;
    const auto length = static_cast<std::uint32_t>(utf16_length(text.substr(t.span.start, end - t.span.start)));
    data.push_back(p.line - prev_line);
    data.push_back(p.line == prev_line ? p.character - prev_start : p.character);
    data.push_back(length);
    data.push_back(*type);
    data.push_back(0);
    prev_line = p.line;
    prev_start = p.character;
  }
  return data;
}

}  // namespace qorv::lsp
