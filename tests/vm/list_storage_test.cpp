// A list's storage as append grows it: past the size at which its block is
// mapped on its own, with texts put in at different points (which change how
// it grows), with lists and objects inside, under the run's memory meter.
#include "vm/guard_memory.h"
#include "values/value.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <new>
#include <string>

namespace qorv::vm {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// 300,000 values are 12 MB: the block passes 4 MiB (mapped on its own,
// asked for in huge pages) at about 105,000.
constexpr std::size_t kMany = 300'000;

struct GrowCase {
  const char* name;
  std::function<Value(std::size_t)> item;  // the i-th value appended
};

Value number(std::size_t i) { return Value(static_cast<double>(i)); }

const GrowCase kGrowCases[] = {
    {"numbers", number},
    {"a long text at the start", [](std::size_t i) { return i == 0 ? Value(std::string(40, 'a')) : number(i); }},
    {"a short text after the block is mapped",
     [](std::size_t i) { return i == 200'000 ? Value("t") : number(i); }},
    {"an address at the end", [](std::size_t i) { return i == kMany - 1 ? Value::ip("10.0.0.1") : number(i); }},
    {"texts throughout", [](std::size_t i) { return Value(std::to_string(i) + " a text past the short buffer"); }},
    {"lists and objects inside",
     [](std::size_t i) {
       if (i % 1000 == 1) return Value::list({number(i), Value("x")});
       if (i % 1000 == 2) {
         Object o;
         o.set("k", number(i));
         return Value(std::move(o));
       }
       return number(i);
     }},
    {"every scalar kind",
     [](std::size_t i) {
       switch (i % 4) {
         case 0: return Value();
         case 1: return Value(i % 8 == 1);
         case 2: return Value(Duration{i, 5});
         default: return number(i);
       }
     }},
};

void expect_items(const List& l, const GrowCase& c, std::size_t from, std::size_t n) {
  ASSERT_EQ(l.size(), n - from);
  for (std::size_t i = from; i < n; ++i)
    if (!(l[i - from] == c.item(i))) {
      ADD_FAILURE() << "item " << i << " is " << debug(l[i - from]) << ", not " << debug(c.item(i));
      return;
    }
}

TEST(ListStorage, GrowsPastTheMappedSizeKeepingEveryItem) {
  for (const GrowCase& c : kGrowCases) {
    SCOPED_TRACE(c.name);
    MemoryMeter meter(std::size_t{1} << 30);
    {
      const MemoryMeter::Attach attach(&meter);
      // Two lists grown turn by turn: their blocks stand in each other's
      // way, so growing moves them. A list held inside before the growth
      // stays shared with it.
      const Value held = Value::list({Value("held"), number(7)});
      List own, other;
      other.push_back(held);
      for (std::size_t i = 0; i < kMany; ++i) {
        own.push_back(c.item(i));
        other.push_back(c.item(i));
      }
      expect_items(own, c, 0, kMany);
      expect_items(other.rest(), c, 0, kMany);
      EXPECT_EQ(other[0].get_if<List>()->storage(), held.get_if<List>()->storage());
      EXPECT_EQ(other[0], held);

      // Copies share the grown storage; a change to one is the other's no more.
      List copy = own;
      EXPECT_EQ(copy.storage(), own.storage());
      copy.push_back(Value("more"));
      expect_items(own, c, 0, kMany);
      ASSERT_EQ(copy.size(), kMany + 1);
      EXPECT_EQ(copy[kMany], Value("more"));
      EXPECT_EQ(copy[kMany - 1], c.item(kMany - 1));

      // A window of the shared storage copies its part when changed...
      List window = own.rest().rest();
      expect_items(window, c, 2, kMany);
      window.push_back(number(1));
      EXPECT_EQ(window[kMany - 2], number(1));
      expect_items(own, c, 0, kMany);
      // ...and a window that alone holds it drops the items before it.
      List last = std::move(own).rest();
      last.push_back(number(2));
      EXPECT_EQ(last[0], c.item(1));
      EXPECT_EQ(last[kMany - 1], number(2));
    }
    EXPECT_EQ(meter.used(), 0);
    EXPECT_FALSE(meter.tripped());
  }
}

// Append under a bound: refused at the growth the bound cannot hold, with
// the list as it was. A list of numbers grows in place, holding one block at
// a time; one with texts moves its items to a new block, holding both while
// it does. The texts are short enough to hold no block of their own.
struct BoundCase {
  const char* name;
  Value item;
  std::size_t limit;
  std::size_t kept;  // items when the bound refuses the next growth
};

const BoundCase kBoundCases[] = {
    // 2^16 items take 2.6 MB; 2^17 take 5.2 MB; 2^18 take 10.5 MB.
    {"numbers under 4 MiB", Value(1.5), 4 * kMiB, std::size_t{1} << 16},
    {"texts under 4 MiB", Value("t"), 4 * kMiB, std::size_t{1} << 16},
    {"numbers under 7 MiB", Value(1.5), 7 * kMiB, std::size_t{1} << 17},
    {"texts under 7 MiB", Value("t"), 7 * kMiB, std::size_t{1} << 16},
    {"numbers under 9 MiB", Value(1.5), 9 * kMiB, std::size_t{1} << 17},
    {"texts under 9 MiB", Value("t"), 9 * kMiB, std::size_t{1} << 17},
};

TEST(ListStorage, GrowthPastTheBoundIsRefused) {
  for (const BoundCase& c : kBoundCases) {
    SCOPED_TRACE(c.name);
    MemoryMeter meter(c.limit);
    {
      const MemoryMeter::Attach attach(&meter);
      List l;
      bool refused = false;
      try {
        for (std::size_t i = 0; i < 4 * c.kept; ++i) l.push_back(c.item);
      } catch (const std::bad_alloc&) {
        refused = true;
      }
      EXPECT_TRUE(refused);
      EXPECT_TRUE(meter.tripped());
      ASSERT_EQ(l.size(), c.kept);
      EXPECT_EQ(l[0], c.item);
      EXPECT_EQ(l[c.kept - 1], c.item);
    }
    EXPECT_EQ(meter.used(), 0);
  }
}

}  // namespace
}  // namespace qorv::vm
