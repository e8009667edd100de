// The fuzz seeds of the action statements are real playbooks: each parses,
// and each statement lands in the kind its line was written for.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "render.h"

namespace qorv::parser::actions_test {
namespace {

std::vector<std::string> kinds_of(const char* file) {
  std::ifstream in(std::string(QORV_SOURCE_DIR) + "/fuzz/parser/corpus/" + file);
  std::stringstream ss;
  ss << in.rdbuf();
  auto p = parse_source(ss.str());
  if (!p) return {"error: " + p.error().message()};
  std::vector<std::string> kinds;
  for (const auto& st : std::get<ast::CheckBlock>(p->items.at(0)).body)
    kinds.emplace_back(ast::kStatementKindNames[st.kind.index()]);
  return kinds;
}

using V = std::vector<std::string>;

TEST(Seeds, Response) {
  EXPECT_EQ(kinds_of("actions_response.qorv"),
            (V{"Alert", "Alert", "Notify", "Notify", "Notify", "Pager", "Webhook", "Ticket",
               "Ticket", "Alert"}));
}

TEST(Seeds, Evidence) {
  EXPECT_EQ(kinds_of("actions_evidence.qorv"),
            (V{"Evidence", "Evidence", "Proof", "Audit", "Export", "HashVerify", "Sign",
               "VeltrixAnchor", "VeltrixVerify", "VeltrixNotarize", "Domain"}));
}

TEST(Seeds, DomainAndAgent) {
  EXPECT_EQ(kinds_of("actions_domain_agent.qorv"),
            (V{"Do", "Expr", "Domain", "Expr", "Expr", "Expr", "Nerith", "Nerith", "Nerith"}));
}

}  // namespace
}  // namespace qorv::parser::actions_test
