// The one-pass reading of settings texts with their `--` comments against
// stripping them first and reading the rest as plain TOML.
#include <gtest/gtest.h>

#include <string>

#include "../../fuzz/settings_comments/same_reading.h"
#include "config/full_config.h"
#include "config/templates.h"

namespace qorv::config {
namespace {

const char* const kSameReading[] = {
    "",
    "-- only a comment",
    "-- c\n\n-- d\n",
    "a = 1",
    "a = 1\n",
    // Comments in every place a line can hold one.
    "-- head\n  -- indented\na = 1 -- tail\n\n[t] -- t\nb = 'x' --y\n-- end",
    "a = 1--2\nb = [1, -- one\n  2, -- two\n]\nc = { x = 1 } -- c\n",
    "a = [\n-- dropped inside an array\n1]\n",
    // "--" and "#" inside strings, "#" before "--" and after.
    "url = \"http://x--y\" -- p\nq = 'a--b'--c\n\"k--ey\" = \"a\\\"--b\"\n",
    "a = 1 # it's -- not ours\nb = 2 -- ours # not TOML's\n",
    "a = \"x#y\" -- c\nb = 'x#--'\n",
    // Multi-line strings opening and closing mid-line, with comment-like lines.
    "s = \"\"\"\n-- kept\nx -- y   \n\"\"\" -- gone\nt = 1\n",
    "s = '''a\n--b'''--c\nt = '''x''' -- d\n",
    "s = \"\"\"a\"\"\"\"\" -- c\nt = 1\n",
    "s = \"\"\"\\  \n  -- y \\\n  z\"\"\"\n",
    "s = \"\"\"\\\r\n-- kept\r\n\"\"\"\n",
    // CR LF, lone CR, CR CR LF, inside strings and out.
    "a = 1\r\nb = 2\r\n-- c\r\n",
    "s = \"\"\"x\r\ny\r\r\n\"\"\"\r\n",
    "s = '''x\r\ny\r\n'''\n",
    "a = 1\rb = 2\n",
    "a = 1\r\r\n",
    "a = 'x'\r",
    // Unicode white space at line ends and starts.
    "x = 'a'\u3000\u00a0\n\u00a0-- dropped\n\u3000[t]\n",
    "x = 1\u0085-- c\ny = 2\u2028\n",
    "a = 1\u2003 \x80 \u3000\n",
    "a = 1 \x0b\x0c\t\n",
    "\u00a0a = 1\n",
    // "--" inside bare keys, numbers and dates ends them as the cut does.
    "a-b--c = 1\n",
    "a--b = 1\n",
    "a = 1_000--2\nb = -1--1\nc = 1e--5\n",
    "d = 1979-05-27--x\nt = 1979-05-27 07:32:00--x\nu = 07:32:00-- y\n",
    "d = 1979-05-27T07:32:00-07:00 -- off\n",
    // Errors on dropped and cut lines, and at the line end a cut leaves.
    "-- c\n-- d\na = \n",
    "a = 1 -- c\n[t\n",
    "a = { x = 1 -- c\n}\n",
    "a = 1\nb = \"open -- \nc = 2\n",
    "a = 'open\n",
    "s = \"\"\"never closed -- x\n-- y\n",
    "s = '''never closed\r\n",
    "a = 1\na = 2 -- again\n",
    "-- c\n[t]\n-- d\n[t]\n",
    "a = 1 -- c\n-- d\nb = [1,, 2]\n",
    "a = \"\\q\" -- bad escape\n",
    "a = 1 'x -- y\n",
    "a = 1 x -- y\n",
    "k = \"\\u00e9\\U0001F600\" -- ok\n",
    "-- c\n\x01 = 1\n",
    "a = 1 # \x01 -- c\n",
    // Byte-order marks before and after a dropped first line.
    "\xEF\xBB\xBF-- c\na = 1\n",
    "-- c\n\xEF\xBB\xBF" "a = 1\n",
    "\xEF\xBB\xBF" "a = 1\n",
    // Invalid UTF-8 read, and only in what is dropped or cut.
    "a = '\xff'\n",
    "-- \xff\na = 1 -- \xfe\n",
    "-- \xff\n-- a = 1\n",
    "a = 1\xe3\x80 -- c\n",
    "s = \"\"\"\n\xc3\n\"\"\"\n",
    // Records: errors of reading, positioned and not.
    "[project]\nname = 5 -- num\n",
    "-- c\n[project]\n-- d\nversion = \"1\"\n",
    "[integrations]\n-- c\npalo_alto = 'yes'\n",
    "exclusions = ['10.0.0.0/8', 3] -- bad\n",
    "[safety]\nkinetic_enforcement = \"Strict\" -- c\n",
};

TEST(SettingsComments, OneReadingAgreesWithStripThenRead) {
  for (const char* text : kSameReading) EXPECT_EQ(same_reading::diff(text), "") << text;
}

TEST(SettingsComments, DepthBoundsAgree) {
  const std::string deep_arrays = "-- c\na = " + std::string(300, '[') + " -- c\n";
  const std::string deep_inline = "a = " + [] {
    std::string s;
    for (int k = 0; k < 300; ++k) s += "{ b = ";
    return s;
  }() + "1";
  std::string deep_header = "-- c\n[";
  for (int k = 0; k < 300; ++k) deep_header += "a.";
  deep_header += "b] -- c\n";
  for (const std::string& text : {deep_arrays, deep_inline, deep_header})
    EXPECT_EQ(same_reading::diff(text), "") << text.substr(0, 40);
}

TEST(SettingsComments, EveryTemplateAgrees) {
  const std::string manifest(get_template_content("qorv").value_or(""));
  EXPECT_EQ(same_reading::diff(manifest), "");
#define QORV_INTEGRATION(name, Record)                                           \
  {                                                                              \
    const std::string text(get_template_content(#name).value_or(""));            \
    EXPECT_FALSE(text.empty()) << #name;                                         \
    EXPECT_EQ(same_reading::diff(text), "") << #name;                            \
    EXPECT_EQ(same_reading::diff_record<Record>(text, strip_qor_comments(text)), "") << #name; \
  }
#include "config/integrations.def"
#undef QORV_INTEGRATION
}

// The error is counted and quoted in the text as written, comments included.
TEST(SettingsComments, ErrorsQuoteTheFileAsWritten) {
  auto r = read_settings_text<ProjectConfig>("-- banner\n-- more\n[project]\nname = 5 -- the name\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 4, column 8\n"
            "  |\n"
            "4 | name = 5 -- the name\n"
            "  |        ^\n"
            "invalid type: integer `5`, expected a string\n");
  auto doc = parse_toml("-- c\na = 1 -- c\nb = \"x\" \u00a0\n", support::TomlFlavour::Settings);
  ASSERT_TRUE(doc);
  EXPECT_EQ(doc->find("b")->text, "x");
  // Positions are those of the text as written.
  EXPECT_EQ(doc->entries[1].key_pos, (ByteRange{16, 17}));
}

}  // namespace
}  // namespace qorv::config
