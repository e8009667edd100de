/*
 * Sizes a word by its widest address reading, starting from 1 for plain words.
 */
#include "intent/targets.h"

#include <algorithm>

namespace qorv::intent {

std::uint64_t word_count(std::string_view word) {
  std::uint64_t count = 1;
  for (const auto& span : support::address_readings(word)) count = std::max(count, support::span_size(span));
  return count;
}

}  // namespace qorv::intent
