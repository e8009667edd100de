// qorv.toml read as ProjectConfig: values, record-level shapes, and whole
// rendered errors.
#include <gtest/gtest.h>

#include "config/records.h"
#include "config/strip_comments.h"
#include "test_util.h"

namespace qorv::config {
namespace {

using testing::brief;
using testing::brief_error;
using testing::fixture;
using L = EnforcementLevel;

constexpr const char* kProject =
    "[project]\nname = \"p\"\nversion = \"1.0.0\"\nauthor = \"a\"\ndescription = \"d\"\nqorv_version = \"1.2\"\n";
constexpr const char* kSafety = "[safety]\nkinetic_enforcement = \"strict\"\n";
constexpr const char* kFlags =
    "[integrations]\nfirewall = true\nedr = false\niam = false\naws = false\nazure = false\ngcloud = false\n"
    "siem = false\nnotifications = false\ntickets = false\nveltrix = false\nnerith = false\nquiltar = false\n"
    "kavlo = false\nthreat_intel = false\ndocker = false\nkubernetes = false\ngithub = false\nlinux = false\n"
    "dns = false\ncrypto = false\nycf = false\nevidence = true\n";

// Root-level keys (`safety = 5`) go before every table header.
std::string manifest(std::string project, std::string safety, std::string flags) {
  std::string root, tables;
  for (auto* part : {&project, &safety, &flags}) (part->starts_with("[") ? tables : root) += *part;
  return root + tables;
}

TEST(Manifest, TemplateReads) {
  // The file carries `--` comments, which are not TOML, so they are removed before the record is
  // read.
  auto r = read_record_text<ProjectConfig>(strip_qor_comments(fixture("qorv.toml")));
  ASSERT_TRUE(r.has_value()) << r.error().render();
  EXPECT_EQ(r->project, (ProjectInfo{"my-soc-playbooks", "1.0.0", "SOC Team", "Security automation playbooks", "1.2"}));
  EXPECT_EQ(r->safety, (SafetyConfig{L::Strict, L::Warn, 10}));
  const IntegrationFlags& f = r->integrations;
  // Both arrays follow the order of the flag keys, so the index in a failure message tells which
  // flag differs: 4 is azure, 5 gcloud, 12 kavlo, 15 kubernetes and 18 dns, the five that are off.
  const bool want[] = {true, true, true, true, false, false, true, true, true, true, true,
                       true, false, true, true, false, true, true, false, true, true, true};
  const bool got[] = {f.firewall, f.edr,    f.iam,          f.aws,    f.azure,      f.gcloud, f.siem,  f.notifications,
                      f.tickets,  f.veltrix, f.nerith,      f.quiltar, f.kavlo,     f.threat_intel, f.docker,
                      f.kubernetes, f.github, f.linux,      f.dns,    f.crypto,     f.ycf,    f.evidence};
  for (std::size_t k = 0; k < 22; ++k) EXPECT_EQ(got[k], want[k]) << "flag " << k;
}

TEST(Manifest, MissingSafetyGolden) {
  auto r = read_record_text<ProjectConfig>(manifest(kProject, "", kFlags));
  ASSERT_FALSE(r.has_value());
  // A missing top-level table has no header to point at, so the error stands at the start of the
  // text with a single caret. A key missing inside a table underlines that table's whole header,
  // as the next test shows.
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 1, column 1\n"
            "  |\n"
            "1 | [project]\n"
            "  | ^\n"
            "missing field `safety`\n");
}

TEST(Manifest, MissingQorvVersionGolden) {
  std::string project = kProject;
  // Erasing to the end removes just this key, because it is the last line of kProject.
  project.erase(project.find("qorv_version"));
  auto r = read_record_text<ProjectConfig>(manifest(project, kSafety, kFlags));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 1, column 1\n"
            "  |\n"
            "1 | [project]\n"
            "  | ^^^^^^^^^\n"
            "missing field `qorv_version`\n");
}

TEST(Manifest, MissingFlagGoldenWithTwoDigitLine) {
  std::string flags = kFlags;
  flags.erase(flags.find("evidence"));
  auto r = read_record_text<ProjectConfig>(manifest(kProject, kSafety, flags));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 9, column 1\n"
            "  |\n"
            "9 | [integrations]\n"
            "  | ^^^^^^^^^^^^^^\n"
            "missing field `evidence`\n");
  // Two-digit line numbers widen the gutter.
  r = read_record_text<ProjectConfig>(manifest(kProject, "\n\n[safety]\n", flags));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 10, column 1\n"
            "   |\n"
            "10 | [integrations]\n"
            "   | ^^^^^^^^^^^^^^\n"
            "missing field `evidence`\n");
}

TEST(Manifest, UnknownLevelGoldenWithKeyPath) {
  auto r = read_record_text<ProjectConfig>(manifest(kProject, "[safety]\nkinetic_enforcement = \"Strict\"\n", kFlags));
  ASSERT_FALSE(r.has_value());
  // Levels are matched by case, so `Strict` is refused. The key name takes 19 characters and ` = `
  // three, so the value starts at column 23; the eight carets include its quotes.
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 8, column 23\n"
            "  |\n"
            "8 | kinetic_enforcement = \"Strict\"\n"
            "  |                       ^^^^^^^^\n"
            "unknown variant `Strict`, expected one of `strict`, `warn`, `off`\n");
  EXPECT_EQ(r.error().key_path, (std::vector<std::string>{"safety", "kinetic_enforcement"}));
}

TEST(Manifest, ColumnsCountCharactersAndCaretsStopAtLineEnd) {
  auto r = read_record_text<ProjectConfig>(
      "[project]\nname = \"\u00e9\u00e9\"; version = 1\n");  // syntax error after two 2-byte characters
  ASSERT_FALSE(r.has_value());
  // Each accented letter counts once: the opening quote is column 8, the letters are 9 and 10, the
  // closing quote 11 and the semicolon 12. Counting bytes would give 14.
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 2, column 12\n"
            "  |\n"
            "2 | name = \"\u00e9\u00e9\"; version = 1\n"
            "  |            ^\n"
            "expected newline, found `;`\n");
  r = read_record_text<ProjectConfig>("[project]\nname = [\n  \"x\",\n]\n");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().render(),
            "TOML parse error at line 2, column 8\n"
            "  |\n"
            "2 | name = [\n"
            "  |        ^\n"
            "invalid type: sequence, expected a string\n");
}

TEST(Manifest, LineNumbersCountTheStrippedText) {
  const std::string text = "-- banner\n-- more\n[project]\nname = 5 -- remark\n";
  auto r = read_record_text<ProjectConfig>(strip_qor_comments(text));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(brief(r.error()), "2:8 project.name: invalid type: integer `5`, expected a string");
}

struct ManifestCase {
  std::string text;
  // The short form of an error: line, column, key path and message. The path is empty for an error
  // at the top level, which leaves a space before the second colon.
  const char* want;
};

class ManifestErrors : public ::testing::TestWithParam<ManifestCase> {};

TEST_P(ManifestErrors, Read) { EXPECT_EQ(brief_error<ProjectConfig>(GetParam().text), GetParam().want); }

// An array is read as a record by position, and a bad element is reported before a missing one:
// `[true, 'false']` fails at the second element, column 23, while `[true, false]` fails on its
// length. For the same reason `[[project]]` offers its first table as `name`. A date is taken as a
// table with none of the wanted keys, so the first required field is reported missing.
INSTANTIATE_TEST_SUITE_P(
    Records, ManifestErrors,
    ::testing::Values(
        // Absent tables are named in declaration order.
        ManifestCase{kProject, "1:1 : missing field `safety`"},
        ManifestCase{"", "1:1 : missing field `project`"},
        ManifestCase{std::string(kSafety) + kFlags, "1:1 : missing field `project`"},
        // A wrong value is reported before absent keys of the same table.
        ManifestCase{manifest("[project]\nname = 5\n", kSafety, kFlags),
             "2:8 project.name: invalid type: integer `5`, expected a string"},
        ManifestCase{manifest("[project]\nversion = 'v'\n", kSafety, kFlags), "1:1 project: missing field `name`"},
        ManifestCase{manifest(kProject, "safety = 5\n", kFlags),
             "1:10 safety: invalid type: integer `5`, expected struct SafetyConfig"},
        ManifestCase{manifest(kProject, "safety = 'strict'\n", kFlags),
             "1:10 safety: invalid type: string \"strict\", expected struct SafetyConfig"},
        ManifestCase{manifest("project = 1979-05-27\n", kSafety, kFlags), "1:11 project: missing field `name`"},
        ManifestCase{manifest(kProject, kSafety, "integrations = 1979-05-27T00:00:00Z\n"),
             "1:16 integrations: missing field `firewall`"},
        ManifestCase{manifest("project = []\n", kSafety, kFlags),
             "1:11 project: invalid length 0, expected struct ProjectInfo with 5 elements"},
        ManifestCase{manifest("project = ['n', 'v', 'a', 'd']\n", kSafety, kFlags),
             "1:11 project: invalid length 4, expected struct ProjectInfo with 5 elements"},
        ManifestCase{manifest("[[project]]\nname = 'n'\n", kSafety, kFlags),
             "1:1 project: invalid type: map, expected a string"},
        ManifestCase{manifest(kProject, kSafety, "integrations = [true, false]\n"),
             "1:16 integrations: invalid length 2, expected struct IntegrationFlags with 22 elements"},
        ManifestCase{manifest(kProject, kSafety, "integrations = [true, 'false']\n"),
             "1:23 integrations: invalid type: string \"false\", expected a boolean"},
        ManifestCase{manifest(kProject, "[safety]\nmax_blast_radius = -3\n", kFlags),
             "8:20 safety.max_blast_radius: invalid value: integer `-3`, expected u64"},
        ManifestCase{manifest(kProject, "[safety]\ntaint_tracking = 'Off'\n", kFlags),
             "8:18 safety.taint_tracking: unknown variant `Off`, expected one of `strict`, `warn`, `off`"},
        ManifestCase{manifest(kProject, "[safety]\n", std::string(kFlags).replace(std::string(kFlags).find("edr = false"), 11, "edr = \"true\"")),
             "10:7 integrations.edr: invalid type: string \"true\", expected a boolean"},
        ManifestCase{manifest(kProject, kSafety, "[integrations]\nfirewall = true\n"),
             "9:1 integrations: missing field `edr`"}));

TEST(Manifest, RecordShapes) {
  // The lambda returns a value, so it cannot use ASSERT, which returns void. It records the
  // failure and hands back a default record, and the checks that follow can still run.
  auto read = [](const std::string& text) {
    auto r = read_record_text<ProjectConfig>(text);
    EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : r.error().render());
    return r.value_or(ProjectConfig{});
  };
  EXPECT_EQ(read(manifest(kProject, "[safety]\n", kFlags)).safety, (SafetyConfig{L::Strict, L::Strict, 0}));
  EXPECT_EQ(read(manifest(kProject, "[safety]\nlicense = 'MIT'\n", kFlags)).safety, (SafetyConfig{}));
  // An empty array is accepted because each safety field has a default, unlike `project = []`,
  // which is refused for its length.
  EXPECT_EQ(read(manifest(kProject, "safety = []\n", kFlags)).safety, (SafetyConfig{}));
  EXPECT_EQ(read(manifest(kProject, "safety = 1979-05-27\n", kFlags)).safety, (SafetyConfig{}));
  // Elements fill the fields in declaration order and the rest keep their defaults, so one element
  // sets only the first level.
  EXPECT_EQ(read(manifest(kProject, "safety = ['warn']\n", kFlags)).safety, (SafetyConfig{L::Warn, L::Strict, 0}));
  EXPECT_EQ(read(manifest(kProject, "safety = ['warn', 'off', 10, 0, 0, true]\n", kFlags)).safety,
            (SafetyConfig{L::Warn, L::Off, 10}));
  // The run bounds have no place in the array: what follows the third element is ignored.
  EXPECT_EQ(read(manifest(kProject, "safety = ['warn', 'off', 10, 1]\n", kFlags)).safety,
            (SafetyConfig{L::Warn, L::Off, 10}));
  // The surplus element has another type than the run bound declared at that place. It still
  // reads, since it is not looked at.
  EXPECT_EQ(read(manifest(kProject, "safety = ['warn', 'off', 10, true]\n", kFlags)).safety,
            (SafetyConfig{L::Warn, L::Off, 10}));
  // By key the two run bounds are read, though an array cannot supply them.
  EXPECT_EQ(read(manifest(kProject, "[safety]\nmemory_limit_mib = 512\ntime_limit_secs = 20\n", kFlags)).safety,
            (SafetyConfig{L::Strict, L::Strict, 0, 512, 20}));
  EXPECT_EQ(read(manifest(kProject, "safety = { max_blast_radius = 3 }\n", kFlags)).safety,
            (SafetyConfig{L::Strict, L::Strict, 3}));
  // Positional project info and flags; surplus elements are never read.
  const auto p = read(manifest("project = ['n', 'v', 'a', 'd', 'q', {x = 1}]\n", kSafety, kFlags));
  EXPECT_EQ(p.project, (ProjectInfo{"n", "v", "a", "d", "q"}));
  std::string flags = "integrations = [true";
  // Adds 20 false values, k from 1 to 20, between the first and the last flag. With the true at
  // each end this makes the 22 elements the record needs; the two after them have wrong types on
  // purpose.
  for (int k = 1; k < 21; ++k) flags += ", false";
  flags += ", true, 'surplus', []]\n";
  const auto f = read(manifest(kProject, kSafety, flags)).integrations;
  EXPECT_TRUE(f.firewall);
  EXPECT_FALSE(f.edr);
  // ycf is element 20 and evidence element 21, so this pair would show a shift by one position.
  EXPECT_FALSE(f.ycf);
  EXPECT_TRUE(f.evidence);
  // Unknown keys, also a flag for an integration that does not exist.
  const auto u = read(manifest(std::string(kProject) + "license = 'MIT'\n", kSafety,
                               std::string(kFlags) + "pagerduty = true\n"));
  EXPECT_TRUE(u.integrations.firewall);
  EXPECT_EQ(read(manifest(kProject, kSafety, kFlags + std::string())).integrations.evidence, true);
}

// The record of a project manifest does not take a package's manifest (the
// loader reads that form by its own record); an author is not required.
TEST(Manifest, PackageToolingModelIsRefused) {
  const std::string text =
      "[project]\nname = 'p'\nversion = '1'\nauthors = ['a']\ndescription = 'd'\n" + std::string(kSafety) +
      "[integrations]\nenabled = ['firewall']\n";
  // `author` is absent as well, since the text has only `authors`, but the error goes straight to
  // `qorv_version`: an optional key is not reported. The project table is read first, so the
  // unfamiliar `enabled` list does not come up.
  EXPECT_EQ(brief_error<ProjectConfig>(text), "1:1 project: missing field `qorv_version`");
  std::string project = kProject;
  // The length runs from the key through its newline, hence the + 1. The whole line goes and no
  // blank one is left.
  project.erase(project.find("author"), project.find('\n', project.find("author")) - project.find("author") + 1);
  ASSERT_EQ(project.find("author"), std::string::npos);
  auto r = read_record_text<ProjectConfig>(manifest(project, kSafety, kFlags));
  ASSERT_TRUE(r.has_value()) << r.error().render();
  // Leaving the key out gives an empty author. Only the keyed form allows this; an array for
  // project must still have all five elements.
  EXPECT_EQ(r->project.author, "");
}

}  // namespace
}  // namespace qorv::config
