/*
 * Checks the text that DebugWriter and its helper functions produce for floats, quoted text,
 * characters and nested structures. The float and string tests call the free functions directly,
 * while the layout tests drive a writer through matched open and close calls and then read what it
 * has gathered. The constructor's flag picks the layout: false gives a single line, true an
 * indented tree with a trailing comma after each item. The same calls go through both layouts, so
 * the expected texts differ only in spacing and commas.
 */
#include "support/debug_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qorv::support {
namespace {

struct FloatCase {
  double value;
  const char* text;
};

TEST(FormatFloat, ShortestRoundTripWithFraction) {
  // The form changes at both ends of the range: 0.0001 and 9999999999999998.0 are written out in
  // digits, while 0.00001 and 1e16 take an exponent, and 1e16 then gets no added ".0".
  const FloatCase cases[] = {
      {5.0, "5.0"},         {0.5, "0.5"},     {3.0, "3.0"},
      {-2.25, "-2.25"},     {0.0, "0.0"},     {-0.0, "-0.0"},
      {1e16, "1e16"},       {1.5e16, "1.5e16"}, {9999999999999998.0, "9999999999999998.0"},
      {0.00001, "1e-5"},    {0.0001, "0.0001"}, {1.25e-7, "1.25e-7"},
      {0.1, "0.1"},         {123456.789, "123456.789"}, {1e300, "1e300"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) {
    // Starting from a non-empty string shows that append_float adds at the end and keeps what is
    // already there.
    std::string out = "x=";
    append_float(out, c.value);
    EXPECT_EQ(out, std::string("x=") + c.text);
  }
}

TEST(Quoted, TextAndCharacterEscapes) {
  EXPECT_EQ(quoted_text("a\"b\nc"), "\"a\\\"b\\nc\"");
  EXPECT_EQ(quoted_text("it's"), "\"it's\"");
  EXPECT_EQ(quoted_text("\\\r\t"), "\"\\\\\\r\\t\"");
  // The length is passed explicitly because a view made from the bare literal would end at the NUL
  // and be empty.
  EXPECT_EQ(quoted_text(std::string_view("\0", 1)), "\"\\0\"");
  EXPECT_EQ(quoted_text("\x01"), "\"\\u{1}\"");
  EXPECT_EQ(quoted_text("\xC2\xA0"), "\"\\u{a0}\"");          // no-break space
  EXPECT_EQ(quoted_text("\xE2\x9A\xA1"), "\"\xE2\x9A\xA1\"");  // emoji stays
  EXPECT_EQ(quoted_text("\xE2\x9A\xA1\xEF\xB8\x8F"), "\"\xE2\x9A\xA1\\u{fe0f}\"");
  EXPECT_EQ(quoted_text("\xC3\xA9"), "\"\xC3\xA9\"");          // é
  EXPECT_EQ(quoted_text("e\xCC\x81"), "\"e\\u{301}\"");        // combining acute
  EXPECT_EQ(quoted_text("\xE2\x80\xA8"), "\"\\u{2028}\"");     // line separator
  EXPECT_EQ(quoted_text("\xEF\xBB\xBF"), "\"\\u{feff}\"");     // BOM is a format char
  // Characters as a tree dump writes them.
  const auto quoted_char = [](char32_t c) {
    DebugWriter w(false);
    w.character(c);
    return w.take();
  };
  EXPECT_EQ(quoted_char(U'#'), "'#'");
  // Only the delimiter in use is escaped: the single quote here, but not the double quote below.
  EXPECT_EQ(quoted_char(U'\''), "'\\''");
  EXPECT_EQ(quoted_char(U'"'), "'\"'");
  EXPECT_EQ(quoted_char(0xA0), "'\\u{a0}'");
}

void write_sample(DebugWriter& w) {
  w.open_record("Expr");
  w.field("kind");
  w.open_tuple("Identifier");
  w.text("x");
  w.close_tuple();
  w.field("span");
  w.open_record("Span");
  w.field("start");
  w.unsigned_integer(0);
  w.field("end");
  w.unsigned_integer(1);
  w.close_record();
  w.field("items");
  // With nothing between open and close, the list must stay "[]" in the pretty form too, with no
  // line break inside.
  w.open_list();
  w.close_list();
  w.field("opt");
  w.none();
  w.close_record();
}

TEST(DebugWriter, PlainForm) {
  DebugWriter w(false);
  write_sample(w);
  EXPECT_EQ(w.str(), "Expr { kind: Identifier(\"x\"), span: Span { start: 0, end: 1 }, items: [], opt: None }");
}

TEST(DebugWriter, PrettyForm) {
  DebugWriter w(true);
  write_sample(w);
  EXPECT_EQ(w.str(),
            "Expr {\n"
            "    kind: Identifier(\n"
            "        \"x\",\n"
            "    ),\n"
            "    span: Span {\n"
            "        start: 0,\n"
            "        end: 1,\n"
            "    },\n"
            "    items: [],\n"
            "    opt: None,\n"
            "}");
}

TEST(DebugWriter, ListsAndPairs) {
  DebugWriter plain(false), pretty(true);
  for (DebugWriter* w : {&plain, &pretty}) {
    w->open_list();
    w->open_pair();
    w->text("k");
    w->floating(3);
    w->close_pair();
    w->boolean(true);
    w->close_list();
  }
  EXPECT_EQ(plain.str(), "[(\"k\", 3.0), true]");
  EXPECT_EQ(pretty.str(), "[\n    (\n        \"k\",\n        3.0,\n    ),\n    true,\n]");
}

}  // namespace
}  // namespace qorv::support
