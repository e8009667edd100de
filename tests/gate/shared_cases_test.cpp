// The shared cases (shared_cases.h) through the machine's gate: each row's
// verdict in its exact words. tests/rustgen runs the same rows through the
// generated program's gate.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace qorv::gate
