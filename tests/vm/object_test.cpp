// Objects small and large: a few entries sit in one sorted block, more move
// to sorted chunks with a hashed index beside them. Each case builds objects on both sides of that switch and
// checks what users see: key order, lookups, equality, copy on write.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <string>
#include <vector>

#include "facts/builtins.h"
#include "values/stdlib.h"
#include "values/value.h"

namespace qorv::vm {
namespace {

// Keys in a scrambled order, with prefixes, upper case, an empty key and
// bytes past ASCII, so byte order differs from insertion order.
std::vector<std::string> keys(std::size_t n) {
  std::vector<std::string> out;
  std::size_t step = 7;  // a step prime to n visits every j once
  while (n > 1 && std::gcd(step, n) != 1) step += 2;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j = (i * step + 3) % n;
    switch (j % 5) {
      case 0: out.push_back("k" + std::to_string(j)); break;
      case 1: out.push_back("K" + std::to_string(j)); break;
      case 2: out.push_back("k" + std::to_string(j) + "-long-enough-to-leave-the-small-string"); break;
      case 3: out.push_back("\u00e9" + std::to_string(j)); break;
      default: out.push_back(j == 4 ? "" : "z" + std::to_string(j)); break;
    }
  }
  return out;
}

Object build(const std::vector<std::string>& ks) {
  Object o;
  for (std::size_t i = 0; i < ks.size(); ++i) EXPECT_TRUE(o.insert(ks[i], Value(static_cast<double>(i))));
  return o;
}

std::vector<std::string> keys_of(const Object& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.entries()) out.push_back(k);
  return out;
}

std::vector<std::string> sorted(std::vector<std::string> ks) {
  std::sort(ks.begin(), ks.end());  // std::string orders by unsigned bytes
  return ks;
}

constexpr std::size_t kSizes[] = {0, 1, 2, Object::kFlatMax - 1, Object::kFlatMax, Object::kFlatMax + 1,
                                  3 * Object::kFlatMax, 40 * Object::kFlatMax};

TEST(ObjectForms, KeysIterateInByteOrderAndAreFound) {
  for (const std::size_t n : kSizes) {
    SCOPED_TRACE(n);
    const auto ks = keys(n);
    const Object o = build(ks);
    EXPECT_EQ(o.size(), n);
    EXPECT_EQ(keys_of(o), sorted(ks));
    // Backwards as well (the walkers that visit each value once go that way).
    std::vector<std::string> back;
    const auto es = o.entries();
    for (auto it = es.rbegin(); it != es.rend(); ++it) back.push_back(it->key);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, sorted(ks));
    for (std::size_t i = 0; i < n; ++i) {
      const Value* v = o.find(ks[i]);
      ASSERT_NE(v, nullptr) << ks[i];
      EXPECT_EQ(*v, Value(static_cast<double>(i)));
    }
    EXPECT_EQ(o.find("absent"), nullptr);
    EXPECT_EQ(o.find("k"), nullptr);  // a prefix of keys, not a key
  }
}

// Keys alike in their first eight bytes, or alike but for zero bytes at
// their end: a search that looks at a key's first bytes alone cannot order
// or tell them apart.
TEST(ObjectForms, KeysAlikeInTheirFirstBytesStayApart) {
  using namespace std::string_literals;
  const std::vector<std::string> alike = {
      "abcdefgh"s, "abcdefg"s, "abcdefgh\0"s, "abcdefghi"s, "abcdefgha"s, "abcdefgh\xff"s, "abcdefg\xff"s,
      "a"s,        "a\0"s,     "a\0\0"s,      ""s,          "\xff"s,      "abcdefgh-and-longer-than-a-small-string"s,
      "abcdefgh\0\0"s};
  for (const std::size_t n : {std::size_t{5}, alike.size()}) {  // a few entries, and past eight
    SCOPED_TRACE(n);
    auto ks = std::vector<std::string>(alike.begin(), alike.begin() + static_cast<std::ptrdiff_t>(n));
    const Object o = build(ks);
    EXPECT_EQ(keys_of(o), sorted(ks));
    for (std::size_t i = 0; i < n; ++i) {
      const Value* v = o.find(ks[i]);
      ASSERT_NE(v, nullptr) << i;
      EXPECT_EQ(*v, Value(static_cast<double>(i)));
    }
    for (const std::string& absent : {"abcdefgh\x01"s, "a\0\0\0"s, "abcdefgh\0\x01"s, "abcdefgb"s})
      EXPECT_EQ(o.find(absent), nullptr);
    // A copy that loses half its keys keeps finding the others.
    Object c = o;
    for (std::size_t i = 0; i < n; i += 2) EXPECT_TRUE(c.erase(ks[i]));
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(c.find(ks[i]) != nullptr, i % 2 == 1) << i;
    EXPECT_EQ(o.size(), n);
  }
}

TEST(ObjectForms, SetReplacesAndInsertKeeps) {
  for (const std::size_t n : kSizes) {
    if (n == 0) continue;
    SCOPED_TRACE(n);
    const auto ks = keys(n);
    Object o = build(ks);
    EXPECT_FALSE(o.insert(ks[0], Value("ignored")));
    EXPECT_EQ(*o.find(ks[0]), Value(0.0));
    o.set(ks[0], Value("new"));
    EXPECT_EQ(*o.find(ks[0]), Value("new"));
    EXPECT_EQ(o.size(), n);
  }
}

TEST(ObjectForms, EraseKeepsOrderAndReportsAbsence) {
  for (const std::size_t n : kSizes) {
    SCOPED_TRACE(n);
    auto ks = keys(n);
    Object o = build(ks);
    EXPECT_FALSE(o.erase("absent"));
    while (!ks.empty()) {
      const std::string gone = ks[ks.size() / 2];
      ks.erase(ks.begin() + static_cast<std::ptrdiff_t>(ks.size() / 2));
      EXPECT_TRUE(o.erase(gone));
      EXPECT_FALSE(o.erase(gone));
      EXPECT_EQ(o.find(gone), nullptr);
      EXPECT_EQ(keys_of(o), sorted(ks));
    }
    EXPECT_TRUE(o.empty());
    // Emptied, the object takes entries again.
    o.set("a", Value(1));
    EXPECT_EQ(keys_of(o), std::vector<std::string>{"a"});
  }
}

// An object that grew large and shrank keeps its tree: it must still equal
// an object of the same entries built small, whatever the insertion order.
TEST(ObjectForms, EqualityAcrossForms) {
  const auto ks = keys(Object::kFlatMax + 1);
  Object grown = build(ks);
  ASSERT_TRUE(grown.erase(ks.back()));
  std::vector<std::string> small_keys(ks.begin(), ks.end() - 1);
  std::reverse(small_keys.begin(), small_keys.end());
  Object small;
  for (const auto& k : small_keys)
    small.insert(k, Value(static_cast<double>(std::find(ks.begin(), ks.end(), k) - ks.begin())));
  EXPECT_EQ(Value(grown), Value(small));
  small.set(small_keys[0], Value("other"));
  EXPECT_NE(Value(grown), Value(small));
  // Same values under other keys.
  Object renamed = build(keys(Object::kFlatMax));
  EXPECT_NE(Value(grown), Value(renamed));
}

TEST(ObjectForms, CopiesWriteOnTheirOwn) {
  for (const std::size_t n : kSizes) {
    SCOPED_TRACE(n);
    const auto ks = keys(n);
    Object a = build(ks);
    Object b = a;
    EXPECT_EQ(a.storage(), b.storage());
    if (n > 0) {
      EXPECT_TRUE(a.copies_on_write());
      EXPECT_TRUE(b.copies_on_write());
    }
    b.set("added", Value(true));  // may move b past the switch point
    if (n > 0) b.erase(ks[0]);
    EXPECT_EQ(keys_of(a), sorted(ks));
    EXPECT_EQ(a.find("added"), nullptr);
    EXPECT_FALSE(b.copies_on_write());
    EXPECT_FALSE(a.copies_on_write());
    // A write to an unshared object keeps its storage.
    const void* own = b.storage();
    b.set("added", Value(false));
    EXPECT_EQ(b.storage(), own);
  }
}

// A large object under a long run of inserts, replacements and removals,
// against a std::map of the same entries: the index of a large object must
// find every key present (after many of its entries moved back over a
// removed one) and none that went, and copies taken along the way must
// keep what they held.
TEST(ObjectForms, LargeObjectsFollowAModelThroughChurn) {
  std::map<std::string, double> model;
  Object o;
  std::vector<std::pair<Object, std::map<std::string, double>>> copies;
  std::uint64_t x = 88172645463325252ull;  // xorshift: the same run every time
  const auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  for (int step = 0; step < 60000; ++step) {
    const std::uint64_t r = next();
    // Keys alike but for their last bytes, and a few long ones.
    std::string key = "key-" + std::to_string(r % 3000);
    if (r % 7 == 0) key += "-and-longer-than-a-small-string";
    const int what = static_cast<int>((r >> 32) % 10);
    if (what < 5) {
      o.set(key, Value(static_cast<double>(step)));
      model[key] = step;
    } else if (what < 8) {
      EXPECT_EQ(o.erase(key), model.erase(key) == 1) << key;
    } else {
      const Value* v = o.find(key);
      const auto it = model.find(key);
      ASSERT_EQ(v != nullptr, it != model.end()) << key;
      if (v) EXPECT_EQ(*v, Value(it->second));
    }
    if (step % 15000 == 0) copies.emplace_back(o, model);
  }
  copies.emplace_back(o, model);
  for (auto& [c, m] : copies) {
    ASSERT_EQ(c.size(), m.size());
    // Walked backwards, as the argument judge walks values.
    auto back = c.entries().rbegin();
    for (auto it = m.rbegin(); it != m.rend(); ++it, ++back) ASSERT_EQ(back->key, it->first);
    EXPECT_TRUE(back == c.entries().rend());
    auto e = c.entries().begin();
    for (const auto& [k, v] : m) {
      EXPECT_EQ(e->key, k);
      EXPECT_EQ(e->value, Value(v));
      const Value* found = c.find(k);
      ASSERT_NE(found, nullptr) << k;
      EXPECT_EQ(*found, Value(v));
      ++e;
    }
    for (int i = 0; i < 3000; i += 97) {
      const std::string absent = "key-" + std::to_string(i) + "x";
      EXPECT_EQ(c.find(absent), nullptr);
    }
  }
  // Emptied by removals, then filled again past the switch point.
  for (const auto& [k, v] : copies.back().second) EXPECT_TRUE(o.erase(k));
  EXPECT_TRUE(o.empty());
  const auto ks = keys(3 * Object::kFlatMax);
  for (std::size_t i = 0; i < ks.size(); ++i) o.set(ks[i], Value(static_cast<double>(i)));
  EXPECT_EQ(keys_of(o), sorted(ks));
  for (std::size_t i = 0; i < ks.size(); ++i) EXPECT_EQ(*o.find(ks[i]), Value(static_cast<double>(i)));
}

// A literal's pairs in source order: of two equal keys the first stands.
TEST(ObjectForms, LiteralPairsFirstOfEqualKeysWins) {
  struct Case {
    std::size_t pairs;
    std::size_t duplicate_at;  // this pair repeats the key of pair 0
  };
  const Case cases[] = {{2, 1}, {3, 2}, {Object::kFlatMax + 2, Object::kFlatMax + 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pairs);
    std::vector<Value> kv;
    std::vector<std::string> distinct;
    for (std::size_t i = 0; i < c.pairs; ++i) {
      const std::string k = i == 0 || i == c.duplicate_at ? "b0" : "b" + std::to_string(c.pairs - i);
      if (i != c.duplicate_at) distinct.push_back(k);
      kv.emplace_back(k);
      kv.emplace_back(static_cast<double>(i));
    }
    const Object o = Object::from_pairs(kv);
    EXPECT_EQ(o.size(), c.pairs - 1);
    EXPECT_EQ(keys_of(o), sorted(distinct));
    EXPECT_EQ(*o.find("b0"), Value(0.0));
  }
  // A key that is not a text stands for its display text.
  std::vector<Value> kv{Value(1.0), Value("one"), Value(), Value("null")};
  const Object o = Object::from_pairs(kv);
  EXPECT_EQ(keys_of(o), (std::vector<std::string>{"1", "null"}));
}

// The dispatch loop prices map_get, map_contains_key and map_put inline: each case must cost
// what the general charge of the call's arguments says.
TEST(ObjectMapCallUnits, SameAsTheGeneralCharge) {
  Object big;
  for (const std::string& k : keys(150)) big.set(k, Value(1.0));
  Object small;
  small.set("a", Value(1.0));
  const std::string long_key(5000, 'k');
  std::vector<Value> items(300, Value(2.0));
  const Value values[] = {Value(3.0), Value(std::string(3000, 't')), Value::list(items), Value(big),
                          Value::ip("10.0.0.1"), Value()};
  constexpr std::uint16_t kGet = facts::id_named("map_get");
  constexpr std::uint16_t kPut = facts::id_named("map_put");
  constexpr std::uint16_t kContains = facts::id_named("map_contains_key");
  for (const Object* map : {&small, &big}) {
    for (const bool shared : {false, true}) {
      // A map of its own (one holder), or one a second name holds too.
      std::vector<Value> args{Value(Object()), Value(), Value()};
      Object& m = *args[0].get_if<Object>();
      for (const auto& e : map->entries()) m.set(e.key, e.value);
      const Object other = shared ? m : Object();
      ASSERT_EQ(m.copies_on_write(), shared);
      for (const std::string& key : {std::string("user1"), long_key}) {
        args[1] = Value(key);
        EXPECT_EQ(stdlib::map_call_units(m, key.size(), nullptr),
                  stdlib::args_units(kGet, std::span<const Value>(args.data(), 2)));
        // map_contains_key takes map_get's road.
        EXPECT_EQ(stdlib::map_call_units(m, key.size(), nullptr),
                  stdlib::args_units(kContains, std::span<const Value>(args.data(), 2)));
        for (const Value& v : values) {
          SCOPED_TRACE(std::string(type_name(v)) + (shared ? " shared" : " alone"));
          args[2] = v;
          EXPECT_EQ(stdlib::map_call_units(m, key.size(), &args[2]), stdlib::args_units(kPut, args));
        }
      }
    }
  }
}

}  // namespace
}  // namespace qorv::vm
