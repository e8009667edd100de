#pragma once
// Glob matching: "*" any run of characters, "?" one character (neither
// crosses a line break); every other character is literal. Case-sensitive,
// whole text.
#include <string>
#include <string_view>

namespace qorv::stdlib {

bool glob_is_match(std::string_view text, std::string_view pattern);
// The anchored regular expression a glob stands for.
std::string glob_to_regex(std::string_view pattern);

}  // namespace qorv::stdlib
