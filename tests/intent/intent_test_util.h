/*
 * Turns source text into a parsed program and a program into its validation messages, so tests can
 * compare text with text; a parse error marks the running test as failed and yields an empty
 * program instead of ending it.
 */
#pragma once
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ast/ast.h"
#include "intent/validator.h"
#include "parser/parser.h"

namespace qorv::intent::testing {

inline ast::Program parse(std::string_view source) {
  auto program = parser::parse_source(source);
  if (!program) {
    ADD_FAILURE() << "parse error: " << program.error().message() << "\nin:\n" << source;
    return {};
  }
  return std::move(*program);
}

// The validation's messages; empty when the program passes.
inline std::vector<std::string> messages(const ast::Program& program) {
  std::vector<std::string> out;
  if (auto r = validate(program); !r)
    for (const auto& e : r.error()) out.push_back(e.message());
  return out;
}

}  // namespace qorv::intent::testing
