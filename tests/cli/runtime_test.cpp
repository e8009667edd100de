/*
 * Drives a Runtime through its life: made by a factory that can fail, handed callables through
 * post, yielded to, then destroyed. Tasks report back through promises, and the tests wait on the
 * matching futures for at most two minutes. The task's effect is checked after that wait.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "cli/runtime.h"

namespace qorv::cli {
namespace {

TEST(Runtime, PostedTaskRunsOnAnotherThread) {
  auto rt = Runtime::create();
  ASSERT_TRUE(rt) << rt.error();
  std::promise<std::thread::id> ran;
  auto done = ran.get_future();
  ASSERT_TRUE((*rt)->post([&ran] { ran.set_value(std::this_thread::get_id()); }));
  ASSERT_EQ(done.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  EXPECT_NE(done.get(), std::this_thread::get_id());
}

TEST(Runtime, EveryPostedTaskRuns) {
  std::atomic<int> count{0};
  {
    auto rt = Runtime::create();
    ASSERT_TRUE(rt) << rt.error();
    std::promise<void> last;
    auto done = last.get_future();
    for (int i = 0; i < 99; ++i) ASSERT_TRUE((*rt)->post([&count] { ++count; }));
    ASSERT_TRUE((*rt)->post([&] {
      ++count;
      last.set_value();
    }));
    ASSERT_EQ(done.wait_for(std::chrono::minutes(2)), std::future_status::ready);
  }
  // Read after the runtime is gone: 99 plain tasks plus the one that signals.
  EXPECT_EQ(count.load(), 100);
}

TEST(Runtime, YieldWithoutTasksReturnsAndShutdownIsClean) {
  auto rt = Runtime::create();
  ASSERT_TRUE(rt) << rt.error();
  for (int i = 0; i < 3; ++i) (*rt)->yield();
  rt->reset();
}

}  // namespace
}  // namespace qorv::cli
