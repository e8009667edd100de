#pragma once
// Regular-expression operations behind the regex builtins. Patterns use the
// language's syntax (Perl family, no back-references or look-around, with
// Unicode-aware \d, \w and \s) and run in time linear in the text. A pattern
// that does not compile never fails: each operation has a fixed answer for it.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::stdlib {

bool regex_is_match(std::string_view text, std::string_view pattern);
std::optional<std::string> regex_find(std::string_view text, std::string_view pattern);
std::vector<std::string> regex_find_all(std::string_view text, std::string_view pattern);
// Groups 1.. of the first match that took part in it (group 0 left out).
std::vector<std::string> regex_captures_first(std::string_view text, std::string_view pattern);
std::vector<std::vector<std::string>> regex_captures_all(std::string_view text, std::string_view pattern);
// Templates: $1, ${1}, $name, ${name}, $$.
std::string regex_replace(std::string_view text, std::string_view pattern, std::string_view replacement);
std::string regex_replace_all(std::string_view text, std::string_view pattern,
                              std::string_view replacement);
std::vector<std::string> regex_split(std::string_view text, std::string_view pattern);
std::string regex_escape_lit(std::string_view text);
// The pattern in RE2's own syntax, with the language's Unicode \d, \w and
// \s, or nothing when the language rejects it: for callers that compile a
// fixed pattern once and scan with RE2 themselves.
std::optional<std::string> regex_to_re2(std::string_view pattern);

}  // namespace qorv::stdlib
