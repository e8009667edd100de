// The map of names the passes look every name up in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sema/name_map.h"

namespace qorv::sema {
namespace {

// Names of every length from 0 to 20 (kept as one word up to eight bytes,
// hashed past that), each beside the names one byte away from it, and
// enough of them to grow the table several times.
TEST(NameMap, EachNameFindsItsOwnEntry) {
  std::vector<std::string> names{""};
  for (std::size_t len = 1; len <= 20; ++len) {
    const std::string base(len, 'a');
    names.push_back(base);
    for (std::size_t i = 0; i < len; ++i) {
      std::string near = base;
      near[i] = 'b';
      names.push_back(near);
    }
  }
  for (int i = 0; i < 500; ++i) names.push_back("name_" + std::to_string(i));
  NameMap<std::size_t> map;
  for (std::size_t i = 0; i < names.size(); ++i) map.at(map.intern(names[i])) = i;
  EXPECT_EQ(map.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t* v = map.get(names[i]);
    ASSERT_NE(v, nullptr) << names[i];
    EXPECT_EQ(*v, i) << names[i];
    EXPECT_EQ(map.intern(names[i]), map.find(names[i]));  // found, not made again
  }
  EXPECT_EQ(map.size(), names.size());
  const std::vector<std::string> absent_names{"c",        "bb",  "aac", "aaaaaaac", "aaaaaaaac",
                                              "name_500", std::string(21, 'a'), std::string("a\0", 2)};
  for (const auto& absent : absent_names)
    EXPECT_EQ(map.get(absent), nullptr) << absent;
}

}  // namespace
}  // namespace qorv::sema
