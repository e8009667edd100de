#pragma once
// How typed lines become inputs: the continuation rule and Tab completion.
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace qorv::shell {

// True while the text is an unfinished input: an open brace, or a block
// opened by a line's first word and not yet closed by a line's last "end".
bool needs_more_input(std::string_view text);

// The start of the word before the cursor (a byte offset) and every word
// that begins with it; none for an empty word.
std::pair<std::size_t, std::vector<std::string_view>> complete(std::string_view line, std::size_t cursor);

}  // namespace qorv::shell
