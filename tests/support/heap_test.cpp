#include "support/heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <numeric>
#include <vector>

namespace {

// The settings it changes must leave every later allocation usable: blocks
// from the reserved region, blocks past it, and memory freed and taken again.
TEST(PrepareHeap, AllocationsStayUsableAfterward) {
  qorv::support::prepare_heap(0);
  qorv::support::prepare_heap(std::size_t{64} << 20);
  qorv::support::prepare_heap(std::size_t{64} << 20);  // a second call is harmless
  std::vector<std::unique_ptr<int>> small;
  for (int i = 0; i < 100000; ++i) small.push_back(std::make_unique<int>(i));
  std::vector<std::size_t> big(std::size_t{40} << 20 >> 3);
  std::iota(big.begin(), big.end(), std::size_t{0});
  EXPECT_EQ(big.back(), big.size() - 1);
  long sum = 0;
  for (const auto& p : small) sum += *p;
  EXPECT_EQ(sum, 4999950000L);
  small.clear();
  std::vector<std::unique_ptr<int>> again;
  for (int i = 0; i < 1000; ++i) again.push_back(std::make_unique<int>(i));
  EXPECT_EQ(*again.back(), 999);
}

}  // namespace
