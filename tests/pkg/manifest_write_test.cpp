// Record -> manifest text in the fixed layout.
#include <gtest/gtest.h>

#include <limits>

#include "pkg/manifest.h"

namespace qorv::pkg {
namespace {

using Plain = DependencySpec::Plain;
using Table = DependencySpec::Table;

// Fixes the whole layout: section order, one blank line between sections, and a [dependencies]
// header that is written even when there are no entries.
TEST(ManifestWrite, NewPackage) {
  ProjectConfig c;
  c.project = {"demo", "0.1.0", "demo security package", {}, "MIT", "src/main.qorv"};
  // A list with one element stays on one line, and an empty one is written as []. With two
  // elements the writer puts each on its own line, as the next test shows.
  c.evidence = {"evidence/", true, {"json"}};
  c.safety = {true, 50, false};
  EXPECT_EQ(write_manifest(c).value(),
            "[project]\n"
            "name = \"demo\"\n"
            "version = \"0.1.0\"\n"
            "description = \"demo security package\"\n"
            "authors = []\n"
            "license = \"MIT\"\n"
            "entry = \"src/main.qorv\"\n"
            "\n"
            "[dependencies]\n"
            "\n"
            "[evidence]\n"
            "output_dir = \"evidence/\"\n"
            "chain_enabled = true\n"
            "formats = [\"json\"]\n"
            "\n"
            "[integrations]\n"
            "enabled = []\n"
            "\n"
            "[safety]\n"
            "require_intent = true\n"
            "max_targets = 50\n"
            "dry_run_default = false\n");
}

// String values stay together under [dependencies], and the table form follows under a header of
// its own. In TOML a plain entry written after [dependencies.z] would belong to that table. The
// unset max_targets has no line in the expected text.
TEST(ManifestWrite, ListsDependenciesAndQuotedKeys) {
  ProjectConfig c;
  // The description holds quotes, a backslash and a line break; each must be escaped so that the
  // value stays on one line.
  c.project = {"n", "1", "say \"hi\"\\\n", {"A", "B"}, "", ""};
  // Inserted out of order: the text is the same whatever the order.
  c.dependencies.emplace("z", DependencySpec{Table{"2", true}});
  // A slash is not allowed in a bare TOML key, so this name is written in quotes while `a` is not.
  c.dependencies.emplace("team/rules", DependencySpec{Plain{"1.0"}});
  c.dependencies.emplace("a", DependencySpec{Plain{"*"}});
  // Unlike the dependencies, this list keeps its given order: firewall before edr.
  c.integrations.enabled = {"firewall", "edr"};
  const std::string text = write_manifest(c).value();
  EXPECT_EQ(text,
            "[project]\n"
            "name = \"n\"\n"
            "version = \"1\"\n"
            "description = \"say \\\"hi\\\"\\\\\\n\"\n"
            "authors = [\n"
            "    \"A\",\n"
            "    \"B\",\n"
            "]\n"
            "license = \"\"\n"
            "entry = \"\"\n"
            "\n"
            "[dependencies]\n"
            "a = \"*\"\n"
            "\"team/rules\" = \"1.0\"\n"
            "\n"
            "[dependencies.z]\n"
            "version = \"2\"\n"
            "optional = true\n"
            "\n"
            "[evidence]\n"
            "output_dir = \"\"\n"
            "chain_enabled = false\n"
            "formats = []\n"
            "\n"
            "[integrations]\n"
            "enabled = [\n"
            "    \"firewall\",\n"
            "    \"edr\",\n"
            "]\n"
            "\n"
            "[safety]\n"
            "require_intent = false\n"
            "dry_run_default = false\n");
  // Reading the text back must give an equal record, which also proves that the escapes and the
  // quoted key are undone.
  EXPECT_EQ(read_manifest(text).value(), c);
}

// With no plain entry to hold, the [dependencies] header is dropped, unlike the case with no
// dependencies at all, where it is written.
TEST(ManifestWrite, OnlyTableFormsLeaveOutTheDependenciesHeader) {
  ProjectConfig c;
  c.dependencies.emplace("x/y", DependencySpec{Table{"3", false}});
  const std::string text = write_manifest(c).value();
  // The searched text includes the end of the project section and the start of the evidence
  // section, so it fixes the place and the blank lines as well. The quoted key appears inside the
  // header.
  EXPECT_NE(text.find("entry = \"\"\n\n[dependencies.\"x/y\"]\nversion = \"3\"\noptional = false\n\n[evidence]\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("[dependencies]"), std::string::npos);
  EXPECT_EQ(read_manifest(text).value(), c);
}

// Writing what was read spells out the defaults the reader filled in: the version line below
// appears in the output though the input has none.
TEST(ManifestWrite, ReadBackNormalises) {
  // An inline table-form dependency gains its optional line; max_targets 0 stays.
  const ProjectConfig c = read_manifest("[project]\nname = \"p\"\n[dependencies]\nd = { version = \"1\" }\n"
                                        "[safety]\nmax_targets = 0\n")
                              .value();
  const std::string text = write_manifest(c).value();
  EXPECT_NE(text.find("[dependencies.d]\nversion = \"1\"\noptional = false\n"), std::string::npos) << text;
  EXPECT_NE(text.find("max_targets = 0\n"), std::string::npos) << text;
  EXPECT_NE(text.find("version = \"0.1.0\"\n"), std::string::npos) << text;
}

// TOML integers are signed 64-bit, while the field is unsigned and can hold more. The writer
// returns an error for such a value.
TEST(ManifestWrite, TargetsBeyondTomlIntegers) {
  ProjectConfig c;
  // The cast comes before the addition, because adding 1 to the largest signed value would
  // overflow. The result, 9223372036854775808, is the smallest value that must be refused.
  c.safety.max_targets = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  EXPECT_EQ(write_manifest(c).error(), "out-of-range value for u64 type");
  // One less is the largest value accepted, and it is written out in full.
  c.safety.max_targets = std::numeric_limits<std::int64_t>::max();
  EXPECT_NE(write_manifest(c).value().find("max_targets = 9223372036854775807\n"), std::string::npos);
}

}  // namespace
}  // namespace qorv::pkg
