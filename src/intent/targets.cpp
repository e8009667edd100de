#include "intent/targets.h"

#include <algorithm>
#include <string>

#include "support/address_range.h"
#include "support/text_fold.h"

namespace qorv::intent {

void for_each_target_word(std::string_view text,
                          const std::function<void(std::string_view word, std::uint64_t count)>& f) {
  std::string normal;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      normal = support::nfkc_dots(text);
      text = normal;
      break;
    }
  for (const auto word : support::target_words(text)) {
    std::uint64_t count = 1;
    // Several readings (a leading zero as octal or decimal) of one range:
    // the widest counts.
    for (const auto& span : support::address_readings(word)) count = std::max(count, support::span_size(span));
    f(word, count);
  }
}


}  // namespace qorv::intent
