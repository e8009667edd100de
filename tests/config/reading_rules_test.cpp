// The reading rules shared by every record, shown on the manifest records:
// snippets -> values, or -> "line:column key.path: message".
#include <gtest/gtest.h>

#include "config/records.h"
#include "test_util.h"

namespace qorv::config {
namespace {

using testing::brief;
using testing::brief_error;
using L = EnforcementLevel;

// Pairs a settings text with the record it must read to. The braces of `want` stand for
// kinetic_enforcement, taint_tracking and max_blast_radius in that order, so "taint_tracking =
// 'off'\nmax_blast_radius = 5" gives {Strict, Off, 5}. A field the text leaves out is expected as
// Strict, Strict or 0.
struct SafetyCase {
  const char* text;
  SafetyConfig want;
};

class SafetyValues : public ::testing::TestWithParam<SafetyCase> {};

TEST_P(SafetyValues, Read) {
  auto r = read_record_text<SafetyConfig>(GetParam().text);
  // Must be an ASSERT: the next line dereferences the result, which holds a record only on
  // success. The rendered error is streamed only when the check fails, so error() is not called on
  // a good result.
  ASSERT_TRUE(r.has_value()) << GetParam().text << "\n" << r.error().render();
  EXPECT_EQ(*r, GetParam().want) << GetParam().text;
}

// Keys match by exact case, so `Kinetic_Enforcement = 5` counts as unknown and its integer raises
// no type error. A level is written either as a string or as a table with one entry, whose key is
// the level and whose value is an empty table or empty array. The largest radius tested is 2^63 -
// 1, the top of TOML's signed 64-bit integers, although the field is read as u64.
INSTANTIATE_TEST_SUITE_P(
    ReadingRules, SafetyValues,
    ::testing::Values(
        SafetyCase{"", {L::Strict, L::Strict, 0}},
        // Unknown keys are skipped unread, whatever they hold.
        SafetyCase{"unknown = [1, {a = 2}, 'x']\nx.y.z = 1979-05-27\n[other]\nq = -1\n", {L::Strict, L::Strict, 0}},
        SafetyCase{"Kinetic_Enforcement = 5\nMAX_BLAST_RADIUS = 'x'", {L::Strict, L::Strict, 0}},
        SafetyCase{"kinetic_enforcement = \"warn\"", {L::Warn, L::Strict, 0}},
        SafetyCase{"taint_tracking = 'off'\nmax_blast_radius = 5", {L::Strict, L::Off, 5}},
        SafetyCase{"kinetic_enforcement = { off = {} }", {L::Off, L::Strict, 0}},
        SafetyCase{"kinetic_enforcement = { warn = [] }", {L::Warn, L::Strict, 0}},
        SafetyCase{"[kinetic_enforcement]\nwarn = {}", {L::Warn, L::Strict, 0}},
        SafetyCase{"[kinetic_enforcement.off]", {L::Off, L::Strict, 0}},
        SafetyCase{"max_blast_radius = 9223372036854775807", {L::Strict, L::Strict, 9223372036854775807ull}},
        SafetyCase{"max_blast_radius = 0x10", {L::Strict, L::Strict, 16}}));

struct ErrorCase {
  const char* text;
  const char* want;  // "line:column key.path: message"
};

// Shared by the two instantiations below; their prefixes must differ, because the prefix and suite
// name together form the test name.
class SafetyErrors : public ::testing::TestWithParam<ErrorCase> {};

// brief_error returns "ok" when the text reads, so a text that is wrongly accepted fails here as a
// plain mismatch with `want`.
TEST_P(SafetyErrors, Read) { EXPECT_EQ(brief_error<SafetyConfig>(GetParam().text), GetParam().want); }

// Columns count from 1: `kinetic_enforcement = ` takes 22 characters, so its value starts at 23.
// The position narrows to the part at fault: a wrong name in a table points at that key (`loud` at
// 20), a wrong payload at the payload (31), and a wrong number of entries at the whole table. A
// header table is placed at its opening bracket, 1:1. The key path stops at the field and does not
// include the level's name.
INSTANTIATE_TEST_SUITE_P(
    EnforcementLevels, SafetyErrors,
    ::testing::Values(
        ErrorCase{"kinetic_enforcement = \"Warn\"",
                  "1:23 kinetic_enforcement: unknown variant `Warn`, expected one of `strict`, `warn`, `off`"},
        ErrorCase{"kinetic_enforcement = \"WARN\"",
                  "1:23 kinetic_enforcement: unknown variant `WARN`, expected one of `strict`, `warn`, `off`"},
        ErrorCase{"taint_tracking = { loud = {} }",
                  "1:20 taint_tracking: unknown variant `loud`, expected one of `strict`, `warn`, `off`"},
        ErrorCase{"kinetic_enforcement = {}", "1:23 kinetic_enforcement: wanted exactly 1 element, found 0 elements"},
        ErrorCase{"kinetic_enforcement = { off = {}, warn = {} }",
                  "1:23 kinetic_enforcement: wanted exactly 1 element, more than 1 element"},
        ErrorCase{"[kinetic_enforcement]\n", "1:1 kinetic_enforcement: wanted exactly 1 element, found 0 elements"},
        ErrorCase{"kinetic_enforcement = { off = 1 }", "1:31 kinetic_enforcement: expected table, found integer"},
        ErrorCase{"kinetic_enforcement = { off = 'x' }", "1:31 kinetic_enforcement: expected table, found string"},
        ErrorCase{"kinetic_enforcement = { off = 1.5 }", "1:31 kinetic_enforcement: expected table, found float"},
        ErrorCase{"kinetic_enforcement = { off = false }", "1:31 kinetic_enforcement: expected table, found boolean"},
        ErrorCase{"kinetic_enforcement = { off = 1979-05-27 }",
                  "1:31 kinetic_enforcement: expected table, found datetime"},
        ErrorCase{"kinetic_enforcement = { off = { a = 1 } }", "1:31 kinetic_enforcement: expected empty table"},
        ErrorCase{"kinetic_enforcement = { off = [1] }", "1:31 kinetic_enforcement: expected empty array"},
        // The implied table `off` has no position: the level's own key is used.
        ErrorCase{"[kinetic_enforcement.off.x]", "1:2 kinetic_enforcement: expected empty table"},
        ErrorCase{"kinetic_enforcement = 1", "1:23 kinetic_enforcement: wanted string or table"},
        ErrorCase{"kinetic_enforcement = ['warn']", "1:23 kinetic_enforcement: wanted string or table"},
        ErrorCase{"kinetic_enforcement = 1979-05-27", "1:23 kinetic_enforcement: wanted string or table"},
        ErrorCase{"[[kinetic_enforcement]]", "1:1 kinetic_enforcement: wanted string or table"},
        // The first failure ends reading.
        ErrorCase{"kinetic_enforcement = 'x'\ntaint_tracking = 'y'",
                  "1:23 kinetic_enforcement: unknown variant `x`, expected one of `strict`, `warn`, `off`"}));

// "invalid value" is for an integer outside the range, "invalid type" for any other kind, so even
// the whole number 1.0 is refused. Floats are quoted from the parsed number and not as written:
// 3e0 becomes `3.0`, 1e20 is spelled out in full with `.0` added, and nan becomes `NaN`.
INSTANTIATE_TEST_SUITE_P(
    Unsigned, SafetyErrors,
    ::testing::Values(ErrorCase{"max_blast_radius = -1", "1:20 max_blast_radius: invalid value: integer `-1`, expected u64"},
                      ErrorCase{"max_blast_radius = 1.0",
                                "1:20 max_blast_radius: invalid type: floating point `1.0`, expected u64"},
                      ErrorCase{"max_blast_radius = 3e0",
                                "1:20 max_blast_radius: invalid type: floating point `3.0`, expected u64"},
                      ErrorCase{"max_blast_radius = 1e20",
                                "1:20 max_blast_radius: invalid type: floating point `100000000000000000000.0`, expected u64"},
                      ErrorCase{"max_blast_radius = 0.000001",
                                "1:20 max_blast_radius: invalid type: floating point `0.000001`, expected u64"},
                      ErrorCase{"max_blast_radius = -inf",
                                "1:20 max_blast_radius: invalid type: floating point `-inf`, expected u64"},
                      ErrorCase{"max_blast_radius = nan",
                                "1:20 max_blast_radius: invalid type: floating point `NaN`, expected u64"},
                      ErrorCase{"max_blast_radius = \"10\"",
                                "1:20 max_blast_radius: invalid type: string \"10\", expected u64"},
                      ErrorCase{"max_blast_radius = true",
                                "1:20 max_blast_radius: invalid type: boolean `true`, expected u64"},
                      ErrorCase{"max_blast_radius = [10]", "1:20 max_blast_radius: invalid type: sequence, expected u64"},
                      ErrorCase{"max_blast_radius = {}", "1:20 max_blast_radius: invalid type: map, expected u64"}));

// Two layers of escapes meet here. The TOML string decodes to a"b\c, a tab, d and a line feed; the
// message must escape these again, which keeps the quoted value on one line.
TEST(ReadingRules, StringWordingEscapesQuotesBackslashesAndControls) {
  EXPECT_EQ(brief_error<IntegrationFlags>("firewall = \"a\\\"b\\\\c\\td\\n\""),
            "1:12 firewall: invalid type: string \"a\\\"b\\\\c\\td\\n\", expected a boolean");
  // A string that spells a boolean is not converted; only the kind of the value counts.
  EXPECT_EQ(brief_error<IntegrationFlags>("firewall = \"true\""),
            "1:12 firewall: invalid type: string \"true\", expected a boolean");
}

// Calls read_u32 on bare values with no record around them. 4294967295 is 2^32 - 1, the largest
// value that fits; one more must be refused and not wrap round to 0.
TEST(ReadingRules, UnsignedThirtyTwoBitBounds) {
  auto doc = parse_toml("a = 4294967295\nb = 4294967296\nc = -1\nd = 'x'\n");
  ASSERT_TRUE(doc.has_value());
  EXPECT_EQ(read_u32(*doc->find("a")).value(), 4294967295u);
  EXPECT_EQ(read_u32(*doc->find("b")).error().message, "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read_u32(*doc->find("c")).error().message, "invalid value: integer `-1`, expected u32");
  EXPECT_EQ(read_u32(*doc->find("d")).error().message, "invalid type: string \"x\", expected u32");
}

TEST(ReadingRules, ErrorWithoutSourceRendersMessageAndKeyPath) {
  auto doc = parse_toml("[safety]\nkinetic_enforcement = 'Strict'\n");
  ASSERT_TRUE(doc.has_value());
  // Only the parsed value is passed in, not the text, so render() has no source from which to work
  // out a line and column. The key path starts at that value, which is why `safety` is missing
  // from the expected output.
  auto r = read_record<SafetyConfig>(*doc->find("safety"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(),
            "unknown variant `Strict`, expected one of `strict`, `warn`, `off`\nin `kinetic_enforcement`\n");
  // With an empty key path the "in ..." line is dropped as well, leaving the message alone.
  SettingsReadError bare{"missing field `name`", std::nullopt, {}, std::nullopt};
  EXPECT_EQ(bare.render(), "missing field `name`\n");
}

TEST(ReadingRules, DuplicateFieldIsCaughtBeforeItsValue) {
  // Unreachable from TOML text (the reader refuses the repeated key), so the
  // entries are built by hand.
  TomlEntry entries[] = {{"max_blast_radius", {0, 1}, {}}, {"max_blast_radius", {2, 3}, {}}};
  // Integer is a kind max_blast_radius accepts, so the first entry gives no type error that could
  // hide the duplicate.
  entries[0].value.kind = TomlKind::Integer;
  entries[1].value.kind = TomlKind::Integer;  // would fail if it were read
  SafetyConfig out;
  auto r = read_record_keyed(entries, record_type<SafetyConfig>(), &out);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "duplicate field `max_blast_radius`");
  // The error carries neither position nor key path at this level, even though both entries have
  // key ranges.
  EXPECT_FALSE(r.error().position.has_value());
  EXPECT_TRUE(r.error().key_path.empty());
}

// The parser refuses the text before any field is read, so the message is the parser's own and the
// key path is empty. That leaves nothing between the space after "2:1" and the colon.
TEST(ReadingRules, RepeatedKeyNeverReachesARecord) {
  EXPECT_EQ(brief_error<SafetyConfig>("max_blast_radius = 1\nmax_blast_radius = 2"),
            "2:1 : duplicate key `max_blast_radius` in document root");
}

}  // namespace
}  // namespace qorv::config
