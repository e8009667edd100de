// The fuzz seeds of these phrase families are whole playbooks that parse, so
// the fuzzer starts from valid inputs of every form.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "phrase_case.h"

namespace qorv::parser::phrase_test {
namespace {

std::string read_seed(const std::string& name) {
  std::ifstream in(std::string(QORV_SOURCE_DIR) + "/fuzz/parser/corpus/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

class Seeds : public testing::TestWithParam<const char*> {};
TEST_P(Seeds, Parse) {
  const std::string src = read_seed(GetParam());
  ASSERT_FALSE(src.empty());
  auto p = parse_source(src);
  ASSERT_TRUE(p) << p.error().message();
  EXPECT_EQ(p->items.size(), 1u);
}
INSTANTIATE_TEST_SUITE_P(Families, Seeds,
                         testing::Values("phrase_foreign.qorv", "phrase_testing.qorv",
                                         "phrase_workflow.qorv"));

}  // namespace
}  // namespace qorv::parser::phrase_test
