// Golden listings of small playbooks: each golden/NAME.qorv compiles to the
// listing in golden/NAME.ir.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "codegen/codegen.h"
#include "ir/listing.h"
#include "parser/parser.h"
#include "stack_check.h"

namespace qorv::codegen {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string golden_path(const std::string& name, const char* ext) {
  return std::string(QORV_SOURCE_DIR) + "/tests/codegen/golden/" + name + ext;
}

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, ListingMatches) {
  const std::string name = GetParam();
  const auto source = read_file(golden_path(name, ".qorv"));
  ASSERT_FALSE(source.empty()) << name;
  auto program = parser::parse_source(source);
  ASSERT_TRUE(program.has_value()) << program.error().message();
  const auto module = compile(*program);
  ASSERT_TRUE(module.has_value());
  EXPECT_EQ(ir::listing(*module), read_file(golden_path(name, ".ir")));
  // The same program compiles to an equal module every time.
  const auto again = compile(*program);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *module);
}

// Every statement leaves the stack as it found it: a check ends (or halts)
// with an empty stack; a procedure returns with its result on top.
TEST_P(Golden, StackStaysBalanced) {
  const std::string name = GetParam();
  auto program = parser::parse_source(read_file(golden_path(name, ".qorv")));
  ASSERT_TRUE(program.has_value());
  const auto compiled = compile(*program);
  ASSERT_TRUE(compiled.has_value());
  const auto& module = *compiled;
  for (const auto& fn : module.functions) {
    const auto r = testing::check_stack(fn);
    EXPECT_EQ(r.error, "") << fn.name;
    for (auto h : r.return_heights) EXPECT_EQ(h, 0) << fn.name;
    for (auto h : r.halt_heights) EXPECT_EQ(h, 0) << fn.name;
    ASSERT_FALSE(fn.code.empty());
    EXPECT_EQ(fn.code.back().op, ir::Opcode::Return) << fn.name;
  }
  for (const auto& fn : module.procedures) {
    const auto r = testing::check_stack(fn);
    EXPECT_EQ(r.error, "") << fn.name;
    for (auto h : r.return_heights) EXPECT_EQ(h, 1) << fn.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Golden,
                         ::testing::Values("when_otherwise", "while", "each", "break_in_do",
                                           "try_catch", "define_call", "every_check",
                                           "builtin_args"));

}  // namespace
}  // namespace qorv::codegen
