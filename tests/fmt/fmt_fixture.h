#pragma once
// Lex, parse and format a source as the fmt command does.
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "fmt/formatter.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace qorv::fmt::test {

struct Case {
  const char* name;
  const char* source;
  const char* formatted;
};
// The layout table, which the read-back checks walk too.
std::span<const Case> layout_cases();

inline std::expected<std::string, std::string> format_text(std::string_view source) {
  auto tokens = lexer::tokenize(source);
  if (!tokens) return std::unexpected(tokens.error().message());
  const CommentMap comments = collect_comments(*tokens);
  auto program = parser::parse_source(source);
  if (!program) return std::unexpected(program.error().message());
  return format_program(*program, comments);
}

}  // namespace qorv::fmt::test
