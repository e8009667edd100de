/*
 * Matches globs by rewriting them as regular expressions and handing those to the regex search.
 */
#include "stdlib/glob.h"

#include "stdlib/regex.h"

namespace qorv::stdlib {

std::string glob_to_regex(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 8);
  // Without both anchors the search would also accept a match inside the text.
  out += '^';
  for (char c : pattern) {
    switch (c) {
      case '*': out += ".*"; break;
      case '?': out += '.'; break;
      // These mean something in regex syntax, so a backslash keeps them literal: "*.c" becomes
      // "^.*\.c$".
      case '$': case '(': case ')': case '+': case '.': case '[': case '\\':
      case ']': case '^': case '{': case '|': case '}':
        out += '\\';
        out += c;
        break;
      default: out += c; break;
    }
  }
  out += '$';
  return out;
}

bool glob_is_match(std::string_view text, std::string_view pattern, RegexWork* work) {
  // An expression that does not compile (for example invalid UTF-8) matches nothing.
  return regex_is_match(text, glob_to_regex(pattern), work);
}

}  // namespace qorv::stdlib
