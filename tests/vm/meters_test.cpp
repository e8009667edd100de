#include "vm/meters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace qorv::vm {
namespace {

constexpr std::uint64_t kSlice = Meters::kSlice;

Meters budget_meters(std::optional<std::uint64_t> budget) {
  GuardOptions o;
  o.bounds.instruction_budget = budget;
  return Meters(o);
}

// Pays `cost` as the interpreter does: from the slice, else a new one.
// The error's text when the budget cannot pay it.
std::optional<std::string> pay(Meters& m, std::uint64_t cost) {
  if (m.take(cost)) return std::nullopt;
  if (auto e = m.check()) return e->text;
  if (auto e = m.refill(cost)) return e->text;
  return std::nullopt;
}

// A budget of N pays exactly N units, however they fall across slices.
TEST(MetersBudget, PaysExactlyTheBudgetAcrossSlices) {
  struct Case {
    std::uint64_t budget;
    std::vector<std::uint64_t> costs;  // paid in order; then one unit more must fail
  };
  const Case cases[] = {
      {0, {}},
      {1, {1}},
      {kSlice - 1, {kSlice - 1}},
      {kSlice, {kSlice}},
      {kSlice + 1, {kSlice, 1}},
      {kSlice + 1, {1, kSlice}},
      {2 * kSlice + 10, {kSlice + 7, kSlice + 3}},  // each cost past a slice
      {3 * kSlice + 5, {5, 3 * kSlice}},
      {100, {0, 40, 0, 60}},
  };
  for (const Case& c : cases) {
    Meters m = budget_meters(c.budget);
    for (std::uint64_t cost : c.costs) EXPECT_EQ(pay(m, cost), std::nullopt) << c.budget << " paying " << cost;
    EXPECT_EQ(pay(m, 1), "instruction budget of " + std::to_string(c.budget) + " exceeded") << c.budget;
    EXPECT_EQ(m.call_allowance(), 0u) << c.budget;
  }
}

TEST(MetersBudget, OneUnitAtATimeEndsAtTheBudget) {
  for (std::uint64_t budget : {kSlice - 1, kSlice, kSlice + 1, 2 * kSlice}) {
    Meters m = budget_meters(budget);
    std::uint64_t paid = 0;
    while (!pay(m, 1)) ++paid;
    EXPECT_EQ(paid, budget);
  }
}

TEST(MetersBudget, CostPastWhatIsLeftIsRefusedWhole) {
  Meters m = budget_meters(3 * kSlice);
  EXPECT_EQ(pay(m, 2 * kSlice), std::nullopt);
  EXPECT_EQ(m.call_allowance(), kSlice);
  EXPECT_TRUE(pay(m, kSlice + 1).has_value());
  // Nothing is left once refused: not even what the refused cost did not take.
  EXPECT_TRUE(pay(m, 1).has_value());
}

TEST(MetersBudget, UnboundedNeverEnds) {
  Meters m = budget_meters(std::nullopt);
  for (std::uint64_t cost : {kSlice, std::uint64_t{1} << 40, ~std::uint64_t{0} / 2, ~std::uint64_t{0} / 2})
    EXPECT_EQ(pay(m, cost), std::nullopt) << cost;
  EXPECT_GT(m.call_allowance(), 0u);
}

TEST(MetersBounds, OutputBoundAndStopFlagStopTheTurn) {
  std::atomic<int> stop{0};
  GuardOptions o;
  o.interrupt = &stop;
  o.bounds.output_limit = 100;
  Meters m(o);
  EXPECT_TRUE(m.turn(1));
  m.recorded(100);  // at the bound: still within
  EXPECT_FALSE(m.interrupted());
  EXPECT_TRUE(m.turn(1));
  m.recorded(1);
  EXPECT_TRUE(m.over_output());
  EXPECT_TRUE(m.interrupted());
  EXPECT_FALSE(m.turn(1));
  EXPECT_EQ(m.output_error().text, "output limit of 100 bytes exceeded");

  GuardOptions with_stop;
  with_stop.interrupt = &stop;
  Meters s(with_stop);
  EXPECT_TRUE(s.turn(1));
  stop = 2;
  EXPECT_FALSE(s.turn(1));
  EXPECT_TRUE(s.interrupted());
  EXPECT_EQ(s.stop_signal(), 2);
  EXPECT_FALSE(s.over_output());
}

TEST(MetersBounds, PassedDeadlineIsTheTimeError) {
  GuardOptions o;
  o.bounds.time_limit = std::chrono::milliseconds(1);
  Meters m(o);
  ASSERT_TRUE(m.timed());
  std::optional<VmError> e;
  while (!(e = m.check())) {
  }
  EXPECT_EQ(e->kind, VmError::Kind::LimitExceeded);
  EXPECT_EQ(e->text, "time limit of 0.001 s exceeded");
  // Past the deadline a call may charge nothing: any charge was the time's refusal.
  EXPECT_EQ(m.call_allowance(), 0u);
  EXPECT_TRUE(m.past_time_allowance(1));
  EXPECT_FALSE(m.past_time_allowance(0));
}

// A block of megabytes (mapped on its own, asked for in huge pages) counts
// whole: refused under a bound below its size, taken under one above it,
// and given back whole when freed.
TEST(MemoryMeterBlocks, BlockOfMegabytesCountsWhole) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  for (const auto& [limit, fits] : {std::pair{4 * kMiB, false}, std::pair{5 * kMiB, true}}) {
    SCOPED_TRACE(limit / kMiB);
    MemoryMeter meter(limit);
    char* block = nullptr;
    {
      const MemoryMeter::Attach attach(&meter);
      try {
        block = new char[4 * kMiB + 1];
      } catch (const std::bad_alloc&) {
      }
      EXPECT_EQ(block != nullptr, fits);
      EXPECT_EQ(meter.tripped(), !fits);
      if (block) {
        EXPECT_GT(meter.used(), static_cast<std::int64_t>(4 * kMiB));
      }
      delete[] block;
    }
    EXPECT_EQ(meter.used(), 0);
  }
}

}  // namespace
}  // namespace qorv::vm
