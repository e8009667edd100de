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
  // The first callback holds `this`, so a Captured must stay where it was built: a copy's io would
  // still append to the first object's out. Text sent to the second callback is dropped.
  Io io{[this](std::string_view t) { out += t; }, [](std::string_view) {}, {}};
};

vm::VmOutput output(std::vector<std::pair<std::string, std::string>> evidence,
                    std::map<std::string, std::vector<std::string>> actions) {
  vm::VmOutput out;
  for (auto& [tag, detail] : evidence) out.evidence.push_back({tag, detail, 0});
  out.actions = std::move(actions);
  return out;
}

// Each input runs once: all it produced is new, evidence before actions,
// modules in byte order, and every entry joins the log.
TEST(Output, EvidenceThenActionsModulesInByteOrder) {
  ReplState state;
  Captured c;
  const Style plain(false);
  // The braces list firewall, edr, aws, but std::map sorts its keys, so the actions reach
  // show_output as aws, edr, firewall.
  show_output(output({{"alert", "one"}, {"audit", "two"}},
                     {{"firewall", {"block a"}}, {"edr", {"isolate h"}}, {"aws", {"revoke k"}}}),
              state, plain, c.io);
  EXPECT_EQ(c.out,
            "  alert one\n  audit two\n  \u2192 action [aws] revoke k\n  \u2192 action [edr] isolate h\n"
            "  \u2192 action [firewall] block a\n");
  EXPECT_EQ(state.evidence_log, (std::vector<EvidenceLine>{{"alert", "one"}, {"audit", "two"}}));
  c.out.clear();
  // The same state goes in again: a run that produced nothing prints nothing, and the two logged
  // entries are neither shown again nor removed.
  show_output(output({}, {}), state, plain, c.io);
  EXPECT_EQ(c.out, "");
  EXPECT_EQ(state.evidence_log.size(), 2u);
}

}  // namespace
}  // namespace qorv::shell
