// Dependency changes made in the manifest text: the entry's own bytes
// change, every other byte stays.
#include <gtest/gtest.h>

#include "config/templates.h"
#include "pkg/manifest_edit.h"

namespace qorv::pkg {
namespace {

// Edits dependency entries in manifest text and compares the whole result, so a lost comment,
// blank line or line ending shows as a difference. set_dependency adds an entry or replaces its
// value, and drop_dependency takes it out; both are given text and return the new text or an
// error, so the tests need no files. The rows go through several ways TOML can write an entry: a
// line under a header, an inline table, a dotted key and a sub-table.
TEST(ManifestEdit, SetDependency) {
  struct Case {
    const char* before;
    const char* name;
    const char* after;
  } cases[] = {
      {"", "a", "[dependencies]\na = \"*\"\n"},
      {"[project]\nname = \"x\"", "a", "[project]\nname = \"x\"\n\n[dependencies]\na = \"*\"\n"},
      {"[project]\r\nname = \"x\"\r\n", "a", "[project]\r\nname = \"x\"\r\n\r\n[dependencies]\r\na = \"*\"\r\n"},
      // Added after the table's last own line, its comment kept.
      {"[dependencies]\na = \"1\" -- pinned\n\n[evidence]\n", "b",
       "[dependencies]\na = \"1\" -- pinned\nb = \"*\"\n\n[evidence]\n"},
      {"[dependencies] # deps\n-- none yet\n[safety]\n", "a", "[dependencies] # deps\na = \"*\"\n-- none yet\n[safety]\n"},
      {"[dependencies]\n", "team/rules", "[dependencies]\n\"team/rules\" = \"*\"\n"},
      // An existing entry: only its value changes, whatever it was.
      {"[dependencies]\nfoo = { version = \"2\", optional = true } # x\nbar = \"1\"\n", "foo",
       "[dependencies]\nfoo = \"*\" # x\nbar = \"1\"\n"},
      {"dependencies = { a = \"1\" }\n", "b", "dependencies = { a = \"1\", b = \"*\" }\n"},
      {"dependencies = {}\n", "b", "dependencies = { b = \"*\" }\n"},
      {"dependencies = { b = \"1\" }\n", "b", "dependencies = { b = \"*\" }\n"},
      {"dependencies.x = \"1\"\n[project]\nname = \"n\"\n", "a",
       "dependencies.x = \"1\"\ndependencies.a = \"*\"\n[project]\nname = \"n\"\n"},
      // Only sub-tables so far: the table's own header follows them.
      {"[dependencies.x]\nversion = \"1\"\n", "a", "[dependencies.x]\nversion = \"1\"\n\n[dependencies]\na = \"*\"\n"},
      // A table form gives way to the plain entry.
      {"[dependencies]\na = \"1\"\n\n[dependencies.foo]\nversion = \"2\"\n\n[safety]\n", "foo",
       "[dependencies]\na = \"1\"\nfoo = \"*\"\n\n[safety]\n"},
      {"[dependencies]\nfoo.version = \"2\"\nb = \"1\"\n", "foo", "[dependencies]\nb = \"1\"\nfoo = \"*\"\n"},
  };
  for (const auto& c : cases) {
    auto r = set_dependency(c.before, c.name, "*");
    // Ends the test at the first row that gives an error, since *r would have no value; a mere
    // difference in text lets the later rows run.
    ASSERT_TRUE(r) << c.before << "\n" << r.error();
    EXPECT_EQ(*r, c.after) << c.before;
  }
}

TEST(ManifestEdit, TheInitManifestKeepsEveryLine) {
  const std::string tmpl(config::get_template_content("qorv").value());
  const std::string added = tmpl + "\n[dependencies]\nsigma = \"*\"\n";
  EXPECT_EQ(set_dependency(tmpl, "sigma", "*").value(), added);
  // Not a full way back: the entry goes, but the blank line and the [dependencies] header that
  // set_dependency added stay.
  EXPECT_EQ(drop_dependency(added, "sigma").value(), tmpl + "\n[dependencies]\n");
}

TEST(ManifestEdit, DropDependency) {
  struct Case {
    const char* before;
    const char* name;
    // Equal to before when the name is not listed or there is no dependencies table: that is a
    // success, not an error. In an inline table one comma goes with the entry, so dropping b from
    // a, b and c leaves a and c with a single comma, and dropping the sole entry leaves {}.
    const char* after;
  } cases[] = {
      {"[dependencies]\na = \"1\" -- pinned\nb = \"*\"\n\n[evidence]\n", "a", "[dependencies]\nb = \"*\"\n\n[evidence]\n"},
      {"[dependencies]\na = \"1\"\n", "zz", "[dependencies]\na = \"1\"\n"},
      {"[project]\nname = \"x\"\n", "a", "[project]\nname = \"x\"\n"},
      {"dependencies = { a = \"1\", b = \"2\", c = \"3\" }\n", "a", "dependencies = { b = \"2\", c = \"3\" }\n"},
      {"dependencies = { a = \"1\", b = \"2\", c = \"3\" }\n", "b", "dependencies = { a = \"1\", c = \"3\" }\n"},
      {"dependencies = { a = \"1\", b = \"2\", c = \"3\" }\n", "c", "dependencies = { a = \"1\", b = \"2\" }\n"},
      {"dependencies = { a = \"1\" }\n", "a", "dependencies = {}\n"},
      {"[dependencies]\na = \"1\"\n\n[dependencies.foo] -- c\nversion = \"2\"\noptional = true\n\n[safety]\n", "foo",
       "[dependencies]\na = \"1\"\n\n[safety]\n"},
      {"[dependencies]\nfoo.version = \"1\"\nfoo.optional = true\nb = \"2\"\n", "foo", "[dependencies]\nb = \"2\"\n"},
      {"dependencies.foo = \"1\"\n[project]\nname = \"n\"\n", "foo", "[project]\nname = \"n\"\n"},
  };
  for (const auto& c : cases) {
    auto r = drop_dependency(c.before, c.name);
    ASSERT_TRUE(r) << c.before << "\n" << r.error();
    EXPECT_EQ(*r, c.after) << c.before;
  }
}

TEST(ManifestEdit, FormsThatCannotChangeInPlaceAreRefused) {
  // The nested [dependencies.foo.extra] makes the difference: a [dependencies.foo] table with no
  // table below it is taken out without complaint in DropDependency.
  const char* text = "[dependencies.foo]\nversion = \"1\"\n\n[dependencies.foo.extra]\nx = 1\n";
  const std::string error = "the entry foo under dependencies has a form that cannot be changed in place";
  EXPECT_EQ(drop_dependency(text, "foo").error(), error);
  EXPECT_EQ(set_dependency(text, "foo", "*").error(), error);
}

}  // namespace
}  // namespace qorv::pkg
