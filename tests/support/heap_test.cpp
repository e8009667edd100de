#include "support/heap.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "support/memory.h"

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

// Once started, the heap's growth is advised for huge pages as blocks past
// it are handed out: some mapping below the break carries the advice, and
// the blocks stay usable.
TEST(HeapGrowth, GrowthIsAdvisedAndBlocksStayUsable) {
  if (!qorv::support::native_heap()) GTEST_SKIP() << "another allocator";
  qorv::support::advise_heap_growth();
  qorv::support::advise_heap_growth();  // a second call is harmless
  std::vector<void*> blocks;
  for (int i = 0; i < 200000; ++i) {  // about 20 MiB of small blocks
    void* p = std::malloc(96);
    ASSERT_NE(p, nullptr);
    qorv::support::note_heap_block(p);
    static_cast<char*>(p)[95] = static_cast<char>(i);
    blocks.push_back(p);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    ASSERT_EQ(static_cast<char*>(blocks[i])[95], static_cast<char>(i));
  for (void* p : blocks) std::free(p);
  // VmFlags "hg": a mapping advised MADV_HUGEPAGE.
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool advised = false;
  while (std::getline(smaps, line))
    if (line.starts_with("VmFlags:") && line.find(" hg") != std::string::npos) advised = true;
  EXPECT_TRUE(advised);
}

}  // namespace
