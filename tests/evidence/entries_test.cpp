// Packed entries read back exactly as they were added, across blocks.
#include "evidence/entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qorv::evidence {
namespace {

TEST(EvidenceEntries, ReadBackAcrossBlocksAndLongTexts) {
  // Texts of every length up to past a block (64 KiB), empty ones and
  // details, with instants that are not whole milliseconds.
  std::vector<EvidenceEntry> want;
  EvidenceEntries entries;
  for (std::uint64_t i = 0; i < 400; ++i) {
    const std::size_t n = i == 7 ? 200'000 : (i * 37) % 1500;
    EvidenceEntry e{i % 5 == 0 ? "" : "tag" + std::to_string(i % 3), std::string(n, static_cast<char>('a' + i % 26)),
                    1'700'000'000'000 + i, i % 4 == 0 ? "[{\"k\":" + std::to_string(i) + "}]" : ""};
    entries.add(e.tag, e.detail, e.timestamp_ms, e.details, Timestamp(std::chrono::nanoseconds(i * 1'000'001)));
    want.push_back(e);
  }
  ASSERT_EQ(entries.size(), want.size());
  std::size_t i = 0;
  for (const EntryView e : entries) {
    EXPECT_EQ(e.owned(), want[i]) << i;
    EXPECT_EQ(e.instant.time_since_epoch().count(), static_cast<std::int64_t>(i * 1'000'001)) << i;
    ++i;
  }
  EXPECT_EQ(i, want.size());
  EXPECT_EQ(entries.back().detail, want.back().detail);
  EXPECT_THROW((void)entries.at(want.size()), std::out_of_range);
}

TEST(EvidenceEntries, CopiesAppendsAndTruncates) {
  EvidenceEntries a{{"alert", "HIGH: one", 5}, {"notify", "slack: two", 6, "[]"}};
  EXPECT_EQ(a[0].instant.time_since_epoch().count(),
            5'000'000);  // an entry given by hand: its milliseconds
  EvidenceEntries b = a;
  EXPECT_EQ(a, b);
  b.append(a);
  ASSERT_EQ(b.size(), 4u);
  EXPECT_EQ(b[3], a[1]);
  EXPECT_NE(a, b);
  b.resize(2);
  EXPECT_EQ(a, b);
  // What was kept stays readable as more is added after a truncation.
  b.push_back({"audit", "x", 7});
  EXPECT_EQ(b[1].details, "[]");
  EXPECT_EQ(b[2], (EvidenceEntry{"audit", "x", 7}));
  EvidenceEntries moved = std::move(b);
  EXPECT_EQ(moved[0].detail, "HIGH: one");
}

}  // namespace
}  // namespace qorv::evidence
