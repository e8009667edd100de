/*
 * Pins the numeric codes that instructions carry: builtin ids and arities, adapter module codes,
 * opcode order and the packing of operands. The expected tables are written out by hand, so a
 * renumbering in the registry shows up as a mismatch. Builtins are checked in both directions,
 * name to id and id to name, while modules and opcodes are checked by position.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string_view>

#include "facts/builtins.h"
#include "ir/builtins.h"
#include "ir/instr.h"
#include "ir/module.h"

namespace qorv::ir {
namespace {

// One name and the id it must resolve to; several names may share an id, as now and timestamp
// share 25.
struct IdCase {
  std::string_view name;
  std::uint16_t id;
};

// Ids counted by hand from the registry's ranges.
constexpr IdCase kIds[] = {
    {"len", 0},           {"ends_with", 9},         {"abs", 10},
    {"ceil", 15},         {"append", 17},           {"first", 19},
    {"map", 24},          {"now", 25},              {"timestamp", 25},
    {"today", 26},        {"time_parse", 29},       {"is_internal_ip", 30},
    {"base64_encode", 36}, {"print", 37},           {"base64_decode", 305},
    {"option_some", 38},  {"is_err", 46},           {"regex_is_match", 47},
    {"regex_captures_all", 51}, {"glob_is_match", 56}, {"map_new", 57},
    {"map_keys", 62},     {"map_extend", 67},       {"trunc", 68},
    {"ln", 75},           {"log10", 77},            {"lerp", 93},
    {"int", 94},          {"shuffle", 104},         {"log_info", 105},
    {"log_trace", 108},   {"compiler_hint", 109},   {"ir", 120},
    {"tokens", 121},      {"fs_open", 122},         {"fs_tempfile", 154},
    {"path_new", 155},    {"temp_dir", 172},        {"perm_can_read", 173},
    {"drop_priv", 183},   {"stdin", 184},           {"buf_writer", 199},
    {"hex_encode", 200},  {"ascii_decode", 215},    {"json_read", 216},
    {"yaml_write_file", 227}, {"plist_write_file", 248}, {"config_load", 249},
    {"config_set", 252},  {"config_validate", 259}, {"slug", 300},
    {"sha256", 303},      {"repeat", 304},
};

// The listed names sit mostly at the edges of runs of ids, so an entry added or dropped inside a
// run shifts a later one and fails here.
TEST(BuiltinRegistry, NamesGiveTheirIds) {
  for (const auto& c : kIds) EXPECT_EQ(builtin_id(c.name), c.id) << c.name;
}

// Id 0 belongs to len, so a miss has to be nullopt and cannot be reported as zero.
TEST(BuiltinRegistry, OtherTextsGiveNoId) {
  // The entry with an explicit length of 4 keeps its trailing NUL; built from the literal alone it
  // would end at the NUL and equal len, which does have an id.
  constexpr std::string_view kNone[] = {
      "Len", "len ", "", "l", "regex_captures_all_", "push", "reverse", "str_len", "text_slug",
      "trim_start", "trim_end", "utc", "local", "from_timestamp", "weekday", "month", "year",
      "start_of_day", "end_of_day", "interval", "sum", "product", "take", "skip", "PRINT",
      std::string_view("len\0", 4),
      // One byte off a name, at its start, middle or end, short and long.
      "prinT", "pRint", "Print", "lem", "regex_captures_alk", "regex_captures_bll", "base64_decodf"};
  for (auto name : kNone) EXPECT_EQ(builtin_id(name), std::nullopt) << name;
}

// Walks past the last id, 305, up to 399 to show that unassigned ids give an empty name. Ids 0 to
// 259 without 16 and 18 make 258, ids 300 to 304 add 5, and 305 adds one more, hence 264.
TEST(BuiltinRegistry, EveryNameRoundTripsAndNoNameReachesTheHoles) {
  std::size_t names = 0;
  for (std::uint32_t id = 0; id < 400; ++id) {
    const auto name = builtin_name(static_cast<std::uint16_t>(id));
    const bool hole = id == 16 || id == 18 || (id >= 260 && id <= 299) || id > 305;
    EXPECT_EQ(name.empty(), hole) << id;
    if (name.empty()) continue;
    ++names;
    // An alias cannot break this, because the walk starts from ids: 25 gives now, never timestamp,
    // and now leads back to 25.
    EXPECT_EQ(builtin_id(name), id) << name;
  }
  // 263 ids in the ranges plus base64_decode's own; `timestamp` is the one alias.
  EXPECT_EQ(names, 264u);
  EXPECT_EQ(builtin_name(25), "now");
  EXPECT_EQ(builtin_name(37), "print");
}

struct ArityCase {
  std::uint16_t id;
  std::uint8_t arity;
};

// Arity is keyed by id alone and does not follow the name table: 16 and 18 have no name yet give 1
// and 2. A result of 0 does not mark an unknown id either, since the named 305 and the unassigned
// 999 both give it.
TEST(BuiltinArity, Table) {
  constexpr ArityCase kCases[] = {
      {0, 1},   {4, 2},   {5, 3},   {7, 2},   {16, 1},  {18, 2},  {25, 0},  {26, 0},
      {27, 2},  {37, 1},  {39, 0},  {57, 0},  {58, 3},  {62, 0},  {66, 0},  {67, 2},
      {92, 3},  {93, 3},  {99, 1},  {100, 0}, {102, 0}, {103, 1}, {127, 2}, {133, 2},
      {134, 1}, {155, 0}, {170, 0}, {182, 0}, {186, 0}, {187, 1}, {197, 0}, {219, 2},
      {223, 2}, {227, 0}, {252, 3}, {253, 2}, {254, 2}, {255, 1}, {259, 1}, {260, 0},
      {299, 0}, {300, 0}, {303, 0}, {304, 2}, {305, 0}, {999, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(facts::arity(c.id), c.arity) << c.id;
  // By name, as the compiler's examples read.
  EXPECT_EQ(facts::arity(*builtin_id("len")), 1);
  // Dereferencing the lookup requires the name to be registered; an empty optional has no id to
  // pass on.
  EXPECT_EQ(facts::arity(*builtin_id("contains")), 2);
  EXPECT_EQ(facts::arity(*builtin_id("replace")), 3);
  EXPECT_EQ(facts::arity(*builtin_id("map_put")), 3);
  EXPECT_EQ(facts::arity(*builtin_id("json_write_file")), 2);
  EXPECT_EQ(facts::arity(*builtin_id("toml_write_file")), 2);
  EXPECT_EQ(facts::arity(*builtin_id("repeat")), 2);
}

// A name's position in the array is its code, so new adapters must go at the end to keep existing
// codes. The 31 names fill codes 0 to 30, making 31 the first unknown one and 255 the largest a
// byte can hold.
TEST(ModuleName, CodesToAdapterNames) {
  constexpr std::string_view kNames[] = {
      "aws",   "azure",  "gcloud", "firewall", "edr",     "iam",  "docker", "kube",
      "linux", "github", "gitlab", "dns",      "http",    "ssl",  "ssh",    "crypto",
      "threat", "malware", "yara", "pqc",      "nginx",   "apache", "fs",   "helm",   "feed",   "ycf",
      "quiltar", "veltrix", "ostrel", "sbom",  "kavlo"};
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    EXPECT_EQ(module_name(static_cast<std::uint8_t>(i)), kNames[i]) << i;
  EXPECT_EQ(module_name(31), "unknown");
  EXPECT_EQ(module_name(255), "unknown");
}

// The cast from position to opcode needs values that run from zero without gaps. The static_assert
// stops the build when an opcode is added or removed without updating this list.
TEST(Opcodes, FixedOrderAndNames) {
  constexpr std::string_view kNames[] = {
      "Push", "Pop", "Dup", "LoadLocal", "StoreLocal", "LoadGlobal", "StoreGlobal", "Jump",
      "JumpIfFalse", "JumpIfTrue", "Call", "Return", "Halt", "Add", "Sub", "Mul", "Div", "Gt",
      "Lt", "GtEq", "LtEq", "Eq", "NotEq", "And", "Or", "Not", "Neg", "BeginDo", "EndDo",
      "KineticCheck", "DomainCall", "Alert", "Notify", "EvidenceBegin", "RecordEvidence",
      "AnchorEvidence", "Audit", "Export", "NerithCall", "IterStart", "IterNext", "IterEnd",
      "MakeObject", "MakeList", "GetField", "SetField", "Now", "HashValue", "PushChar",
      "BuiltinCall", "TryBegin", "TryEnd", "CallDefined"};
  static_assert(std::size(kNames) == kOpcodeCount);
  for (std::size_t i = 0; i < std::size(kNames); ++i)
    EXPECT_EQ(opcode_name(static_cast<Opcode>(i)), kNames[i]) << i;
}

TEST(Instr, OperandsRoundTrip) {
  // Verb and argument count are at their 16-bit and 8-bit maximums around a small module code, so
  // operands spilling into one another would change a value.
  const auto d = Instr::domain_call(65535, 22, 255);
  EXPECT_EQ(d.verb(), 65535);
  EXPECT_EQ(d.module(), 22);
  EXPECT_EQ(d.argc(), 255);
  // Mirrors a forward jump: it is created with a placeholder target and patched later, which must
  // leave the opcode alone. The new target needs more than 24 bits.
  auto j = Instr::with_target(Opcode::JumpIfFalse, 0);
  j.set_target(123456789);
  EXPECT_EQ(j.op, Opcode::JumpIfFalse);
  EXPECT_EQ(j.target(), 123456789u);
  EXPECT_EQ(Instr::push_char(U'é').character(), U'é');

  IRFunction fn("f");
  const StackVal vals[] = {Null{}, true, std::int64_t{-7200}, -0.5, std::string("a\"b")};
  // The pushed instruction is read back through the same function, because text lives in that
  // function's texts. Of the five values only the string adds an entry there.
  for (const auto& v : vals) EXPECT_EQ(fn.literal(fn.push(v)), v);
  EXPECT_EQ(fn.texts.size(), 1u);
}

}  // namespace
}  // namespace qorv::ir
