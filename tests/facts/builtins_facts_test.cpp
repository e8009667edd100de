// The builtins' facts table against values counted by hand from the
// language's reference, and against the code that reads it: every row is
// reached by its name and runs a case of its own.
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "facts/builtins.h"
#include "ir/builtins.h"
#include "values/stdlib.h"

namespace qorv::facts {
namespace {

struct Row {
  std::string_view name;
  std::uint16_t id;
  std::uint8_t arity;
  Effect effect;
  bool pure;
};

constexpr Row kRows[] = {
    {"len", 0, 1, Effect::Pure, true},
    {"replace", 5, 3, Effect::Pure, true},
    {"filter", 23, 2, Effect::Pure, true},
    {"map", 24, 2, Effect::Pure, true},
    {"now", 25, 0, Effect::Time, false},
    {"timestamp", 25, 0, Effect::Time, false},
    {"print", 37, 1, Effect::Output, false},
    {"map_remove", 60, 2, Effect::Pure, true},
    {"int", 94, 0, Effect::Random, false},
    {"log_warn", 106, 1, Effect::Output, false},
    {"fs_read", 124, 1, Effect::ReadsFiles, false},
    {"fs_write", 127, 2, Effect::Write, false},
    {"fs_move", 132, 2, Effect::Move, false},
    {"fs_delete", 134, 1, Effect::Delete, false},
    {"fs_symlink", 153, 2, Effect::Link, false},
    {"fs_tempfile", 154, 1, Effect::TempFile, false},
    {"path_clean", 163, 1, Effect::Pure, true},
    {"stream_write", 191, 2, Effect::Streams, false},  // "stderr" goes to the process's own
    {"home_dir", 171, 0, Effect::Environment, false},
    {"chmod", 176, 2, Effect::Chmod, false},
    {"url_encode", 206, 1, Effect::Pure, true},
    {"json_write_file", 219, 2, Effect::Write, false},
    {"yaml_write_file", 227, 0, Effect::Output, false},  // only says it is not implemented
    {"config_env", 257, 1, Effect::Environment, false},
    {"sha256", 303, 0, Effect::Pure, true},
    {"repeat", 304, 2, Effect::Pure, true},
    {"base64_decode", 305, 0, Effect::Pure, true},
};

TEST(BuiltinFacts, RowsHoldTheirFacts) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(ir::builtin_id(r.name), r.id);
    const Builtin* b = builtin(r.id);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->arity, r.arity);
    EXPECT_EQ(b->effect, r.effect);
    EXPECT_EQ(is_pure(*b), r.pure);
  }
  EXPECT_EQ(ir::builtin_name(25), "now");
  // The builtins that change files, and the arguments that name what they change.
  for (std::string_view name : {"fs_write", "fs_delete", "fs_move", "chmod", "fs_hard_link", "csv_append_file"})
    EXPECT_TRUE(changes_files(builtin(*ir::builtin_id(name))->effect)) << name;
  for (std::string_view name : {"fs_read", "fs_exists", "fs_sync", "toml_write_file", "path_clean", "print"})
    EXPECT_FALSE(changes_files(builtin(*ir::builtin_id(name))->effect)) << name;
  // What reaches outside the run (the playground refuses it).
  for (std::string_view name : {"fs_read", "fs_write", "home_dir", "config_env", "stream_write", "path_absolute"})
    EXPECT_TRUE(reaches_outside(builtin(*ir::builtin_id(name))->effect)) << name;
  for (std::string_view name : {"len", "now", "int", "log_info", "print", "fs_watch"})
    EXPECT_FALSE(reaches_outside(builtin(*ir::builtin_id(name))->effect)) << name;
  EXPECT_EQ(builtin(131)->path_args, 0b10);  // fs_copy: the destination only
  EXPECT_EQ(builtin(132)->path_args, 0b11);  // fs_move: both
  EXPECT_EQ(builtin(176)->path_args, 0b01);  // chmod: the path, not the mode
  // Ids no name reaches.
  for (std::uint16_t id : {16, 18, 260, 299, 306, 999}) EXPECT_EQ(builtin(id), nullptr) << id;
  EXPECT_EQ(arity(16), 1);
  EXPECT_EQ(arity(18), 2);
}

TEST(BuiltinFacts, CostRowsAreTheMachines) {
  EXPECT_EQ(builtin(0)->cost.cost, Cost::Flat);               // len
  EXPECT_EQ(builtin(21)->cost.cost, Cost::Sort);              // sort
  EXPECT_EQ(builtin(302)->cost.cost, Cost::Pairwise);         // levenshtein
  EXPECT_EQ(builtin(204)->cost.cost, Cost::Square);           // base58_encode
  EXPECT_EQ(builtin(52)->cost.cost, Cost::Pattern);           // regex_replace
  EXPECT_EQ(builtin(216)->cost.bytes, 16384);                 // json_read: a value per node
  EXPECT_EQ(builtin(217)->cost.bytes, 128);                   // json_write
  EXPECT_EQ(builtin(127)->cost.cost, Cost::Linear);           // fs_write: the default row
}

// A row nothing uses fails here: every named id has a case of its own
// (those the table says have none answer null), and every case of the
// machine's families has a row.
TEST(BuiltinFacts, EveryRowIsUsedAndEveryCaseHasARow) {
  for (const Builtin& b : kBuiltins) {
    EXPECT_EQ(ir::builtin_id(b.name), b.id) << b.name;
    EXPECT_EQ(vm::stdlib::has_case(b.id), b.has_case) << b.name;
  }
  for (const Alias& a : kAliases) EXPECT_EQ(ir::builtin_id(a.name), a.id) << a.name;
  for (auto family : {vm::stdlib::text_list_cases, vm::stdlib::math_random_cases, vm::stdlib::option_regex_map_cases,
                      vm::stdlib::time_log_cases, vm::stdlib::fs_cases, vm::stdlib::stream_codec_cases,
                      vm::stdlib::data_format_cases})
    for (const vm::stdlib::BuiltinCase& c : family()) {
      const Builtin* b = builtin(c.id);
      EXPECT_TRUE(b && b->has_case) << c.id;
    }
}

// What the table calls pure is: on the same arguments the machine's case
// gives the same value twice, prints nothing and reads no clock.
TEST(BuiltinFacts, PureBuiltinsComputeFromTheirArgumentsAlone) {
  static int outside = 0;
  vm::stdlib::Context ctx;
  ctx.out = [](std::string_view) { ++outside; };
  ctx.clock_ms = [] {
    ++outside;
    return std::int64_t{0};
  };
  const std::vector<vm::Value> kArgs[] = {
      {},
      {vm::Value("a,b"), vm::Value(","), vm::Value("c")},
      {vm::Value(2.0), vm::Value(3.0), vm::Value(4.0)},
      {vm::Value::list({vm::Value("x"), vm::Value(1.0)}), vm::Value("-")},
  };
  std::size_t pure = 0;
  for (const Builtin& b : kBuiltins) {
    if (!is_pure(b)) continue;
    ++pure;
    for (const auto& args : kArgs) {
      outside = 0;
      const vm::Value first = vm::stdlib::dispatch(b.id, args, ctx);
      const vm::Value second = vm::stdlib::dispatch(b.id, args, ctx);
      EXPECT_EQ(outside, 0) << b.name;
      // By display text: NaN (asin of 2) is not equal to itself.
      EXPECT_EQ(vm::display(first), vm::display(second)) << b.name;
    }
  }
  EXPECT_GT(pure, 100u);
}

}  // namespace
}  // namespace qorv::facts
