#pragma once
// Glob matching: "*" any run of characters, "?" one character (neither
// crosses a line break); every other character is literal. Case-sensitive,
// whole text.
#include <string>
#include <string_view>

#include "stdlib/regex.h"

namespace qorv::stdlib {

// `work` as for the regex operations (the glob runs as one).
bool glob_is_match(std::string_view text, std::string_view pattern, RegexWork* work = nullptr);
// The anchored regular expression a glob stands for.
std::string glob_to_regex(std::string_view pattern);

}  // namespace qorv::stdlib
