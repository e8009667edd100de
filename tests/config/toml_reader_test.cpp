/*
 * Tests parse_toml by itself, without records: the tree it builds, the byte ranges on keys and
 * values, and the message and range of its errors. Texts that must parse mostly go through
 * parse_ok, while error tests call parse_toml directly and inspect the failure. Ranges are turned
 * back into source text with slice, so expectations quote the input instead of counting offsets. A
 * document views the text it was parsed from, so the tests keep that text alive for as long as
 * they use the document. The last tests cover that lifetime rule, moving a document, the nesting
 * limit and a text with very many keys.
 */
#include "config/toml_reader.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qorv::config {
namespace {

// A failed parse is recorded without stopping the test, and an empty document comes back; callers
// that index into entries should assert the size first. The text must outlive the result. Because
// the parameter is a string_view, a temporary std::string would convert silently here and escape
// the compile-time check made on parse_toml itself, so pass a literal or a named string.
TomlDocument parse_ok(std::string_view text) {
  auto r = parse_toml(text);
  EXPECT_TRUE(r.has_value()) << text << "\n-> " << (r ? "" : r.error().message);
  return r ? std::move(*r) : TomlDocument{};
}

// Lists the keys of one level only, in stored order, without going into nested tables. The keys
// are copied into strings of their own.
std::vector<std::string> keys(const TomlValue& t) {
  std::vector<std::string> out;
  for (const auto& e : t.entries) out.emplace_back(e.key);
  return out;
}

// Ranges are half open: `end` is one past the last byte, so {16, 17} covers one byte and {0, 0} is
// empty. A start beyond the text makes substr throw.
std::string_view slice(std::string_view text, ByteRange r) { return text.substr(r.start, r.end - r.start); }

TEST(TomlReader, EntriesKeepDocumentOrder) {
  // [m.z] adds to the existing m without moving it, and b takes its place from [b.c] although it
  // has no header of its own.
  const auto doc = parse_ok("zz = 1\naa = 2\n[m]\n[b.c]\n[a]\n[m.z]\n");
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"zz", "aa", "m", "b", "a"}));
  // A table implied first and given its header later keeps its first place.
  const auto doc2 = parse_ok("[a.b]\n[c]\n[a]\nx = 1\n");
  EXPECT_EQ(keys(doc2), (std::vector<std::string>{"a", "c"}));
}

TEST(TomlReader, KeysAndValuesCarryByteRanges) {
  const std::string text = "name = \"x\"\n'quoted key' = [1, 2]\n[tbl]\nk = { a = true }\n";
  const auto doc = parse_ok(text);
  // The root has an empty range at the start, not one that spans the text.
  EXPECT_EQ(doc.pos, (ByteRange{0, 0}));
  ASSERT_EQ(doc.entries.size(), 3u);
  EXPECT_EQ(slice(text, doc.entries[0].key_pos), "name");
  EXPECT_EQ(slice(text, *doc.entries[0].value.pos), "\"x\"");
  EXPECT_EQ(doc.entries[1].key, "quoted key");
  // The range keeps the quotes as written, while `key` holds the name without them.
  EXPECT_EQ(slice(text, doc.entries[1].key_pos), "'quoted key'");
  EXPECT_EQ(slice(text, *doc.entries[1].value.pos), "[1, 2]");
  EXPECT_EQ(slice(text, *doc.entries[1].value.elements[1].pos), "2");
  const auto& tbl = doc.entries[2].value;
  // A table opened by a header is placed at the header alone, not its body; an inline table,
  // checked next, covers everything from brace to brace.
  EXPECT_EQ(slice(text, *tbl.pos), "[tbl]");
  EXPECT_EQ(slice(text, *tbl.entries[0].value.pos), "{ a = true }");
}

TEST(TomlReader, ImpliedTablesHaveNoPosition) {
  const std::string text = "[x.y]\na.b = 1\n";
  const auto doc = parse_ok(text);
  const auto& x = doc.entries[0];
  // No header names x itself, so its value has no range. Its key still has one, taken from the `x`
  // inside [x.y], so code that reports positions must test value.pos before using it and can fall
  // back on the key.
  EXPECT_FALSE(x.value.pos.has_value());
  EXPECT_EQ(slice(text, x.key_pos), "x");
  const auto& y = x.value.entries[0];
  EXPECT_EQ(slice(text, *y.value.pos), "[x.y]");
  EXPECT_EQ(slice(text, y.key_pos), "y");
  EXPECT_FALSE(y.value.entries[0].value.pos.has_value());  // a, made by a dotted key
}

TEST(TomlReader, ArrayOfTablesSpansFirstToLastHeader) {
  const std::string text = "[[s]]\nk = 1\n[[s]]\nk = 2\n[s.sub]\nz = 3\n";
  const auto doc = parse_ok(text);
  const auto& s = doc.entries[0].value;
  ASSERT_EQ(s.kind, TomlKind::ArrayOfTables);
  // The range runs from the first header to the end of the last one. It therefore takes in the
  // body of the first element but not that of the last.
  EXPECT_EQ(slice(text, *s.pos), "[[s]]\nk = 1\n[[s]]");
  ASSERT_EQ(s.elements.size(), 2u);
  EXPECT_EQ(slice(text, *s.elements[1].pos), "[[s]]");
  // [s.sub] belongs to the latest [[s]] element, so `sub` joins the second one.
  EXPECT_EQ(keys(s.elements[1]), (std::vector<std::string>{"k", "sub"}));
}

struct TomlErrorCase {
  const char* text;
  const char* message;
  const char* at;  // text under the error's range
};

// Runs both the duplicate-key and the syntax cases; a new group only needs an instantiation with
// its own prefix.
class TomlErrors : public ::testing::TestWithParam<TomlErrorCase> {};

TEST_P(TomlErrors, MessageAndPosition) {
  const auto& c = GetParam();
  auto r = parse_toml(c.text);
  ASSERT_FALSE(r.has_value()) << c.text;
  EXPECT_EQ(r.error().message, c.message);
  // Compares the text under the range, not its offsets. In the case that repeats x as "x", the
  // quotes show that the range lies on the second key.
  EXPECT_EQ(slice(c.text, r.error().pos), c.at);
}

// The message names the table holding the repeated key: `document root` at the top, otherwise a
// dotted path, with no index for array elements. Besides plain repeats, a key may not be reopened
// in another form: a value as a table, an inline table by a header or dotted key, a plain array by
// [[a]], or a table made by dotted keys through its own header, as in [a], b.c = 1, [a.b].
INSTANTIATE_TEST_SUITE_P(
    DuplicateKeys, TomlErrors,
    ::testing::Values(TomlErrorCase{"a = 1\na = 2\n", "duplicate key `a` in document root", "a"},
                      TomlErrorCase{"[project]\nname = 'a'\nname = 'b'\n", "duplicate key `name` in table `project`", "name"},
                      TomlErrorCase{"a=1\nb=2\nc=3\nd=4\ne=5\nf=6\ng=7\nh=8\ni=9\nb=10\n",
                                    "duplicate key `b` in document root", "b"},
                      TomlErrorCase{"[p.q]\nx = 1\n\"x\" = 2\n", "duplicate key `x` in table `p.q`", "\"x\""},
                      TomlErrorCase{"a.b = 1\na.b = 2\n", "duplicate key `b` in table `a`", "b"},
                      TomlErrorCase{"t = { x = 1, x = 2 }\n", "duplicate key `x` in table `t`", "x"},
                      TomlErrorCase{"[[s]]\nk = 1\nk = 2\n", "duplicate key `k` in table `s`", "k"},
                      TomlErrorCase{"[safety]\n[safety]\n", "duplicate key `safety` in document root", "safety"},
                      TomlErrorCase{"a = 1\n[a]\n", "duplicate key `a` in document root", "a"},
                      TomlErrorCase{"a = 1\n[a.b]\n", "duplicate key `a` in document root", "a"},
                      TomlErrorCase{"[a]\nb.c = 1\n[a.b]\n", "duplicate key `b` in table `a`", "b"},
                      TomlErrorCase{"[a.b]\n[a]\nb.c = 1\n", "duplicate key `b` in table `a`", "b"},
                      TomlErrorCase{"a = [1]\n[[a]]\n", "duplicate key `a` in document root", "a"},
                      TomlErrorCase{"[[a]]\n[a]\n", "duplicate key `a` in document root", "a"},
                      TomlErrorCase{"a = { b = 1 }\n[a.c]\n", "duplicate key `a` in document root", "a"},
                      TomlErrorCase{"a = { b = 1 }\na.c = 2\n", "duplicate key `a` in document root", "a"}));

// The range covers the smallest faulty piece: the whole token for a number, just \q for a bad
// escape, and the line feed where something is missing. The start of a value decides the wording,
// so .7 is an "invalid value" but 7. an "invalid float", and 1979-05-27e1 is judged as a date.
// Overflow such as 1e400 is an error and does not become infinity. A trailing comma in an inline
// table is refused, as TOML 1.0 requires.
INSTANTIATE_TEST_SUITE_P(
    Syntax, TomlErrors,
    ::testing::Values(TomlErrorCase{"a = \"open\n", "unterminated string", "\"open"},
                      TomlErrorCase{"a = 1 b = 2\n", "expected newline, found `b`", "b"},
                      TomlErrorCase{"a = \n", "expected a value", "\n"},
                      TomlErrorCase{"a = 012\n", "leading zeros are not allowed", "012"},
                      TomlErrorCase{"a = 9223372036854775808\n", "integer out of range", "9223372036854775808"},
                      TomlErrorCase{"a = 1__0\n", "invalid number", "1__0"},
                      TomlErrorCase{"a = \"\\q\"\n", "invalid escape sequence", "\\q"},
                      TomlErrorCase{"a = 1979-13-01\n", "invalid date-time", "1979-13-01"},
                      TomlErrorCase{"a = yes\n", "invalid value", "yes"},
                      TomlErrorCase{"a = [1 2]\n", "expected `,` or `]` in array", "2"},
                      TomlErrorCase{"a = { b = 1, }\n", "expected a key", "}"},
                      TomlErrorCase{"[a\n", "expected `]` after table name", "\n"},
                      TomlErrorCase{"a = \"\x01\"\n", "control character in string", "\x01"},
                      TomlErrorCase{"a = \"\xff\"\n", "invalid UTF-8", "\xff"},
                      // malformed floats
                      TomlErrorCase{"a = .7\n", "invalid value", ".7"},
                      TomlErrorCase{"a = 7.\n", "invalid float", "7."},
                      TomlErrorCase{"a = 3.e+20\n", "invalid float", "3.e+20"},
                      TomlErrorCase{"a = 1e\n", "invalid float", "1e"},
                      TomlErrorCase{"a = 1e-\n", "invalid float", "1e-"},
                      TomlErrorCase{"a = 1.5e_2\n", "invalid float", "1.5e_2"},
                      TomlErrorCase{"a = 1._5\n", "invalid float", "1._5"},
                      TomlErrorCase{"a = 1.5_\n", "invalid float", "1.5_"},
                      TomlErrorCase{"a = 1e2.5\n", "invalid float", "1e2.5"},
                      TomlErrorCase{"a = 01.5\n", "leading zeros are not allowed", "01.5"},
                      TomlErrorCase{"a = 1e400\n", "float out of range", "1e400"},
                      TomlErrorCase{"a = 0.5e400\n", "float out of range", "0.5e400"},
                      TomlErrorCase{"a = 1979-05-27e1\n", "invalid date-time", "1979-05-27e1"}));

struct FloatCase {
  const char* text;  // the value as written
  double want;
};

class TomlFloats : public ::testing::TestWithParam<FloatCase> {};

// Every float form of TOML 1.0 reads, whatever character stands fifth.
TEST_P(TomlFloats, Read) {
  const auto& c = GetParam();
  // Kept in a named string because the document views it while the checks below run.
  const std::string text = std::string("a = ") + c.text + "\n";
  auto r = parse_toml(text);
  ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().message;
  const TomlValue* a = r->find("a");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->kind, TomlKind::Float) << c.text;
  // NaN is unequal even to itself, so it needs its own check. Its sign is not compared, which lets
  // nan, +nan and -nan share one expected value.
  if (std::isnan(c.want)) {
    EXPECT_TRUE(std::isnan(a->floating)) << c.text;
  } else {
    EXPECT_EQ(a->floating, c.want) << c.text;
    // -0.0 == 0.0 is true, so only the sign bit can tell whether a negative zero kept its sign.
    EXPECT_EQ(std::signbit(a->floating), std::signbit(c.want)) << c.text;
  }
}

// Results are compared exactly with the compiler's own doubles, so a conversion that is off in the
// last bit fails. An exponent alone makes a float: 100e-2 is 1.0, not an integer. Underscores are
// dropped before conversion, so 1_0e-2 is 10 * 0.01 = 0.1. An exponent may have leading zeros
// (1e06), though the integer part may not. 1e-310 is below the normal range of a double but must
// survive as a subnormal.
INSTANTIATE_TEST_SUITE_P(
    Forms, TomlFloats,
    ::testing::Values(FloatCase{"1.5e-7", 1.5e-7}, FloatCase{"0.5e-3", 0.5e-3}, FloatCase{"9.9E-1", 0.99},
                      FloatCase{"100e-2", 1.0}, FloatCase{"1_0e-2", 0.1}, FloatCase{"6.626e-34", 6.626e-34},
                      FloatCase{"+1.0", 1.0}, FloatCase{"3.1415", 3.1415}, FloatCase{"-0.01", -0.01},
                      FloatCase{"5e+22", 5e22}, FloatCase{"1e06", 1e6}, FloatCase{"-2E-2", -0.02},
                      FloatCase{"1e-7", 1e-7}, FloatCase{"-1.5e-7", -1.5e-7}, FloatCase{"+1.5E+7", 1.5e7},
                      FloatCase{"224_617.445_991_228", 224617.445991228}, FloatCase{"1_000.5e-2", 10.005},
                      FloatCase{"0.0", 0.0}, FloatCase{"+0.0", 0.0}, FloatCase{"-0.0", -0.0},
                      FloatCase{"0e0", 0.0}, FloatCase{"0E-0", 0.0}, FloatCase{"1e1_0", 1e10},
                      FloatCase{"inf", HUGE_VAL}, FloatCase{"+inf", HUGE_VAL}, FloatCase{"-inf", -HUGE_VAL},
                      FloatCase{"nan", NAN}, FloatCase{"+nan", NAN}, FloatCase{"-nan", NAN},
                      // too small for a double: zero with its sign, as IEEE 754 rounds
                      FloatCase{"1e-400", 0.0}, FloatCase{"-2.5e-400", -0.0}, FloatCase{"1e-310", 1e-310}));

// These resemble the refused duplicates but are legal. A header may pass through a table made by
// dotted keys to add a new child, an implied table may get its header later, and [f.p] may return
// once a new [[f]] has started another element.
TEST(TomlReader, ValidRedefinitionsAreAccepted) {
  parse_ok("[fruit]\napple.color = 'red'\napple.taste.sweet = true\n[fruit.apple.texture]\nsmooth = true\n");
  parse_ok("[a.b.c]\n[a]\nx = 1\n[a.b]\ny = 2\n");
  parse_ok("[[f]]\n[f.p]\nx = 1\n[[f]]\n[f.p]\nx = 2\n");
}

TEST(TomlReader, Scalars) {
  const std::string text =
      "s = \"a\\tb\\u00e9\\U0001F600\\\"\"\n"
      "l = 'C:\\x'\n"
      "ml = \"\"\"\nline1\\\n   line2 \"\"\"\"\n"
      "mll = '''\nraw ''x'''''\n"
      "i = -9_223_372_036_854_775_808\n"
      "h = 0xDEAD_beef\no = 0o17\nb = 0b101\n"
      "f = -1.5e3\ng = +inf\nn = nan\nz = -0.0\n"
      "t = true\n"
      "d1 = 1979-05-27T07:32:00.5-07:00\nd2 = 1979-05-27 07:32:00Z\nd3 = 1979-05-27\nd4 = 07:32:00\n";
  const auto doc = parse_ok(text);
  EXPECT_EQ(doc.find("s")->text, "a\tb\u00e9\U0001F600\"");
  EXPECT_EQ(doc.find("l")->text, "C:\\x");
  // The line feed after the opening quotes is dropped, and the backslash at the line end swallows
  // the break and the indent, joining line1 and line2. Of the four closing quotes the first is
  // content and the last three end the string.
  EXPECT_EQ(doc.find("ml")->text, "line1line2 \"");
  // Five apostrophes follow x: two are content and three close the string.
  EXPECT_EQ(doc.find("mll")->text, "raw ''x''");
  // The magnitude 9223372036854775808 does not fit a positive int64, so the sign must be taken
  // into account before the range is checked.
  EXPECT_EQ(doc.find("i")->integer, INT64_MIN);
  EXPECT_EQ(doc.find("h")->integer, 0xDEADBEEF);
  EXPECT_EQ(doc.find("o")->integer, 15);
  EXPECT_EQ(doc.find("b")->integer, 5);
  EXPECT_EQ(doc.find("f")->floating, -1500.0);
  EXPECT_TRUE(std::isinf(doc.find("g")->floating));
  EXPECT_TRUE(std::isnan(doc.find("n")->floating));
  EXPECT_TRUE(std::signbit(doc.find("z")->floating));
  EXPECT_TRUE(doc.find("t")->boolean);
  for (const char* k : {"d1", "d2", "d3", "d4"}) EXPECT_EQ(doc.find(k)->kind, TomlKind::DateTime) << k;
  // Date-times keep their text as written, here with a space and not a T between date and time.
  EXPECT_EQ(doc.find("d2")->text, "1979-05-27 07:32:00Z");
}

// The values run up to the largest int64, which has 19 digits, with the longest run of 18 nines
// just before it. A sign on zero is accepted and lost.
TEST(TomlReader, Integers) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"0", 0},
      {"7", 7},
      {"-0", 0},
      {"+12", 12},
      {"1_000", 1000},
      {"999999999999999999", 999999999999999999},
      {"9223372036854775807", INT64_MAX},
  };
  for (const auto& [written, value] : cases) {
    const std::string text = std::string("a = ") + written + "\n";
    const auto doc = parse_ok(text);
    ASSERT_EQ(doc.entries.size(), 1u) << written;
    EXPECT_EQ(doc.entries[0].value.kind, TomlKind::Integer) << written;
    EXPECT_EQ(doc.entries[0].value.integer, value) << written;
  }
}

// A temporary text would die before the document viewing it.
template <class Text>
concept ParsedFrom = requires(Text text) { parse_toml(std::move(text)); };
// A std::string rvalue must not compile, so this mistake is caught at build time and not as a
// dangling view.
static_assert(!ParsedFrom<std::string>);
// For const std::string&, std::move yields a const rvalue, which must still be accepted. Refusing
// const std::string&& as well would break this assertion.
static_assert(ParsedFrom<std::string_view> && ParsedFrom<const std::string&>);

TEST(TomlReader, MovedDocumentKeepsItsValues) {
  const std::string text = "a = 'x'\n\"k\\u00e9\" = \"t\\tu\"\n[t]\nb = [1, \"s\", { c = '''m\nl''' }]\n";
  auto r = parse_toml(text);
  ASSERT_TRUE(r.has_value());
  std::vector<TomlDocument> docs;
  docs.push_back(std::move(*r));
  docs.emplace_back();  // moves the first document again
  const TomlDocument& doc = docs.front();
  EXPECT_EQ(keys(doc), (std::vector<std::string>{"a", "k\u00e9", "t"}));
  EXPECT_EQ(doc.find("a")->text, "x");
  // This key and value contain escapes, so their decoded bytes do not occur in `text` and cannot
  // be views of it. They must stay readable after the document has moved, as must the nested
  // values checked below.
  EXPECT_EQ(doc.find("k\u00e9")->text, "t\tu");
  const TomlValue& b = *doc.find("t")->find("b");
  ASSERT_EQ(b.elements.size(), 3u);
  EXPECT_EQ(b.elements[0].integer, 1);
  EXPECT_EQ(b.elements[1].text, "s");
  EXPECT_EQ(b.elements[2].find("c")->text, "m\nl");
}

TEST(TomlReader, DeepNestingIsRefusedWithoutExhaustingTheStack) {
  // 200 levels stay under the limit of 256, so this must still parse.
  const std::string ok = "a = " + std::string(200, '[') + std::string(200, ']') + "\n";
  parse_ok(ok);
  const std::size_t n = 100000;
  // The unclosed inputs must fail on depth before their missing brackets are noticed. Arrays,
  // inline tables, dotted keys and headers share the one limit; in the last input 201 header parts
  // and 201 key parts add up to 402 levels.
  const std::string inputs[] = {
      "a = " + std::string(n, '['),
      "a = " + std::string(n, '[') + std::string(n, ']'),
      [&] { std::string s = "a = "; for (std::size_t k = 0; k < n; ++k) s += "{b="; return s; }(),
      [&] { std::string s = "a"; for (std::size_t k = 0; k < n; ++k) s += ".a"; return s + " = 1\n"; }(),
      [&] { std::string s = "[a"; for (std::size_t k = 0; k < n; ++k) s += ".a"; return s + "]\n"; }(),
      // Within the limit one way each, too deep together.
      [&] { std::string s = "[a"; for (int k = 0; k < 200; ++k) s += ".a"; s += "]\nb"; for (int k = 0; k < 200; ++k) s += ".b"; return s + " = 1\n"; }(),
  };
  for (const auto& in : inputs) {
    auto r = parse_toml(in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "nesting deeper than 256 levels");
  }
}

// If each new key were compared with all earlier ones, 50000 keys would cost about 1.25 billion
// comparisons. No time is measured: the assertions check only the count and the last value, so a
// slower lookup shows in how long the test runs.
TEST(TomlReader, ManyKeysStayLinear) {
  std::string text;
  for (int k = 0; k < 50000; ++k) {
    const std::string n = std::to_string(k);
    text += 'k';
    text += n;
    text += " = ";
    text += n;
    text += '\n';
  }
  const auto doc = parse_ok(text);
  EXPECT_EQ(doc.entries.size(), 50000u);
  EXPECT_EQ(doc.entries.back().value.integer, 49999);
}

}  // namespace
}  // namespace qorv::config
