#pragma once
// How many targets a text of an action names: one rule for the static count
// of the intent validator, the count the machine's guard makes at run time
// and the safety nets. The walk over values (vm::for_each_value_target)
// leaves every text to this rule: lists and objects walked with their keys,
// null, booleans, durations and numbers naming nothing.
#include <cstdint>
#include <functional>
#include <string_view>

namespace qorv::intent {

// Each word of a text is a target (words split at white space, control
// characters, commas and semicolons, after NFKC); a word that reads as an
// address range stands for every address in it, at most the largest 64-bit
// count. A text of no words names nothing.
void for_each_target_word(std::string_view text,
                          const std::function<void(std::string_view word, std::uint64_t count)>& f);

// Saturating sum of target counts.
constexpr std::uint64_t add_targets(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace qorv::intent
