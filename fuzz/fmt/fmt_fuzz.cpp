// Lex, parse and format arbitrary bytes. For every input that parses:
//  - the formatted text reads back as the same program, and formatting it
//    again changes nothing;
//  - the item-by-item path of the fmt command (format_source) accepts it and
//    writes exactly that text, so its check never lets through what the whole
//    read-back would refuse, nor refuses what it would accept.
// Programs whose intents hold keys the parser skips are the one exception:
// the skipped values cannot be written back, and the command refuses them.
#include <algorithm>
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
  auto checked = qorv::fmt::format_source(source);
  if (!program) {
    if (checked) std::abort();  // the command formats only what parses
    return 0;
  }
  if (has_unknown_intent_keys(*program)) {
    if (checked) std::abort();
    return 0;
  }
  const std::string once = format(source);
  auto again = qorv::parser::parse_source(once);
  if (!again || !std::ranges::equal(program->items, again->items, qorv::ast::same_item)) std::abort();
  if (!checked || *checked != once) std::abort();
  if (format(once) != once) std::abort();
  return 0;
}
