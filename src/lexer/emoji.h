#pragma once
// The emoji markers: stored text and the base code point they are matched by
// (U+FE0F around the base is ignored when matching). Internal to the lexer.
#include <iterator>
#include <optional>
#include <string_view>

#include "lexer/token.h"

namespace qorv::lexer {

struct EmojiMarker {
  TokenKind kind;
  char32_t base;
  std::string_view text;
};

inline constexpr char32_t kVariationSelect16 = 0xFE0F;

inline constexpr EmojiMarker kEmojiMarkers[] = {
    {TokenKind::EmojiShield, 0x1F6E1, "\U0001F6E1\uFE0F"},
    {TokenKind::EmojiAlert, 0x1F6A8, "\U0001F6A8"},
    {TokenKind::EmojiBolt, 0x26A1, "\u26A1"},
    {TokenKind::EmojiNote, 0x1F4DD, "\U0001F4DD"},
    {TokenKind::EmojiCloud, 0x2601, "\u2601\uFE0F"},
    {TokenKind::EmojiDeny, 0x26D4, "\u26D4"},
    {TokenKind::EmojiSparkle, 0x2728, "\u2728"},
    {TokenKind::EmojiBrain, 0x1F9E0, "\U0001F9E0"},
    {TokenKind::EmojiChain, 0x26D3, "\u26D3\uFE0F"},
    {TokenKind::EmojiStatic, 0x1F539, "\U0001F539"},
    {TokenKind::EmojiScopeOpen, 0x2B55, "\u2B55\uFE0F"},
    {TokenKind::EmojiScopeClose, 0x1F534, "\U0001F534"},
    {TokenKind::EmojiManifestOpen, 0x1F4E6, "\U0001F4E6"},
    {TokenKind::EmojiManifestSeal, 0x1F6D1, "\U0001F6D1"},
    {TokenKind::EmojiConfig, 0x2699, "\u2699\uFE0F"},
    {TokenKind::EmojiDebug, 0x1F41E, "\U0001F41E"},
    {TokenKind::EmojiTrace, 0x1F526, "\U0001F526"},
    {TokenKind::EmojiNotify, 0x1F4E1, "\U0001F4E1"},
    {TokenKind::EmojiHazard, 0x2622, "\u2622\uFE0F"},
    {TokenKind::EmojiDocker, 0x1F433, "\U0001F433"},
    {TokenKind::EmojiSign, 0x1F9EC, "\U0001F9EC"},
    {TokenKind::EmojiCaution, 0x26A0, "\u26A0\uFE0F"},
    {TokenKind::EmojiTiger, 0x1F42F, "\U0001F42F"},
};
static_assert(std::size(kEmojiMarkers) == 23);

// The marker kind whose base character is c, in table order.
constexpr std::optional<TokenKind> emoji_for_base(char32_t c) {
  for (const auto& m : kEmojiMarkers)
    if (m.base == c) return m.kind;
  return std::nullopt;
}

}  // namespace qorv::lexer
