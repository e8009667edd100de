// The response store: bounded by count and by size, paged oldest first.
#include <gtest/gtest.h>

#include "daemon/daemon.h"

namespace qorv::daemon {
namespace {

TEST(ResponseStore, KeepsTheNewestWithinBothCaps) {
  ResponseStore by_count(3);
  for (int k = 1; k <= 5; ++k) by_count.append(std::to_string(k));
  EXPECT_EQ(by_count.page(0, std::nullopt), "[3,4,5]");

  ResponseStore by_size(100, 10);  // ten bytes of JSON text
  by_size.append("\"aaaa\"");
  by_size.append("\"bbbb\"");
  EXPECT_EQ(by_size.page(0, std::nullopt), "[\"bbbb\"]");
  by_size.append("\"a response larger than the whole cap\"");
  EXPECT_EQ(by_size.size(), 1u);  // the newest stays, whatever its size
}

TEST(ResponseStore, Pages) {
  ResponseStore s;
  for (int k = 0; k < 5; ++k) s.append(std::to_string(k));
  const struct {
    std::size_t offset;
    std::optional<std::size_t> limit;
    std::string body;
  } cases[] = {
      {0, std::nullopt, "[0,1,2,3,4]"}, {2, std::nullopt, "[2,3,4]"}, {1, 2, "[1,2]"},
      {4, 10, "[4]"},                   {5, std::nullopt, "[]"},      {0, 0, "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(s.page(c.offset, c.limit), c.body) << c.offset;
}

}  // namespace
}  // namespace qorv::daemon
