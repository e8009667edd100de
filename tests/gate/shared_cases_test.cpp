// The shared cases (shared_cases.h) through the machine's gate: each row's
// verdict in its exact words. tests/rustgen runs the same rows through the
// generated program's gate.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gate/judge.h"
#include "shared_cases.h"

namespace qorv::gate {
namespace {

// The table numbers kinds as the generated gate does; those are the facts'.
using K = facts::TargetKind;
static_assert(shared::Address == static_cast<int>(K::Address) && shared::Host == static_cast<int>(K::Host) &&
              shared::User == static_cast<int>(K::User) && shared::Bucket == static_cast<int>(K::Bucket) &&
              shared::Service == static_cast<int>(K::Service) && shared::Path == static_cast<int>(K::Path) &&
              shared::Name == static_cast<int>(K::Name));

Nets shared_nets() {
  std::vector<ListSpec> specs;
  for (const auto& l : shared::kLists) {
    ListSpec spec{l.module, l.file, l.list, static_cast<facts::TargetKind>(l.kind), {}};
    for (const char* e : l.entries)
      if (e) spec.entries.emplace_back(e);
    specs.push_back(std::move(spec));
  }
  auto nets = read_nets(specs);
  EXPECT_TRUE(nets.has_value()) << nets.error();
  return nets ? std::move(*nets) : Nets{};
}

TEST(SharedCases, MachineGateGivesEachVerdictInItsWords) {
  const Nets nets = shared_nets();
  for (const auto& c : shared::kCases) {
    const auto judged = judge_target(Action{c.module, c.verb}, static_cast<facts::TargetKind>(c.kind), c.text, nets);
    const std::string got = judged ? "= " + judged->canonical : judged.error().text;
    EXPECT_EQ(got, c.want) << c.module << "." << c.verb << " '" << c.text << "'";
  }
}

// Through one table of readings, each row judged under every module of the
// table, twice over, gives the verdict of the gate reading it afresh: a
// pass kept for one module never stands for another, nor a reading of one
// kind for another.
TEST(SharedCases, ReadingsKeptGiveTheSameVerdicts) {
  const Nets nets = shared_nets();
  std::vector<std::string> modules;
  for (const auto& c : shared::kCases)
    if (std::ranges::find(modules, c.module) == modules.end()) modules.emplace_back(c.module);
  TargetReads reads;
  for (int round = 0; round < 2; ++round)
    for (const auto& c : shared::kCases)
      for (const auto& module : modules) {
        const Action a{module, c.verb};
        const auto kind = static_cast<facts::TargetKind>(c.kind);
        const auto fresh = judge_target(a, kind, c.text, nets);
        const auto kept = judge_target(a, kind, c.text, nets, reads);
        EXPECT_EQ(kept ? "= " + (*kept)->canonical : kept.error().text,
                  fresh ? "= " + fresh->canonical : fresh.error().text)
            << module << "." << c.verb << " '" << c.text << "'";
      }
}

// More texts than the table keeps: each takes a slot over from another,
// and what is found is still the text's own reading as its kind.
TEST(SharedCases, ReadingsTakenOverReadAfresh) {
  TargetReads reads;
  const auto shown = [](const TargetReads::Read& r) { return r ? r->canonical : "refused: " + r.error(); };
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 5000; ++i) {
      const std::string text = i % 3 ? "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1"
                                     : "Host-" + std::to_string(i);
      for (const auto kind : {facts::TargetKind::Address, facts::TargetKind::Host, facts::TargetKind::User})
        EXPECT_EQ(shown(reads.read(kind, text)), shown(read_target(kind, text))) << text;
    }
}

}  // namespace
}  // namespace qorv::gate
