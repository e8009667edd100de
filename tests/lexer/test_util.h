#pragma once
// Renders a lex result as one line: the kinds in their debug form separated by
// " | ", or "error: " and the error's display text.
#include <string>
#include <string_view>

#include "lexer/lexer.h"

namespace qorv::lexer::testing {

inline std::string join_kinds(const std::expected<std::vector<Token>, LexError>& r) {
  if (!r) return "error: " + r.error().message();
  std::string out;
  for (const auto& t : *r) {
    if (!out.empty()) out += " | ";
    out += debug_kind(t);
  }
  return out;
}

inline std::string lexed(std::string_view src) { return join_kinds(lex(src)); }
inline std::string tokenized(std::string_view src) { return join_kinds(tokenize(src)); }

}  // namespace qorv::lexer::testing
