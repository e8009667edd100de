// JSON, TOML, comma-separated lines and configuration objects.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "io_call.h"

namespace qorv::vm::stdlib::io_testing {
namespace {

namespace fsys = std::filesystem;

// Calls the JSON, TOML, CSV and configuration builtins by name through a Call and compares the
// returned Value, or the lines they print, with what is expected. Bad input is not an exception
// here: readers give null or an empty list, and file writers give false. Text conversions come
// first, then the DataFiles fixture repeats them on real files in a temporary directory, and the
// configuration tests build on both formats. A Call gathers printed lines until they are cleared,
// so tests that check lines depend on what ran before on the same object. obj builds the expected
// objects from key and value pairs.
Value obj(std::initializer_list<std::pair<const char*, Value>> entries) {
  Object o;
  for (const auto& [k, v] : entries) o.set(k, v);
  return Value(std::move(o));
}

TEST(JsonBuiltins, ReadMapsDocumentsToValues) {
  Call call;
  EXPECT_EQ(call("json_read", {Value(R"({"a": [1, true]})")}),
            obj({{"a", Value::list({Value(1.0), Value(true)})}}));
  EXPECT_EQ(call("json_read", {Value("7")}), Value(7.0));
  EXPECT_EQ(call("json_read", {Value(" null ")}), Value());
  EXPECT_EQ(call("json_read", {Value(R"("\u00e9")")}), Value("\u00e9"));
  // The largest unsigned 64-bit integer has no exact double. The text and the literal both round
  // to 2 to the power 64, so they compare equal.
  EXPECT_EQ(call("json_read", {Value("18446744073709551615")}), Value(18446744073709551615.0));
  EXPECT_EQ(call("json_read", {Value(R"({"k":1,"k":2})")}), obj({{"k", Value(2.0)}}));
  // Members in any order, repeated ones (the last wins), nested containers
  // between them, and an object past the flat size.
  EXPECT_EQ(call("json_read", {Value(R"({"b":1,"a":{"y":[2,{"k":3}],"x":4},"c":5,"a":{"z":6},"b":7})")}),
            obj({{"a", obj({{"z", Value(6.0)}})}, {"b", Value(7.0)}, {"c", Value(5.0)}}));
  std::string big = "{";
  Object want;
  // Writes 100 members under 90 keys. Counting down, "9" is first written with 99 and again with
  // 9, and the later one must win in the reader just as it does in want.
  for (int i = 99; i >= 0; --i) {
    big += (i == 99 ? "\"" : ",\"") + std::to_string(i % 90) + "\":" + std::to_string(i);
    want.set(std::to_string(i % 90), Value(static_cast<double>(i)));
  }
  EXPECT_EQ(call("json_read", {Value(big + "}")}), Value(std::move(want)));
  EXPECT_EQ(call("json_read", {Value(R"([[],{},[{}],[1,[2,[3]]]])")}),
            Value::list({Value::list({}), Value(Object()), Value::list({Value(Object())}),
                         Value::list({Value(1.0), Value::list({Value(2.0), Value::list({Value(3.0)})})})}));
  for (const char* bad : {"not json", "", "{", "[1] x", "{'a':1}", "\"\xff\""})
    EXPECT_EQ(call("json_read", {Value(bad)}), Value()) << bad;
  // A raw NUL anywhere is never JSON: it must not end the document early.
  using namespace std::string_literals;
  // The inputs are std::string with the s suffix so that the NUL and what follows reach the
  // reader. The message prints the length because the text itself would be hard to tell apart.
  for (const std::string& bad : {"[1]\0"s, "[1]\0garbage"s, "\0[1]"s, "[1,\0 2]"s, "\"a\0b\""s, "7\0"s})
    EXPECT_EQ(call("json_read", {Value(bad)}), Value()) << bad.size();
}

TEST(JsonBuiltins, WriteIsCompactInKeyOrder) {
  Call call;
  Value doc = call("json_read", {Value(R"( { "b" : 1 , "a" : [ true , null ] } )")});
  // The object was read with "b" first but is written with "a" first, without spaces, and the
  // integer 1 comes out as 1.0 because numbers are held as doubles.
  EXPECT_EQ(call("json_write", {doc}), Value(R"({"a":[true,null],"b":1.0})"));
  // Durations and addresses have no JSON form and become null. NaN and infinity, which JSON can't
  // express either, become a bare 0, unlike a real zero, which is written 0.0.
  EXPECT_EQ(call("json_write", {Value(Duration{1, 0})}), Value("null"));
  EXPECT_EQ(call("json_write", {Value::ip("10.0.0.1")}), Value("null"));
  EXPECT_EQ(call("json_write", {Value(std::nan(""))}), Value("0"));
  EXPECT_EQ(call("json_write", {Value(-HUGE_VAL)}), Value("0"));
  EXPECT_EQ(call("json_write"), Value("null"));
  EXPECT_EQ(call("json_write", {Value("q\"\n")}), Value(R"("q\"\n")"));
  EXPECT_EQ(call("json_write", {Value(2.5)}), Value("2.5"));
  EXPECT_EQ(call("config_save", {Value::list({})}), Value("[]"));
}

// Numbers keep the form playbooks have always written: shortest digits,
// ".0" on whole numbers, plain from 1e-4 up to below 1e15, otherwise an
// exponent with its sign and at least two digits.
TEST(JsonBuiltins, NumbersAreWrittenInTheirOneForm) {
  // The rows around the limits matter most: 999999999999999.9 is still plain while 1e15 gets an
  // exponent, and 1e-4 is plain while 1e-5 is not. 9007199254740993 ends in 992 because the double
  // nearest to it is the even neighbour.
  const struct {
    double in;
    const char* out;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {0.1 + 0.2, "0.30000000000000004"},
      {4132.8375000000005, "4132.837500000001"},  // the shortest digits, as generated Rust writes them
      {123456789012345.0, "123456789012345.0"},
      {1e14, "100000000000000.0"},
      {999999999999999.9, "999999999999999.9"},
      {1e15, "1e+15"},
      {1234567890123456.0, "1.234567890123456e+15"},
      {9007199254740993.0, "9.007199254740992e+15"},
      {1e20, "1e+20"},
      {-1.5e300, "-1.5e+300"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {1e-4, "0.0001"},
      {1.25e-4, "0.000125"},
      {1e-5, "1e-05"},
      {-1e-7, "-1e-07"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
      {HUGE_VAL, "0"},
      {std::nan(""), "0"},
  };
  Call call;
  for (const auto& c : cases) EXPECT_EQ(txt(call("json_write", {Value(c.in)})), c.out) << c.out;
}

// Texts and keys: quotes, backslashes and control bytes escaped (short
// forms where JSON has them, else \u00xx), the rest as it is, and each
// ill-formed UTF-8 piece one U+FFFD.
TEST(JsonBuiltins, TextsAreEscapedAndMadeUtf8) {
  const std::string r = "\xEF\xBF\xBD";
  // The replacement counts follow the rule of one mark per ill-formed piece. ED can't be followed
  // by A0, so ED A0 80 breaks into three pieces and gives three marks. E2 82 is the valid start of
  // a longer sequence that was cut off, so it gives one.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text", "\"plain text\""},
      {"q\"b\\s/", R"("q\"b\\s/")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x01\x1f\x7f", 3), "\"\\u0001\\u001f\x7f\""},
      {std::string("a\0b", 3), R"("a\u0000b")"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a\xFFz", "\"a" + r + "z\""},
      {"\xED\xA0\x80", "\"" + r + r + r + "\""},
      {"\xC0\xAF", "\"" + r + r + "\""},
      {"x\xE2\x82", "\"x" + r + "\""},
  };
  Call call;
  for (const auto& c : cases) {
    EXPECT_EQ(txt(call("json_write", {Value(c.in)})), c.out) << c.in;
    // The same text is now used as a key, since keys must be escaped and repaired exactly as
    // values are.
    Object o;
    o.set(c.in, Value(1.0));
    EXPECT_EQ(txt(call("json_write", {Value(std::move(o))})), "{" + c.out + ":1.0}") << c.in;
  }
}

// What the reader takes (and what it makes of it, written back) and what
// it refuses.
TEST(JsonBuiltins, ReaderTakesOnlyStrictJson) {
  const std::string r = "\xEF\xBF\xBD";
  // Size alone doesn't refuse a number: integers past 64 bits are read as doubles, and 1e-400
  // shrinks to zero with its sign kept. Only a value too large for a double is refused, so 1e400
  // fails while a zero with a huge exponent stays zero.
  const struct {
    std::string in;
    const char* out;  // json_write of what was read; nullptr: refused
  } cases[] = {
      {"-0", "0.0"},  // an integer: no sign on zero
      {"-0.0", "-0.0"},
      {"-0e5", "-0.0"},
      {"1E2", "100.0"},
      {"1.5e+3", "1500.0"},
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"123456789012345678901234567890", "1.2345678901234568e+29"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0e99999999999999999999", "0.0"},
      {"1e400", nullptr},
      {"-1e400", nullptr},
      {"0.1e400", nullptr},
      {"100000000000000000000e300", nullptr},
      {"\xEF\xBB\xBF[1]", "[1.0]"},  // a byte order mark, at the very start only
      {" \xEF\xBB\xBF[1]", nullptr},
      {"\xEF\xBB[1]", nullptr},
      {" \t\r\n[ 1 , {\"a\" : true} ]\n", "[1.0,{\"a\":true}]"},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\u00E9\/")", "\"\xC3\xA9/\""},
      {R"("\u0000")", R"("\u0000")"},
      {"\"\x7f\"", "\"\x7f\""},
      {R"("\ud83d")", nullptr},
      {R"("\ude00")", nullptr},
      {R"("\ud83d\u0041")", nullptr},
      {R"("\ud83dx")", nullptr},
      {R"("\x")", nullptr},
      {R"("\u00G0")", nullptr},
      {"\"\xC0\xAF\"", nullptr},
      {"\"\xED\xA0\x80\"", nullptr},
      {"\"\xF4\x90\x80\x80\"", nullptr},
      {"\"\xE2\x82\"", nullptr},
      {"\"\x80\"", nullptr},
      {"\"\x01\"", nullptr},
      {"\"a\tb\"", nullptr},
      {R"({"k":1,"k":2})", R"({"k":2.0})"},
      {R"({"a":{"x":1},"a":[3]})", R"({"a":[3.0]})"},
      {R"({"":null})", R"({"":null})"},
      {"[1] x", nullptr},
      {"[1],", nullptr},
      {"1 2", nullptr},
      {"[1,]", nullptr},
      {R"({"a":1,})", nullptr},
      {R"({"a" 1})", nullptr},
      {R"({a:1})", nullptr},
      {"[1 2]", nullptr},
      {"01", nullptr},
      {"1.", nullptr},
      {".5", nullptr},
      {"+1", nullptr},
      {"-", nullptr},
      {"1e", nullptr},
      {"1e+", nullptr},
      {"0x10", nullptr},
      {"NaN", nullptr},
      {"Infinity", nullptr},
      {"nul", nullptr},
      {"True", nullptr},
      {"nullx", nullptr},
      {"/*c*/1", nullptr},
      {"'a'", nullptr},
      {"", nullptr},
      {" ", nullptr},
  };
  Call call;
  for (const auto& c : cases) {
    const Value read = call("json_read", {Value(c.in)});
    // A refused text reads as null, the same Value that the document "null" gives. Accepted rows
    // must therefore never be a bare null, or the check for a non-null result below would fail.
    if (!c.out) {
      EXPECT_EQ(read, Value()) << c.in;
      continue;
    }
    EXPECT_NE(read, Value()) << c.in;
    EXPECT_EQ(txt(call("json_write", {read})), c.out) << c.in;
  }
}

// Values nested 512 deep are read (an empty list or object one level
// deeper too); anything deeper is refused.
TEST(JsonBuiltins, NestingBoundIsExact) {
  // Puts n openers before the inner text and n closers after it, so n is the number of containers
  // around inner. With n = 2, "[", "]" and "1" it gives "[[1]]".
  auto nest = [](std::size_t n, std::string_view open, std::string_view close, std::string_view inner) {
    std::string s;
    for (std::size_t k = 0; k < n; ++k) s += open;
    s += inner;
    for (std::size_t k = 0; k < n; ++k) s += close;
    return s;
  };
  Call call;
  EXPECT_NE(call("json_read", {Value(nest(512, "[", "]", "1"))}), Value());
  EXPECT_EQ(call("json_read", {Value(nest(513, "[", "]", "1"))}), Value());
  // With nothing inside, the innermost of the 513 lists is itself empty, which is the one extra
  // level allowed. At 514 even that is too deep.
  EXPECT_NE(call("json_read", {Value(nest(513, "[", "]", ""))}), Value());
  EXPECT_EQ(call("json_read", {Value(nest(514, "[", "]", ""))}), Value());
  EXPECT_NE(call("json_read", {Value(nest(512, "{\"a\":", "}", "true"))}), Value());
  EXPECT_EQ(call("json_read", {Value(nest(513, "{\"a\":", "}", "true"))}), Value());
  // Here the inner "{}" is a level of its own, so 512 wrappers make 513 levels in all. This is the
  // same limit as the 513 empty lists above, though n is one lower.
  EXPECT_NE(call("json_read", {Value(nest(512, "{\"a\":", "}", "{}"))}), Value());
  EXPECT_EQ(call("json_read", {Value(nest(513, "{\"a\":", "}", "{}"))}), Value());
}

TEST(JsonBuiltins, DeepNestingIsRefusedNotACrash) {
  Call call;
  // Far past the bound, and properly closed, so only the depth can be the reason for refusal.
  // Following all 100000 levels by recursion could exhaust the stack.
  std::string deep(100000, '[');
  deep += std::string(100000, ']');
  EXPECT_EQ(call("json_read", {Value(deep)}), Value());
  std::string ok(100, '[');
  ok += std::string(100, ']');
  EXPECT_TRUE(call("json_read", {Value(ok)}).is<List>());
}

TEST(TomlBuiltins, ReadMapsDocumentsToValues) {
  Call call;
  EXPECT_EQ(call("toml_read", {Value("[server]\nport = 8080\n")}),
            obj({{"server", obj({{"port", Value(8080.0)}})}}));
  // Dates and times have no Value type of their own and arrive as text in one form: the space
  // becomes T and the small z becomes Z. The repeated [[t]] tables gather into a list of two
  // objects.
  Value doc = call("toml_read", {Value("a = 1979-05-27 07:32:00z\nb = 1979-05-27\nc = 07:32:00.5\n"
                                       "d = 1979-05-27T07:32:00-07:00\ne = [1.5, \"x\", true]\n"
                                       "f = {g = 1}\n[[t]]\nn = 1\n[[t]]\nn = 2\n")});
  EXPECT_EQ(doc, obj({{"a", Value("1979-05-27T07:32:00Z")},
                      {"b", Value("1979-05-27")},
                      {"c", Value("07:32:00.5")},
                      {"d", Value("1979-05-27T07:32:00-07:00")},
                      {"e", Value::list({Value(1.5), Value("x"), Value(true)})},
                      {"f", obj({{"g", Value(1.0)}})},
                      {"t", Value::list({obj({{"n", Value(1.0)}}), obj({{"n", Value(2.0)}})})}}));
  EXPECT_EQ(call("toml_read", {Value("= nope")}), Value());
  EXPECT_EQ(call("toml_read", {Value("")}), obj({}));
  // Floats whose fifth character is the exponent's sign are floats, not dates.
  EXPECT_EQ(call("toml_read", {Value("a = 1.5e-7\nb = 100e-2\nc = [0.5e-3, 9.9E-1, 1_0e-2]\n")}),
            obj({{"a", Value(1.5e-7)},
                 {"b", Value(1.0)},
                 {"c", Value::list({Value(0.5e-3), Value(0.99), Value(0.1)})}}));
}

TEST(TomlBuiltins, WritingOnlyPrints) {
  Call call;
  EXPECT_EQ(call("toml_write", {obj({})}), Value(false));
  EXPECT_EQ(call("toml_write_file", {Value("x.toml"), obj({})}), Value(false));
  // Looks in the working directory, where the relative name would have landed. The false result
  // above could also follow a partial write, so the file's absence is checked separately.
  EXPECT_FALSE(fsys::exists("x.toml"));
  EXPECT_EQ(call.lines, (std::vector<std::string>{"[toml write] not implemented",
                                                  "[toml write] not implemented"}));
}

TEST(CsvBuiltins, ReadCutsLinesAndCommasWithoutQuoting) {
  Call call;
  EXPECT_EQ(call("csv_read", {Value("a,b\nc")}),
            Value::list({texts({"a", "b"}), texts({"c"})}));
  // The carriage return before the newline is dropped with it, and a newline at the end starts no
  // further row.
  EXPECT_EQ(call("csv_read", {Value("a\r\n")}), Value::list({texts({"a"})}));
  EXPECT_EQ(call("csv_read", {Value("x,\"y,z\"")}), Value::list({texts({"x", "\"y", "z\""})}));
  // An empty cell is kept, also after a final comma. The blank line is a row with one empty cell,
  // whereas the empty text below has no rows at all.
  EXPECT_EQ(call("csv_read", {Value("a,,b\na,\n\n")}),
            Value::list({texts({"a", "", "b"}), texts({"a", ""}), texts({""})}));
  EXPECT_EQ(call("csv_read", {Value("")}), texts({}));
}

TEST(CsvBuiltins, WriteJoinsDisplayTexts) {
  Call call;
  Value rows = Value::list({Value::list({Value(1.0), Value(2.0)}), Value::list({Value(3.0)})});
  EXPECT_EQ(call("csv_write", {rows}), Value("1,2\n3"));
  // The comma inside the first cell is written without quotes, so csv_read would find three cells
  // where there were two. Writing and reading only mirror each other for cells without commas or
  // line breaks.
  EXPECT_EQ(call("csv_write", {Value::list({texts({"a,b", "c"})})}), Value("a,b,c"));
  // A row that isn't a list adds no text. After another row it still leaves the newline between
  // them, but ahead of the first text, as in the next check, it leaves nothing.
  EXPECT_EQ(call("csv_write", {Value::list({texts({"a"}), Value(5.0)})}), Value("a\n"));
  EXPECT_EQ(call("csv_write", {Value::list({Value(5.0), texts({"a"})})}), Value("a"));
  EXPECT_EQ(call("csv_write", {Value::list({Value::list({Value(), Value(true), obj({})})})}),
            Value("null,true,<object>"));
  EXPECT_EQ(call("csv_write", {Value("a,b")}), Value(""));
}

class DataFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place, so it needs a writable string that ends in
    // them. Each test gets a fresh directory and can't see files left by another.
    std::string tmpl = (fsys::temp_directory_path() / "qorv_b15_df_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fsys::remove_all(dir_); }
  Value p(const std::string& name) const { return Value(dir_ + "/" + name); }
  // Reads the bytes without going through a builtin, so a fault shared by writer and reader can't
  // hide. A file that can't be opened also gives "", so the writer's result has to be checked too.
  std::string raw(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
  Call call;
};

TEST_F(DataFiles, JsonFileRoundTrip) {
  Value doc = obj({{"z", Value(1.0)}, {"a", texts({"x"})}});
  EXPECT_EQ(call("json_write_file", {p("d.json"), doc}), Value(true));
  EXPECT_EQ(raw("d.json"), R"({"a":["x"],"z":1.0})");
  EXPECT_EQ(call("json_read_file", {p("d.json")}), doc);
  EXPECT_EQ(call("config_file", {p("d.json")}), doc);
  EXPECT_EQ(call("json_write_file", {p("n.json")}), Value(true));
  EXPECT_EQ(raw("n.json"), "null");
  EXPECT_EQ(call("json_read_file", {p("missing.json")}), Value());
  {
    std::ofstream f(dir_ + "/nul.json", std::ios::binary);
    // The length is given because the literal would otherwise end at the NUL: 3 bytes for "[1]",
    // the NUL, and 7 for "garbage" make 11. The enclosing block closes the stream, so the bytes
    // are on file before the reads below.
    f << std::string("[1]\0garbage", 11);
  }
  EXPECT_EQ(call("json_read_file", {p("nul.json")}), Value());
  EXPECT_EQ(call("config_file", {p("nul.json")}), Value());
  // The directory "no" doesn't exist. The writer reports false and isn't expected to create it.
  EXPECT_EQ(call("json_write_file", {p("no/dir.json"), doc}), Value(false));
}

TEST_F(DataFiles, TomlFileAndConfigFileBySuffix) {
  // The temporary stream closes at the end of the statement, which flushes the file before a
  // builtin opens it.
  std::ofstream(dir_ + "/s.toml") << "name = \"q\"\n";
  std::ofstream(dir_ + "/bad.toml") << "name = \n";
  EXPECT_EQ(call("toml_read_file", {p("s.toml")}), obj({{"name", Value("q")}}));
  EXPECT_EQ(call("config_file", {p("s.toml")}), obj({{"name", Value("q")}}));
  EXPECT_EQ(call("toml_read_file", {p("bad.toml")}), Value());
  EXPECT_EQ(call("toml_read_file", {p("missing.toml")}), Value());
  std::ofstream(dir_ + "/settings.JSON") << "{}";
  // The content is valid JSON, so null can only come from the suffix: it is matched with its case,
  // and ".JSON" is not ".json".
  EXPECT_EQ(call("config_file", {p("settings.JSON")}), Value());
  EXPECT_EQ(call("config_file", {p("settings.yaml")}), Value());
}

TEST_F(DataFiles, CsvFilesWriteReadAppend) {
  Value rows = Value::list({texts({"a", "b"}), texts({"c"})});
  EXPECT_EQ(call("csv_write_file", {p("r.csv"), rows}), Value(true));
  EXPECT_EQ(raw("r.csv"), "a,b\nc");
  EXPECT_EQ(call("csv_append_file", {p("r.csv"), Value::list({texts({"d"})})}), Value(true));
  // Appending adds no newline of its own. The file ended in "c", so the new row "d" joins it as
  // "cd", and a caller who wants a separate row must supply the break.
  EXPECT_EQ(raw("r.csv"), "a,b\ncd");
  EXPECT_EQ(call("csv_read_file", {p("r.csv")}), Value::list({texts({"a", "b"}), texts({"cd"})}));
  EXPECT_EQ(call("csv_append_file", {p("new.csv"), rows}), Value(true));
  EXPECT_EQ(raw("new.csv"), "a,b\nc");
  EXPECT_EQ(call("csv_write_file", {p("empty.csv")}), Value(true));
  EXPECT_EQ(raw("empty.csv"), "");
  // A missing file gives an empty list here, where the JSON and TOML file readers give null.
  EXPECT_EQ(call("csv_read_file", {p("missing.csv")}), texts({}));
  EXPECT_EQ(call("csv_append_file", {p("no/dir.csv"), rows}), Value(false));
}

TEST(FormatStubs, PrintTheirLineAndGiveNull) {
  Call call;
  const std::pair<const char*, const char*> stubs[] = {
      {"yaml_read", "[yaml] not implemented"},         {"yaml_write_file", "[yaml] not implemented"},
      {"xml_read", "[xml] not implemented"},           {"xml_write_file", "[xml] not implemented"},
      {"ini_read", "[ini] not implemented"},           {"ini_write_file", "[ini] not implemented"},
      {"msgpack_encode", "[binary codec] not implemented"},
      {"bincode_decode", "[binary codec] not implemented"},
      {"plist_read", "[plist] not implemented"},       {"plist_write_file", "[plist] not implemented"},
  };
  for (auto [name, line] : stubs) {
    // Lines add up across calls on one Call, so they are cleared for each stub to compare just its
    // own output.
    call.lines.clear();
    EXPECT_EQ(call(name, {Value("x")}), Value()) << name;
    EXPECT_EQ(call.lines, std::vector<std::string>{line}) << name;
  }
}

TEST(ConfigBuiltins, LoadPrefersJsonThenToml) {
  Call call;
  EXPECT_EQ(call("config_load", {Value("1")}), Value(1.0));  // JSON and TOML-looking text
  // Not valid JSON, so the text is tried as TOML and becomes an object. Text that is neither, as
  // in the next check, gives null.
  EXPECT_EQ(call("config_load", {Value("a = 1")}), obj({{"a", Value(1.0)}}));
  EXPECT_EQ(call("config_load", {Value("{{")}), Value());
  // A NUL is refused by JSON, and the text is no TOML either.
  using namespace std::string_literals;
  for (const std::string& bad : {"[1]\0garbage"s, "{\"a\": 1}\0"s, "a = 1\0"s, "a = 1 # \0\n"s})
    EXPECT_EQ(call("config_load", {Value(bad)}), Value()) << bad.size();
}

TEST(ConfigBuiltins, GetSetHasMergeClear) {
  Call call;
  // The odd keys test how key arguments become text: the number 5.0 finds "5", not "5.0", and a
  // missing key argument finds the empty key.
  Value cfg = obj({{"port", Value(80.0)}, {"5", Value("five")}, {"", Value("empty")}});
  EXPECT_EQ(call("config_get", {cfg, Value("port")}), Value(80.0));
  EXPECT_EQ(call("config_get", {cfg, Value(5.0)}), Value("five"));
  EXPECT_EQ(call("config_get", {cfg}), Value("empty"));
  EXPECT_EQ(call("config_get", {cfg, Value("nope")}), Value());
  EXPECT_EQ(call("config_get", {Value("x"), Value("port")}), Value());
  EXPECT_EQ(call("config_has", {cfg, Value("port")}), Value(true));
  EXPECT_EQ(call("config_has", {cfg, Value("null")}), Value(false));

  Value base = obj({{"a", Value(1.0)}});
  Value set = call("config_set", {base, Value("b"), Value(2.0)});
  EXPECT_EQ(set, obj({{"a", Value(1.0)}, {"b", Value(2.0)}}));
  // The caller's object is unchanged: config_set returns a new object, and only the result holds
  // "b".
  EXPECT_EQ(base, obj({{"a", Value(1.0)}}));
  // Without a value argument the key is still set, to null, replacing the 1. In the next check a
  // base that isn't an object is dropped and a fresh object is started.
  EXPECT_EQ(call("config_set", {base, Value("a")}), obj({{"a", Value()}}));
  EXPECT_EQ(call("config_set", {Value(3.0), Value("k"), Value(1.0)}), obj({{"k", Value(1.0)}}));

  Value nested = obj({{"n", obj({{"x", Value(1.0)}, {"y", Value(2.0)}})}, {"keep", Value(true)}});
  Value other = obj({{"n", obj({{"x", Value(9.0)}})}});
  // The merge works on top-level keys only. "n" is replaced as a whole, so its "y" is gone, while
  // "keep" stays because the other side doesn't name it.
  EXPECT_EQ(call("config_merge", {nested, other}),
            obj({{"n", obj({{"x", Value(9.0)}})}, {"keep", Value(true)}}));
  EXPECT_EQ(call("config_merge", {nested, Value("x")}), nested);
  EXPECT_EQ(call("config_clear", {nested}), obj({}));
  EXPECT_EQ(call("config_validate", {Value("anything")}), Value(true));
  EXPECT_EQ(call("config_watch", {Value("c.toml")}), Value("watch:ok"));
  // One Call served the whole test, so a single line also shows that get, set, has, merge, clear
  // and validate print nothing.
  EXPECT_EQ(call.lines, std::vector<std::string>{"[config watch] c.toml"});
}

TEST(ConfigBuiltins, EnvTakesPrefixedVariablesLowerCased) {
  // These change the environment of the whole test process, so they carry a prefix of their own
  // and are removed at the end, before later tests could see them.
  setenv("QB15_PORT", "80", 1);
  setenv("QB15_Mode", "x", 1);
  setenv("QB15_\u00C9T\u00C9", "y", 1);
  Call call;
  // The prefix is cut off and the rest lower-cased, so QB15_PORT becomes "port". The accented name
  // shows that lower-casing goes beyond ASCII. Values stay text, so 80 is not turned into a
  // number.
  EXPECT_EQ(call("config_env", {Value("QB15_")}),
            obj({{"port", Value("80")}, {"mode", Value("x")}, {"\u00e9t\u00e9", Value("y")}}));
  // Without a prefix all variables are taken and nothing is cut, so the same variable now appears
  // under its full name in lower case.
  Value all = call("config_env");
  ASSERT_TRUE(all.is<Object>());
  EXPECT_EQ(*all.get_if<Object>()->find("qb15_port"), Value("80"));
  unsetenv("QB15_PORT");
  unsetenv("QB15_Mode");
  unsetenv("QB15_\u00C9T\u00C9");
}

}  // namespace
}  // namespace qorv::vm::stdlib::io_testing
