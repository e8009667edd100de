// Lex and parse arbitrary bytes: every input must give a program or an
// error, and a program must render (its tree is walkable).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ast/debug.h"
#include "parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view source(reinterpret_cast<const char*>(data), size);
  auto program = qorv::parser::parse_source(source);
  if (program) {
    (void)qorv::ast::debug_plain(*program);
  } else {
    (void)program.error().message();
  }
  return 0;
}
