// Lex, parse and format arbitrary bytes: formatting a layout that reads back
// as the same program again must change nothing. A layout that does not read
// back is what the fmt command refuses to write; QORV_FMT_FUZZ_STRICT=1 makes
// it a finding too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "ast/same.h"
#include "fmt/formatter.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace {

// Keys an intent does not know are skipped with their values by the parser:
// such a program cannot be written back, and the fmt command refuses it.
bool has_unknown_intent_keys(const qorv::ast::Program& p) {
  for (const auto& item : p.items)
    if (const auto* i = std::get_if<qorv::ast::IntentDecl>(&item); i && !i->unknown_keys.empty())
      return true;
  return false;
}

std::string format(std::string_view source) {
  auto tokens = qorv::lexer::tokenize(source);
  if (!tokens) std::abort();
  auto program = qorv::parser::parse_source(source);
  if (!program) std::abort();
  return qorv::fmt::format_program(*program, qorv::fmt::collect_comments(*tokens));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  auto program = qorv::parser::parse_source(source);
  if (!program || has_unknown_intent_keys(*program)) return 0;
  const std::string once = format(source);
  auto again = qorv::parser::parse_source(once);
  if (!again || !qorv::ast::same_program(*program, *again)) {
    static const bool strict = std::getenv("QORV_FMT_FUZZ_STRICT") != nullptr;
    if (strict) std::abort();
    return 0;
  }
  if (format(once) != once) std::abort();
  return 0;
}
