// What one evaluation shows of a run: tag colours and the new-output rule.
#include <gtest/gtest.h>

#include "shell/eval.h"

namespace qorv::shell {
namespace {

struct TagCase {
  const char* tag;
  const char* shown;
};

class TagColour : public ::testing::TestWithParam<TagCase> {};

TEST_P(TagColour, ByExactTag) { EXPECT_EQ(color_tag(GetParam().tag, Style(true)), GetParam().shown); }

INSTANTIATE_TEST_SUITE_P(Table, TagColour,
                         ::testing::Values(TagCase{"alert", "\x1b[1;31malert\x1b[0m"},
                                           TagCase{"audit", "\x1b[33maudit\x1b[0m"},
                                           TagCase{"notify", "\x1b[35mnotify\x1b[0m"},
                                           TagCase{"domain_call", "\x1b[36mdomain_call\x1b[0m"},
                                           TagCase{"evidence_record", "\x1b[32mevidence_record\x1b[0m"},
                                           TagCase{"veltrix_anchor", "\x1b[35mveltrix_anchor\x1b[0m"},
                                           TagCase{"Alert", "\x1b[2;37mAlert\x1b[0m"},
                                           TagCase{"custom", "\x1b[2;37mcustom\x1b[0m"},
                                           TagCase{"a\x1b[0m", "\x1b[2;37ma\\u{1b}[0m\x1b[0m"}));

struct Captured {
  std::string out;
  Io io{[this](std::string_view t) { out += t; }, [](std::string_view) {}, {}};
};

// One check: the statements' block alone, starting at 0.
RunOutput repl_run(std::vector<std::pair<std::string, std::string>> evidence,
                   std::map<std::string, std::vector<std::string>> actions) {
  RunOutput run;
  RunOutput::Part part;
  part.evidence_end = evidence.size();
  for (auto& [tag, detail] : evidence) run.output.evidence.push_back({tag, detail, 0});
  for (auto& [module, list] : actions) part.actions_end[module] = list.size();
  run.output.actions = std::move(actions);
  run.parts.push_back(part);
  return run;
}

NewItem statement() {
  NewItem item;
  item.statement = true;
  item.repl_start = 0;
  item.item_begin = 0;
  item.item_end = UINT32_MAX;
  return item;
}

TEST(NewOutput, StatementsShowOnlyWhatIsNewModulesInByteOrder) {
  ReplState state;
  Captured c;
  const Style plain(false);
  show_new_output(repl_run({{"alert", "one"}}, {{"firewall", {"block a"}}}), statement(), state, plain, c.io);
  EXPECT_EQ(c.out, "  alert one\n  \u2192 action [firewall] block a\n");
  c.out.clear();
  show_new_output(repl_run({{"alert", "one"}, {"audit", "two"}},
                           {{"firewall", {"block a"}}, {"edr", {"isolate h"}}, {"aws", {"revoke k"}}}),
                  statement(), state, plain, c.io);
  EXPECT_EQ(c.out, "  audit two\n  \u2192 action [aws] revoke k\n  \u2192 action [edr] isolate h\n");
  EXPECT_EQ(state.evidence_log.size(), 2u);
  // A run with fewer entries shows none and lowers the count; the log keeps its entries.
  c.out.clear();
  show_new_output(repl_run({}, {{"aws", {"revoke k"}}}), statement(), state, plain, c.io);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(state.shown_evidence, 0u);
  EXPECT_EQ(state.evidence_log.size(), 2u);
  EXPECT_EQ(state.shown_actions["firewall"], 1u);  // absent from the run: kept
  c.out.clear();
  show_new_output(repl_run({{"alert", "again"}}, {}), statement(), state, plain, c.io);
  EXPECT_EQ(c.out, "  alert again\n");
}

}  // namespace
}  // namespace qorv::shell
