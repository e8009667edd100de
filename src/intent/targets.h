#pragma once
// How many targets a domain action names: one rule for the static count of
// the intent validator and the count the machine's guard makes at run time.
// Lists and objects are walked alike (an object by its values, nested ones
// too) and null names nothing; both walkers take those steps themselves and
// leave every text and every other value to this rule.
#include <cstdint>
#include <functional>
#include <string_view>

namespace qorv::intent {

// Each word of a text is a target (words split at white space, control
// characters, commas and semicolons); a word that reads as an address range
// stands for every address in it, at most the largest 64-bit count. A text
// of no words names nothing.
void for_each_target_word(std::string_view text,
                          const std::function<void(std::string_view word, std::uint64_t count)>& f);
std::uint64_t text_targets(std::string_view text);

// Any other value that is no list, object or null (number, boolean,
// duration) is one target.
inline constexpr std::uint64_t kScalarTargets = 1;

// Saturating sum of target counts.
constexpr std::uint64_t add_targets(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace qorv::intent
