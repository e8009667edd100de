#pragma once
// Text operations behind the text builtins. Texts are UTF-8; "character"
// means a Unicode scalar value, and invalid bytes count as one character each.
#include <cstddef>
#include <span>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "stdlib/pace.h"

namespace qorv::stdlib {

std::size_t str_len(std::string_view text);
// Full Unicode case mapping (root locale): one character may become several.
std::string str_upper(std::string_view text);
std::string str_lower(std::string_view text);
// Strips leading and trailing Unicode White_Space.
std::string_view str_trim(std::string_view text);

bool str_contains(std::string_view text, std::string_view needle);
bool str_starts_with(std::string_view text, std::string_view prefix);
bool str_ends_with(std::string_view text, std::string_view suffix);

// Every non-overlapping occurrence, left to right; an empty `from` matches at
// every character boundary, the end included.
std::string str_replace(std::string_view text, std::string_view from, std::string_view to);
// Empty separator: one piece per character (none for the empty text).
std::vector<std::string> str_split(std::string_view text, std::string_view sep);
// The same, asking `pace` every few MiB of what they build (fresh memory is
// slow to touch on a busy machine); nothing once it says stop.
std::optional<std::string> str_replace(std::string_view text, std::string_view from, std::string_view to,
                                       const Pace& pace);
std::optional<std::vector<std::string>> str_split(std::string_view text, std::string_view sep, const Pace& pace);

// "****" for any non-empty text, so not even the length leaks.
std::string mask_secret(std::string_view text);

std::string text_slug(std::string_view text);
std::string text_titlecase(std::string_view text);
// Edit distance in characters (insert, delete, substitute; no transpositions).
// Time n*m/64 for texts of n and m characters.
std::size_t text_levenshtein(std::string_view a, std::string_view b);
// The same, asking `pace` as it goes: nothing when it said stop.
std::optional<std::size_t> text_levenshtein(std::string_view a, std::string_view b, const Pace& pace);

}  // namespace qorv::stdlib
