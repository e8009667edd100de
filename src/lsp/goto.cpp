/*
 * Finds a declaration by comparing text, with no lexing or parsing of the document. The cursor's
 * line yields a word, and each declaring keyword then gets its own scan from the first line down.
 * Each line is matched only after its leading white space and emoji markers are skipped. Nothing
 * is kept between calls.
 */
#include "lsp/goto.h"

#include <array>

#include "lexer/token.h"
#include "lsp/text.h"
#include "support/utf8.h"

namespace qorv::lsp {

namespace {

constexpr std::array<std::string_view, 7> kDeclaring{"set", "keep", "change", "check", "intent", "define", "record"};

// Unicode White_Space at the start of a line.
std::size_t skip_white(std::string_view l) {
  std::size_t i = 0;
  while (i < l.size()) {
    const auto d = support::decode_utf8(l, i);
    const char32_t c = d.cp;
    const bool white = c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                       (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                       c == 0x205F || c == 0x3000;
    // An undecodable byte ends the run, so the returned offset stays on a character boundary.
    if (!d.valid || !white) break;
    i += d.length;
  }
  return i;
}

// Length of the emoji marker (with any U+FE0F after it) that starts `s`, or 0.
std::size_t marker_length(std::string_view s) {
  constexpr std::string_view kVs16 = "\uFE0F";
  if (s.empty() || static_cast<unsigned char>(s[0]) < 0x80) return 0;
  // The walk is bounded by two enumerators: a marker kind placed outside them is not recognised
  // here.
  for (auto k = static_cast<int>(lexer::TokenKind::EmojiShield); k <= static_cast<int>(lexer::TokenKind::EmojiTiger); ++k) {
    std::string_view base = lexer::emoji_text(static_cast<lexer::TokenKind>(k));
    // Compared without its trailing U+FE0F, a marker matches whether or not the document writes
    // one.
    if (base.ends_with(kVs16)) base.remove_suffix(kVs16.size());
    if (!s.starts_with(base)) continue;
    std::size_t n = base.size();
    while (s.substr(n).starts_with(kVs16)) n += kVs16.size();
    return n;
  }
  return 0;
}

// Indentation and the emoji markers a statement may begin with.
std::size_t skip_lead(std::string_view l) {
  std::size_t i = skip_white(l);
  while (const std::size_t m = marker_length(l.substr(i))) i += m + skip_white(l.substr(i + m));
  return i;
}

// The first line that is `keyword word` after its indentation and markers, the word
// whole (not the start of a longer name).
std::optional<DefinitionSpot> search(const Lines& lines, std::string_view keyword, std::string_view word) {
  for (std::size_t li = 0; li < lines.count(); ++li) {
    const std::string_view l = lines.line(li);
    const std::size_t lead = skip_lead(l);
    const std::string_view rest = l.substr(lead);
    // This length check keeps the index and substr below in range: `set` and `x` need 3 + 1 + 1 =
    // 5 bytes.
    if (rest.size() < keyword.size() + 1 + word.size()) continue;
    if (!rest.starts_with(keyword) || rest[keyword.size()] != ' ') continue;
    if (rest.substr(keyword.size() + 1, word.size()) != word) continue;
    const std::size_t after = keyword.size() + 1 + word.size();
    if (after < rest.size() && is_word_byte(rest[after])) continue;
    // Offsets count from the line's start, so the lead is added back: two spaces before `keep
    // rate` give 2 + 4 + 1 = 7 and end 11.
    const std::size_t begin = lead + keyword.size() + 1;
    return DefinitionSpot{li, begin, begin + word.size()};
  }
  return std::nullopt;
}

}  // namespace

std::optional<DefinitionSpot> find_definition(std::string_view text, std::size_t line, std::size_t byte) {
  // The temporary Lines may go after the call, as the result holds offsets and no views.
  return find_definition(Lines(text), line, byte);
}

std::optional<DefinitionSpot> find_definition(const Lines& lines, std::size_t line, std::size_t byte) {
  if (line >= lines.count()) return std::nullopt;
  const std::string_view l = lines.line(line);
  // A cursor right at the line's end is still accepted.
  if (byte > l.size()) return std::nullopt;
  const std::string_view word = word_at(l, byte);
  if (word.empty()) return std::nullopt;
  for (auto kw : kDeclaring)
    if (auto spot = search(lines, kw, word)) return spot;
  return std::nullopt;
}

}  // namespace qorv::lsp
