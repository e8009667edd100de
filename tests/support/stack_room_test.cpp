// A recursion that needs more stack than its thread has goes on, a stack
// at a time, to its end; what it throws reaches the caller.
#include "support/stack_room.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <thread>

namespace qorv::support {
namespace {

constexpr std::size_t kRoom = std::size_t{256} << 10;
constexpr std::size_t kStack = std::size_t{1} << 20;

// Each level holds a kilobyte of its own, so 20,000 levels need ~20 MB:
// more than a thread's default stack, and twenty of the stacks taken.
std::size_t down(std::size_t n, std::size_t& lowest) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(n);
  lowest = std::min(lowest, stack_left());
  if (n == 0) return 0;
  std::size_t below = 0;
  EXPECT_TRUE(with_stack_room(kRoom, kStack, [&] { below = down(n - 1, lowest); }));
  return below + 1;
}

TEST(StackRoom, ARecursionDeeperThanItsStackGoesOn) {
  for (int on_new_thread = 0; on_new_thread < 2; ++on_new_thread) {
    std::size_t depth = 0, lowest = SIZE_MAX;
    const auto run = [&] { depth = down(20'000, lowest); };
    if (on_new_thread)
      std::thread(run).join();
    else
      run();
    EXPECT_EQ(depth, 20'000u);
    // No level ran with less room than a level and the margin take.
    EXPECT_GT(lowest, kRoom - 16 * 1024);
  }
}

TEST(StackRoom, WhatTheNewStackThrowsReachesTheCaller) {
  const auto deep = [] {
    return with_stack_room(SIZE_MAX, kStack, [] { throw std::runtime_error("from below"); });
  };
  EXPECT_THROW(
      {
        try {
          (void)deep();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "from below");
          throw;
        }
      },
      std::runtime_error);
}

TEST(StackRoom, RoomIsThereWhereNoneIsAsked) {
  bool ran = false;
  EXPECT_TRUE(with_stack_room(0, kStack, [&] { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_GT(stack_left(), std::size_t{64} << 10);
}

}  // namespace
}  // namespace qorv::support
