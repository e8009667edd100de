// The JSON reader and writer: values read back and written compactly, and
// the refusals with their path and position.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "support/json.h"

namespace qorv::support {
namespace {

// Reads one whole value; the written form, or "error: {detail}" with the
// kind (S or D).
std::string roundtrip(std::string_view text) {
  JsonReader r(text);
  JsonValue v;
  if (!r.read_value(v) || !r.finish())
    return std::string(r.error().kind == JsonError::Kind::Syntax ? "S: " : "D: ") + r.error().detail();
  return json_text(v);
}

// A source that hands the text over a few bytes at a time, so every value
// and every refusal meets a piece boundary somewhere.
class Trickle final : public JsonSource {
 public:
  Trickle(std::string_view text, std::size_t piece) : rest_(text), piece_(piece) {}
  std::size_t read(char* to, std::size_t n) override {
    n = std::min({n, piece_, rest_.size()});
    rest_.copy(to, n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
  std::size_t piece_;
};

std::string streamed(std::string_view text, std::size_t piece) {
  Trickle source(text, piece);
  JsonReader r(source);
  JsonValue v;
  if (!r.read_value(v) || !r.finish())
    return std::string(r.error().kind == JsonError::Kind::Syntax ? "S: " : "D: ") + r.error().detail();
  return json_text(v);
}

// Strings read in place, over the body's own bytes.
struct Copy final : JsonStrings {
  void take(std::string_view text, JsonValue& out) override { out.v = std::string(text); }
};

std::string in_place(std::string_view text) {
  std::string body(text);
  Copy strings;
  JsonReader r(body, strings);
  JsonValue v;
  if (!r.read_value(v) || !r.finish()) return "refused: " + r.error().message;
  return json_text(v);
}

struct Case {
  const char* in;
  const char* out;
};

class JsonValues : public ::testing::TestWithParam<Case> {};

// Every way of feeding the reader reads alike: whole, in pieces of 1 and 3
// bytes, and in place (whose refusal positions may lie in rewritten bytes,
// so only the message is compared).
TEST_P(JsonValues, ReadAndWritten) {
  const Case& c = GetParam();
  EXPECT_EQ(roundtrip(c.in), c.out) << c.in;
  EXPECT_EQ(streamed(c.in, 1), c.out) << c.in;
  EXPECT_EQ(streamed(c.in, 3), c.out) << c.in;
  const std::string_view out = c.out;
  if (out.starts_with("S: ") || out.starts_with("D: ")) {
    const std::string got = in_place(c.in);
    ASSERT_TRUE(got.starts_with("refused: ")) << c.in << " " << got;
    EXPECT_NE(out.find(got.substr(9) + " at line "), std::string_view::npos) << c.in << " " << got;
  } else {
    EXPECT_EQ(in_place(c.in), c.out) << c.in;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, JsonValues,
    ::testing::Values(
        Case{"null", "null"}, Case{" true ", "true"}, Case{"false", "false"},
        Case{"0", "0"}, Case{"-12", "-12"},
        Case{"18446744073709551615", "18446744073709551615"},
        Case{"-9223372036854775808", "-9223372036854775808"},
        // Beyond 64-bit integers: a float.
        Case{"18446744073709551616", "1.8446744073709552e19"},
        Case{"-9223372036854775809", "-9.223372036854776e18"},
        Case{"-0", "-0.0"}, Case{"1.5", "1.5"}, Case{"1e2", "100.0"}, Case{"2.5E-3", "0.0025"},
        Case{"1e-400", "0.0"},
        Case{"[1, [2, {}], []]", "[1,[2,{}],[]]"},
        // Keys in byte order at every level; a repeated key keeps its last value.
        Case{R"({"b":1,"a":{"d":1,"c":2}})", R"({"a":{"c":2,"d":1},"b":1})"},
        Case{R"({"k":1,"k":2})", R"({"k":2})"},
        Case{R"({"b":0,"B":0,"é":0,"a":0})", R"({"B":0,"a":0,"b":0,"é":0})"},
        // Minimal escaping.
        Case{R"("a\"b\\c\/d")", R"("a\"b\\c/d")"},
        Case{R"("\b\f\n\r\t\u0001\u001f\u007f")", "\"\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\""},
        Case{R"("\u00e9\ud83d\ude00")", "\"\xC3\xA9\xF0\x9F\x98\x80\""},
        Case{"\"\xC3\xA9\"", "\"\xC3\xA9\""},
        // Refusals.
        Case{"", "S: EOF while parsing a value at line 1 column 0"},
        Case{"[1,]", "S: trailing comma at line 1 column 4"},
        Case{"[1 2]", "S: expected `,` or `]` at line 1 column 4"},
        Case{R"({"a" 1})", "S: a: expected `:` at line 1 column 6"},
        Case{R"({"a":1,})", "S: trailing comma at line 1 column 8"},
        Case{R"({1:2})", "S: key must be a string at line 1 column 2"},
        Case{R"({"a":[1,tru]})", "S: a[1]: expected ident at line 1 column 12"},
        Case{"[1]x", "S: trailing characters at line 1 column 4"},
        Case{"01", "S: invalid number at line 1 column 2"},
        Case{"1.", "S: EOF while parsing a value at line 1 column 2"},
        Case{"1e999", "S: number out of range at line 1 column 5"},
        // Large for all its leading zero: the exponent decides.
        Case{"0.1e400", "S: number out of range at line 1 column 7"},
        Case{"-0.00012e999", "S: number out of range at line 1 column 12"},
        Case{"1000e-400", "0.0"},
        Case{"\"abc", "S: EOF while parsing a string at line 1 column 4"},
        Case{"\"a\nb\"", "S: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        Case{R"("\x")", "S: invalid escape at line 1 column 3"},
        Case{R"("\udc00")", "S: lone leading surrogate in hex escape at line 1 column 7"},
        Case{"\"\xFF\"", "S: invalid unicode code point at line 1 column 2"},
        Case{"{\n  \"a\": [\n    1,\n    x\n  ]\n}", "S: a[1]: expected value at line 4 column 5"},
        // Columns count characters, not bytes.
        Case{"[\"\xC3\xA9\xC3\xA9\", x]", "S: [1]: expected value at line 1 column 8"}));

TEST(JsonDepth, ArraysAndObjectsNestUpToTheLimit) {
  std::string ok(127, '['), too_deep(128, '[');
  ok += std::string(127, ']');
  too_deep += std::string(128, ']');
  EXPECT_EQ(roundtrip(ok), ok);
  EXPECT_EQ(streamed(ok, 1), ok);
  EXPECT_EQ(streamed(too_deep, 7), roundtrip(too_deep));
  const std::string refused = roundtrip(too_deep);
  EXPECT_TRUE(refused.starts_with("S: [0][0]")) << refused;
  EXPECT_TRUE(refused.ends_with("recursion limit exceeded at line 1 column 128")) << refused;
  // A deep body never reaches the end of the stack: refused at the limit.
  const std::string huge(100'000, '[');
  EXPECT_NE(roundtrip(huge).find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonWriter, FloatsReadBackTheSame) {
  for (double d : {0.1, 1.0 / 3, 1e300, 5e-324, 123456789.125, -2.5e-8}) {
    std::string text;
    append_json_float(text, d);
    JsonReader r(text);
    JsonValue v;
    ASSERT_TRUE(r.read_value(v)) << text;
    ASSERT_TRUE(std::holds_alternative<double>(v.v)) << text;
    EXPECT_EQ(std::get<double>(v.v), d) << text;
  }
}

// Written as it goes, a record keeps the order its members are given in
// (unlike a tree, which sorts them), with commas only between items at
// every depth, empty containers and escaped keys included; what it writes
// reads back.
TEST(JsonWriter, RecordsKeepTheirMemberOrderAndNest) {
  std::string out;
  JsonWriter w(out);
  w.object().key("z").boolean(false).key("a\"").array().end().key("m").array();
  w.number(-3).number(std::uint64_t{18446744073709551615u}).text("t\n").null().object().end();
  w.value(JsonValue(JsonObject{{"b", 1}, {"a", 2}})).raw("[1,{}]").with([](std::string& o) { o += "\"w\""; });
  w.end().key("last").number(0).end();
  EXPECT_EQ(out, R"({"z":false,"a\"":[],"m":[-3,18446744073709551615,"t\n",null,{},{"a":2,"b":1},[1,{}],"w"],"last":0})");
  EXPECT_EQ(roundtrip(out), R"({"a\"":[],"last":0,"m":[-3,18446744073709551615,"t\n",null,{},{"a":2,"b":1},[1,{}],"w"],"z":false})");
  // A key that is not UTF-8 is repaired as a text is: the reply stays JSON.
  out.clear();
  JsonWriter(out).object().key("k\xFF").text("v\xFF").end();
  EXPECT_EQ(out, "{\"k\xEF\xBF\xBD\":\"v\xEF\xBF\xBD\"}");
}

// The playbooks' float form beside the services': where each writes plainly
// and how it writes an exponent.
TEST(JsonWriter, FloatFormsDifferOnlyInLayout) {
  const struct {
    double in;
    const char *services, *playbooks;
  } cases[] = {
      {100.0, "100.0", "100.0"},         {1e-5, "0.00001", "1e-05"},
      {1e-6, "1e-6", "1e-06"},           {1e15, "1000000000000000.0", "1e+15"},
      {1e16, "1e16", "1e+16"},           {-1.5e300, "-1.5e300", "-1.5e+300"},
      {5e-324, "5e-324", "5e-324"},      {0.0001, "0.0001", "0.0001"},
  };
  for (const auto& c : cases) {
    std::string s, p;
    append_json_float(s, c.in);
    append_json_float(p, c.in, kJsonFloatFormPlaybook);
    EXPECT_EQ(s, c.services);
    EXPECT_EQ(p, c.playbooks);
  }
}

// Built in code, an object keeps the same order and one value per key as a
// read one: the first value for a key given twice, unless set replaces it.
TEST(JsonObject, KeysStayUniqueInByteOrder) {
  JsonObject o{{"b", 1}, {"\xc3\xa9", 2}, {"Z", 3}, {"b", 4}};
  EXPECT_TRUE(o.emplace("a", 5));
  EXPECT_FALSE(o.emplace("a", 6));
  o.set("Z", "z");
  o.set("ab", nullptr);
  EXPECT_EQ(json_text(o), "{\"Z\":\"z\",\"a\":5,\"ab\":null,\"b\":1,\"\xc3\xa9\":2}");
  EXPECT_EQ(o.at("b"), JsonValue(1));
  EXPECT_EQ(o.find("c"), nullptr);
  EXPECT_THROW((void)o.at("c"), std::out_of_range);
  // Read from text, a repeated key keeps its last value.
  JsonReader r(R"({"b":1,"a":2,"b":3})");
  JsonValue v;
  ASSERT_TRUE(r.read_value(v));
  EXPECT_EQ(json_text(v), R"({"a":2,"b":3})");
}

TEST(JsonReader, FindMemberInSortedObject) {
  JsonReader r(R"({"z":1,"file_hash":"x","a":2})");
  JsonValue v;
  ASSERT_TRUE(r.read_value(v));
  const JsonValue* m = find_member(v, "file_hash");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(std::get<std::string>(m->v), "x");
  EXPECT_EQ(find_member(v, "missing"), nullptr);
  EXPECT_EQ(find_member(JsonValue{std::string("file_hash")}, "file_hash"), nullptr);
}

}  // namespace
}  // namespace qorv::support
