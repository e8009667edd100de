// Manifest text -> record, or the exact error text users see.
#include <gtest/gtest.h>

#include "config/templates.h"
#include "pkg/manifest.h"

namespace qorv::pkg {
namespace {

// Reads a manifest that is expected to parse. A failure is recorded with the text and its error,
// and a default record is handed back, so the caller's next checks still run without touching an
// empty result.
ProjectConfig read_ok(std::string_view text) {
  auto r = read_manifest(text);
  EXPECT_TRUE(r) << text << "\n" << (r ? "" : r.error());
  return r ? *r : ProjectConfig{};
}

// The individual checks give readable failures; the comparison with a fresh ProjectConfig at the
// end also covers the fields not named here.
TEST(ManifestRead, EmptyTextIsTheDefaultRecord) {
  const ProjectConfig c = read_ok("");
  EXPECT_EQ(c.project.name, "");
  EXPECT_EQ(c.project.version, "");
  EXPECT_TRUE(c.dependencies.empty());
  EXPECT_FALSE(c.evidence.chain_enabled);
  // False means the optional is unset. A limit of 0 is a different state: it is a stored value, as
  // the next test shows.
  EXPECT_FALSE(c.safety.max_targets);
  EXPECT_EQ(c, ProjectConfig{});
}

// Defaults depend on whether the table exists at all: a project table without a version gets
// "0.1.0", while a manifest with no project table keeps the empty version of the default record.
TEST(ManifestRead, DefaultsOfMissingKeys) {
  ProjectConfig c = read_ok("[project]\nname = \"x\"\n");
  // The braces follow the member order name, version, description, authors, license, entry; the
  // write tests fill the record in the same order.
  EXPECT_EQ(c.project, (ProjectMeta{"x", "0.1.0", "", {}, "", ""}));

  // Without a project table the version stays empty.
  c = read_ok("[evidence]\nchain_enabled = true\n\n[safety]\nmax_targets = 0\n");
  EXPECT_EQ(c.project.version, "");
  EXPECT_TRUE(c.evidence.chain_enabled);
  // An explicit 0 has to arrive as a value. If the reader treated 0 as unset, the optional would
  // be empty and this comparison would fail.
  EXPECT_EQ(c.safety.max_targets, 0u);

  // A dotted key creates the project table implicitly, so the version default applies just as it
  // does under a [project] header.
  c = read_ok("project.name = \"dotted\"\n");
  EXPECT_EQ(c.project.name, "dotted");
  EXPECT_EQ(c.project.version, "0.1.0");
}

// A section may also be written as an array, whose elements fill the fields in declaration order.
// For safety that is require_intent, max_targets, dry_run_default, so [true, 5, true] sets a limit
// of 5.
TEST(ManifestRead, RecordsByPosition) {
  EXPECT_EQ(read_ok("safety = [true, 5, true]\n").safety, (SafetyConfig{true, 5, true}));
  // A short array leaves the remaining fields at their defaults: no limit and false.
  EXPECT_EQ(read_ok("safety = [true]\n").safety, (SafetyConfig{true, std::nullopt, false}));
  // Elements past the third are ignored whatever their type, here a string and a 9.
  EXPECT_EQ(read_ok("safety = [false, 1, false, \"more\", 9]\n").safety, (SafetyConfig{false, 1, false}));
  // One element is enough because only the name is required. An empty array lacks even that and is
  // rejected in the Errors test.
  EXPECT_EQ(read_ok("project = [\"p\"]\n").project, (ProjectMeta{"p", "0.1.0", "", {}, "", ""}));
  EXPECT_EQ(read_ok("project = [\"p\", \"2\", \"d\", [\"a\", \"b\"], \"MIT\", \"e.qorv\"]\n").project,
            (ProjectMeta{"p", "2", "d", {"a", "b"}, "MIT", "e.qorv"}));
}

// A string value becomes the Plain form; an inline table and a [dependencies.mid] section both
// become the Table form. The key `extra` inside such a table is ignored.
TEST(ManifestRead, DependencyForms) {
  const ProjectConfig c = read_ok(
      "[dependencies]\nzeta = \"^1\"\nalpha = { version = \"2\" }\n\n[dependencies.mid]\nversion = \"3\"\n"
      "optional = true\nextra = 1\n");
  // Stops the test on a wrong count, since the iterator below is dereferenced three times without
  // a check against end().
  ASSERT_EQ(c.dependencies.size(), 3u);
  // Entries come in key order, not in text order: zeta is written first and visited last.
  auto it = c.dependencies.begin();
  EXPECT_EQ(it->first, "alpha");
  // The inline table gives no `optional`, which reads as false.
  EXPECT_EQ(it->second, (DependencySpec{DependencySpec::Table{"2", false}}));
  ++it;
  EXPECT_EQ(it->first, "mid");
  EXPECT_EQ(it->second, (DependencySpec{DependencySpec::Table{"3", true}}));
  ++it;
  EXPECT_EQ(it->first, "zeta");
  EXPECT_EQ(it->second, (DependencySpec{DependencySpec::Plain{"^1"}}));
}

// Unknown tables and unknown keys are passed over whatever they hold: nested values, `author`
// beside the real `authors`, or a number.
TEST(ManifestRead, UnknownKeysAreSkipped) {
  const ProjectConfig c = read_ok(
      "[extra]\nx = [1, {a = 2}]\n\n[project]\nname = \"n\"\nauthor = \"z\"\nqorv_version = 3\n\n"
      "[integrations]\nfirewall = true\nedr = false\n");
  EXPECT_EQ(c.project.name, "n");
  // Only the `enabled` list fills this field. Flags such as firewall = true are unknown keys of
  // the table, so they switch nothing on.
  EXPECT_TRUE(c.integrations.enabled.empty());
}

// The language's comments read as the run pipeline's loader reads them.
TEST(ManifestRead, CommentsOfTheLanguage) {
  // A comment may take a whole line or follow a table header or a value. Two dashes inside a
  // quoted string stay part of it, so the name keeps its full "a--b".
  EXPECT_EQ(read_ok("-- about\n[project] -- the table\nname = \"a--b\" -- not the name\n").project.name, "a--b");

  const auto tmpl = config::get_template_content("qorv");
  ASSERT_TRUE(tmpl);
  // Ties the built-in template to the reader: a change to the template that the reader rejects, or
  // that alters these fields, fails here.
  const ProjectConfig c = read_ok(*tmpl);
  EXPECT_EQ(c.project.name, "my-soc-playbooks");
  EXPECT_EQ(c.project.version, "1.0.0");
  EXPECT_EQ(c.project.description, "Security automation playbooks");
  EXPECT_TRUE(c.integrations.enabled.empty());
  EXPECT_FALSE(c.safety.max_targets);
}

// Each message holds the position, the source line, a caret line and the reason, and ends in a
// newline. A wrong value is marked at the value: in `max_targets = -3` the value starts at column
// 15 and gets two carets. A missing field is marked at the table header, or at the first part of a
// dotted key. A dependency that fits neither form gets one general message spanning the whole
// value or header, whatever the detail that failed.
TEST(ManifestRead, Errors) {
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"[project]\nversion = \"1.0\"\n",
       "TOML parse error at line 1, column 1\n  |\n1 | [project]\n  | ^^^^^^^^^\nmissing field `name`\n"},
      {"project.version = \"1\"\n",
       "TOML parse error at line 1, column 1\n  |\n1 | project.version = \"1\"\n  | ^^^^^^^\nmissing field `name`\n"},
      {"project = []\n",
       "TOML parse error at line 1, column 11\n  |\n1 | project = []\n  |           ^^\n"
       "invalid length 0, expected struct ProjectMeta with 6 elements\n"},
      {"project = \"x\"\n",
       "TOML parse error at line 1, column 11\n  |\n1 | project = \"x\"\n  |           ^^^\n"
       "invalid type: string \"x\", expected struct ProjectMeta\n"},
      {"evidence = 4\n",
       "TOML parse error at line 1, column 12\n  |\n1 | evidence = 4\n  |            ^\n"
       "invalid type: integer `4`, expected struct EvidenceConfig\n"},
      {"integrations = true\n",
       "TOML parse error at line 1, column 16\n  |\n1 | integrations = true\n  |                ^^^^\n"
       "invalid type: boolean `true`, expected struct IntegrationsConfig\n"},
      {"safety = 1.5\n",
       "TOML parse error at line 1, column 10\n  |\n1 | safety = 1.5\n  |          ^^^\n"
       "invalid type: floating point `1.5`, expected struct SafetyConfig\n"},
      {"[safety]\nmax_targets = -3\n",
       "TOML parse error at line 2, column 15\n  |\n2 | max_targets = -3\n  |               ^^\n"
       "invalid value: integer `-3`, expected u64\n"},
      {"[safety]\nmax_targets = \"9\"\n",
       "TOML parse error at line 2, column 15\n  |\n2 | max_targets = \"9\"\n  |               ^^^\n"
       "invalid type: string \"9\", expected u64\n"},
      {"[safety]\nrequire_intent = \"yes\"\n",
       "TOML parse error at line 2, column 18\n  |\n2 | require_intent = \"yes\"\n  |                  ^^^^^\n"
       "invalid type: string \"yes\", expected a boolean\n"},
      {"[project]\nname = 5\n",
       "TOML parse error at line 2, column 8\n  |\n2 | name = 5\n  |        ^\n"
       "invalid type: integer `5`, expected a string\n"},
      {"[evidence]\nformats = \"json\"\n",
       "TOML parse error at line 2, column 11\n  |\n2 | formats = \"json\"\n  |           ^^^^^^\n"
       "invalid type: string \"json\", expected a sequence\n"},
      // Columns count characters; carets count bytes of the offending value.
      {"[project]\nname = \"n\"\nauthors = [\"\u00e9\", 2]\n",
       "TOML parse error at line 3, column 17\n  |\n3 | authors = [\"\u00e9\", 2]\n  |                 ^\n"
       "invalid type: integer `2`, expected a string\n"},
      {"dependencies = [\"a\"]\n",
       "TOML parse error at line 1, column 16\n  |\n1 | dependencies = [\"a\"]\n  |                ^^^^^\n"
       "invalid type: sequence, expected a map\n"},
      {"[dependencies]\nbad = 3\n",
       "TOML parse error at line 2, column 7\n  |\n2 | bad = 3\n  |       ^\n"
       "data did not match any variant of untagged enum DependencySpec\n"},
      {"[dependencies]\nlist = [\"1\"]\n",
       "TOML parse error at line 2, column 8\n  |\n2 | list = [\"1\"]\n  |        ^^^^^\n"
       "data did not match any variant of untagged enum DependencySpec\n"},
      {"[dependencies.x]\noptional = true\n",
       "TOML parse error at line 1, column 1\n  |\n1 | [dependencies.x]\n  | ^^^^^^^^^^^^^^^^\n"
       "data did not match any variant of untagged enum DependencySpec\n"},
      {"[dependencies]\nx = { version = \"1\", optional = \"no\" }\n",
       "TOML parse error at line 2, column 5\n  |\n2 | x = { version = \"1\", optional = \"no\" }\n"
       "  |     ^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n"
       "data did not match any variant of untagged enum DependencySpec\n"},
      // Not TOML at all: the reader's own message, positioned in the text
      // as written, comment lines counted.
      {"-- a comment\n[project\n",
       "TOML parse error at line 2, column 9\n  |\n2 | [project\n  |         ^\nexpected `]` after table name\n"},
      {"[project]\nname = \"a\"\nname = \"b\"\n",
       "TOML parse error at line 3, column 1\n  |\n3 | name = \"b\"\n  | ^^^^\n"
       "duplicate key `name` in table `project`\n"},
  };
  for (const auto& c : cases) {
    auto r = read_manifest(c.text);
    // Leaves the test at the first text that is accepted, before error() is read from a successful
    // result; the cases after it are then not run.
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error(), c.error) << c.text;
  }
}

}  // namespace
}  // namespace qorv::pkg
