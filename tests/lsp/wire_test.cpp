// Message bodies: a document's text is read where it lies in the body, and
// must come out exactly as the project's JSON reader reads it, refusals
// included; replies are JSON whatever their strings hold.
#include <gtest/gtest.h>

#include <string>

#include "lsp/wire.h"
#include "support/json.h"

namespace qorv::lsp {
namespace {

using support::JsonValue;

// The text member of a body read with read_body, or why it failed.
std::string text_of(std::string body) {
  auto v = read_body(body);
  if (!v) return "refused";
  const JsonValue* t = support::find_member(*v, "text");
  const auto* s = t ? std::get_if<std::string>(&t->v) : nullptr;
  return s ? *s : "no text";
}

// The same through the project's reader, which keeps every string apart.
std::string reference_text_of(const std::string& body) {
  support::JsonReader r(body);
  JsonValue v;
  if (!r.read_value(v) || !r.finish()) return "refused";
  const JsonValue* t = support::find_member(v, "text");
  const auto* s = t ? std::get_if<std::string>(&t->v) : nullptr;
  return s ? *s : "no text";
}

TEST(Wire, LargeStringsReadInPlaceAsTheReaderReadsThem) {
  const std::string pad(5000, 'a');  // past the size read in place
  const char* cases[] = {
      R"(plain)",
      R"(line\nbreak\ttab\"quote\\slash\/solidus\b\f\r)",
      R"(\u00e9\u20AC\ud83d\udee1\uFE0F and \u0000 nul)",
      "raw \xF0\x9F\x9B\xA1\xEF\xB8\x8F \xC3\xA9",
      R"(ends in a backslash pair \\)",
      // Refused, each for its own reason.
      R"(lone low \udc00)",
      R"(lone high \ud83d then text)",
      R"(high then not low \ud83d\u0041)",
      R"(bad escape \x)",
      R"(short hex \u12)",
      "control \x01 byte",
      "invalid \xC3\x28 UTF-8",
      "overlong \xC0\xAF",
  };
  for (const char* c : cases) {
    for (const std::string& inner : {pad + c, std::string(c) + pad}) {
      const std::string body = R"({"a":[1,{"b":null}],"text":")" + inner + R"(","z":true})";
      EXPECT_EQ(text_of(body), reference_text_of(body)) << c;
    }
  }
  // Cut short inside the text.
  EXPECT_EQ(text_of(R"({"text":")" + pad), "refused");
  EXPECT_EQ(text_of(R"({"text":")" + pad + R"(\)"), "refused");
  // Whatever follows the text is still read strictly.
  EXPECT_EQ(text_of(R"({"text":")" + pad + R"(", "z":})"), "refused");
}

TEST(Wire, TheLastOfRepeatedKeysWinsAndOtherLargeStringsAreKept) {
  const std::string a(6000, 'a'), b(7000, 'b');
  EXPECT_EQ(text_of(R"({"text":")" + a + R"(","text":")" + b + R"("})"), b);
  EXPECT_EQ(text_of(R"({"text":")" + a + R"(","text":"small"})"), "small");
  EXPECT_EQ(text_of(R"({"text":"small","text":")" + b + R"("})"), b);
  // Two changes: the first large string is read in place, the second apart.
  std::string body = R"({"changes":[{"text":")" + a + R"("},{"text":")" + b + R"("}]})";
  auto v = read_body(body);
  ASSERT_TRUE(v);
  const auto& list = std::get<support::JsonArray>(support::find_member(*v, "changes")->v);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(std::get<std::string>(support::find_member(list[0], "text")->v), a);
  EXPECT_EQ(std::get<std::string>(support::find_member(list[1], "text")->v), b);
}

TEST(Wire, WriterEscapesAndReplacesWhatIsNotUtf8) {
  std::string out;
  TextOut sink(out);
  JsonWriter w(sink);
  w.object().key("s").text("a\"b\\c\n\x01 \xC3\xA9 \xFF end");
  w.key("n").number(std::int64_t{-3}).key("u").number(std::uint64_t{18446744073709551615u});
  w.key("l").array().null().boolean(false).object().end().end().end();
  w.finish();
  EXPECT_EQ(out, "{\"s\":\"a\\\"b\\\\c\\n\\u0001 \xC3\xA9 \xEF\xBF\xBD end\",\"n\":-3,"
                 "\"u\":18446744073709551615,\"l\":[null,false,{}]}");
}

}  // namespace
}  // namespace qorv::lsp
