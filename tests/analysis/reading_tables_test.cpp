// The flat table of function names against a standard map: the same
// answers after any sequence of definitions, replacements and removals,
// with names that share their first bytes, long and short, and enough of
// them to grow the index several times and wrap its probes around.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "analysis/reading_tables.h"

namespace qorv::analysis::reading {
namespace {

void expect_same(const FlatNames<int>& flat, const std::map<std::string, int>& model,
                 const std::vector<std::string>& names) {
  ASSERT_EQ(flat.size(), model.size());
  for (const auto& name : names) {
    const auto* e = flat.find(name);
    const auto it = model.find(name);
    if (it == model.end()) {
      EXPECT_EQ(e, flat.end()) << name;
      continue;
    }
    ASSERT_NE(e, nullptr) << name;
    EXPECT_EQ(e->first, name);
    EXPECT_EQ(e->second, it->second) << name;
    EXPECT_EQ(flat.at(name), it->second);
  }
}

TEST(FlatNames, AnswersAsAMapDoesUnderAnyEdits) {
  std::vector<std::string> names;  // they outlive the table, as its views need
  for (int i = 0; i < 600; ++i) {
    names.push_back("f" + std::to_string(i));
    names.push_back("a_long_function_name_" + std::to_string(i));
  }
  names.push_back("");
  std::mt19937_64 rng(7);
  for (int round = 0; round < 20; ++round) {
    FlatNames<int> flat;
    std::map<std::string, int> model;
    const std::size_t live = 1 + rng() % names.size();  // the names this round draws from
    for (int step = 0; step < 3000; ++step) {
      const std::string& name = names[rng() % live];
      const int value = static_cast<int>(rng() % 1000);
      switch (rng() % 4) {
        case 0:
        case 1: {
          const auto [e, added] = flat.insert_or_assign(name, value);
          EXPECT_EQ(added, !model.contains(name));
          EXPECT_EQ(e->second, value);
          model[name] = value;
          break;
        }
        case 2: {
          const auto [e, added] = flat.try_emplace(name);
          EXPECT_EQ(added, !model.contains(name));
          if (added) EXPECT_EQ(e->second, 0);
          model.try_emplace(name, 0);
          break;
        }
        default:
          EXPECT_EQ(flat.erase(name), model.erase(name) == 1) << name;
      }
      if (step % 97 == 0) expect_same(flat, model, names);
    }
    expect_same(flat, model, names);
    // Emptied one by one, it finds nothing.
    for (const auto& [name, value] : model) EXPECT_TRUE(flat.erase(name));
    EXPECT_TRUE(flat.empty());
    expect_same(flat, {}, names);
  }
}

TEST(FlatNames, AtOfAMissingNameThrows) {
  FlatNames<int> flat;
  EXPECT_THROW(flat.at("f"), std::out_of_range);
  flat.insert_or_assign("f", 1);
  EXPECT_THROW(flat.at("g"), std::out_of_range);
}

}  // namespace
}  // namespace qorv::analysis::reading
