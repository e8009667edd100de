// Runs that end from outside the program: a stop signal and exhausted
// memory end the run whatever it catches, and keep the evidence recorded.
#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "harness.h"

namespace qorv::vm::testing {
namespace {

// A loop of alerts inside try/catch, and a defined function that recurses
// inside its own loop.
constexpr const char* kLoop = R"(
define spin(n: number): number
  while true
    alert low "spin {n}"
    return spin(n + 1)
  end
end

check loop
  set i = 0
  try
    while true
      alert low "tick {i}"
      change i = i + 1
    end
  catch e
    alert high "caught {e}"
  end
end

check recursion
  try
    spin(0)
  catch e
    alert high "caught {e}"
  end
end
)";

struct Stop {
  std::size_t at_line;  // the guard's printed line that triggers the stop
  bool memory;          // exhausted memory instead of a signal
};

std::expected<VmOutput, VmError> run_until(const ir::IRModule& m, std::size_t function, const Stop& stop,
                                           std::vector<std::string>& lines, Guard** out_guard = nullptr) {
  static std::atomic<int> flag;
  flag = 0;
  GuardOptions o;
  o.clock = fixed_time;
  o.interrupt = &flag;
  o.out = [&lines, stop](std::string_view l) {
    lines.emplace_back(l);
    if (lines.size() != stop.at_line) return;
    if (stop.memory) throw std::bad_alloc();
    flag = 2;  // as the SIGINT handler does
  };
  static std::optional<Guard> g;
  g.emplace(std::move(o));
  if (out_guard) *out_guard = &*g;
  ir::IRModule one = m;
  one.functions = {m.functions[function]};
  return g->execute_module(one);
}

TEST(Stop, SignalEndsTheRunAtTheNextLoopTurnOrCall) {
  const auto m = compile_source(kLoop);
  for (std::size_t fn : {0u, 1u}) {
    std::vector<std::string> lines;
    Guard* g = nullptr;
    auto out = run_until(m, fn, Stop{3, false}, lines, &g);
    ASSERT_FALSE(out) << fn;
    EXPECT_EQ(out.error().kind, VmError::Kind::Interrupted);
    EXPECT_EQ(out.error().message(), "interrupted by SIGINT");
    // The third alert was printed and recorded; nothing ran after it, and
    // no catch saw the stop.
    EXPECT_EQ(lines.size(), 3u) << fn;
    ASSERT_EQ(g->evidence().size(), 3u) << fn;
    EXPECT_EQ(g->evidence()[2].detail, fn == 0 ? "LOW: tick 2" : "LOW: spin 2");
    const VmOutput kept = g->take_output();
    EXPECT_EQ(kept.evidence.size(), 3u);
    EXPECT_EQ(kept.link_hashes.size(), 3u);
  }
}

TEST(Stop, ExhaustedMemoryEndsTheRunWithItsEvidence) {
  const auto m = compile_source(kLoop);
  std::vector<std::string> lines;
  Guard* g = nullptr;
  auto out = run_until(m, 0, Stop{4, true}, lines, &g);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, VmError::Kind::OutOfMemory);
  EXPECT_EQ(out.error().message(), "out of memory");
  // Four alerts were recorded: the fourth before it failed while it was
  // printed (a record comes before its act).
  ASSERT_EQ(g->evidence().size(), 4u);
  EXPECT_EQ(g->evidence().back().detail, "LOW: tick 3");
  EXPECT_EQ(g->evidence_log().link_hashes().size(), 4u);
  // The machine let go of its values.
  EXPECT_TRUE(g->stack().empty());
  EXPECT_TRUE(g->frames().empty());
}

TEST(Stop, NoStopNoChange) {
  // Without a flag the same guard runs a bounded loop to its end.
  auto m = compile_source("check c\n  set i = 0\n  while i < 5\n    alert low \"t\"\n    change i = i + 1\n  end\nend\n");
  Rig r;
  auto out = r.guard.execute_module(m);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->evidence.size(), 5u);
  EXPECT_EQ(out->link_hashes.size(), 5u);
}

}  // namespace
}  // namespace qorv::vm::testing
