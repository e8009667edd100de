// The loader on real directories: `.qorv.env`, root discovery, templates
// written for missing files, the full load and its failures, validation.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/loader.h"
#include "config/templates.h"

namespace qorv::config {
namespace {
namespace fs = std::filesystem;

// A fresh directory under the system temp directory, removed afterwards.
class TempDir {
 public:
  // Makes a unique directory for one test object. mkdtemp replaces the six X characters in place,
  // so the name needs a writable buffer that lives until path_ is copied from it. If the call
  // fails, path_ stays empty.
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "qorv-settings-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data()) ? fs::path(tmpl) : fs::path();
  }
  ~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor. Its
    // result is dropped, so cleanup trouble does not change a test's outcome.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Creates missing parent directories first, so a test can write `integrations/edr.toml` into an
// empty directory in one call. An existing file is replaced.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  // The stream is a temporary, flushed and closed at the end of this statement, so the loader sees
  // the whole text on the next line of a test. Binary mode keeps bytes such as `\xff` and line
  // ends unchanged.
  std::ofstream(p, std::ios::binary) << text;
}

// Returns the bytes unaltered for exact comparison with a template. A file that cannot be opened
// gives an empty string, not a failure.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Builds a manifest that the loader accepts, with one flag line for each name in
// kIntegrationNames, because an absent flag is a parse error. `manifest({"firewall"})` gives
// `firewall = true` and sets the rest to false. A name that is not in kIntegrationNames has no
// effect here.
std::string manifest(std::initializer_list<const char*> enabled) {
  std::string flags;
  for (std::string_view name : kIntegrationNames) {
    bool on = false;
    // Taking e as a string_view makes this compare characters. Two const char* values would be
    // compared by address.
    for (std::string_view e : enabled) on = on || e == name;
    flags += std::string(name) + (on ? " = true\n" : " = false\n");
  }
  return "[project]\nname = 'p'\nversion = '1'\nauthor = 'a'\ndescription = 'd'\nqorv_version = '1.2'\n"
         "[safety]\n[integrations]\n" +
         flags;
}

// Lists the bare names of the direct entries, subdirectories included. Directory order is
// unspecified, so the names are sorted before tests compare them. A directory that is missing or
// cannot be opened gives an empty list through ec, so an empty result does not prove that the
// directory exists.
std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// ---- .qorv.env ---------------------------------------------------------------

struct EnvCase {
  const char* text;
  // Compared as a whole vector, so the order of the assignments and their number matter as well as
  // their text.
  std::vector<EnvAssignment> want;
};

class EnvText : public ::testing::TestWithParam<EnvCase> {};

TEST_P(EnvText, Parses) { EXPECT_EQ(parse_env_text(GetParam().text), GetParam().want); }

// The cases fix the line rules. The split is at the first `=`, so the URL keeps its later `x=1`.
// Trimming also takes U+3000 and U+00A0. One pair of quotes is removed only if the same mark
// stands at both ends: `'single'` loses them, while `"mixed'` and a lone `"` keep theirs.
// Backslashes are not unescaped, and a `#` after a value belongs to the value.
INSTANTIATE_TEST_SUITE_P(
    Lines, EnvText,
    ::testing::Values(
        EnvCase{"A=1\nB=2", {{"A", "1"}, {"B", "2"}}},
        EnvCase{"A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        EnvCase{"  A  =  spaced value  \n", {{"A", "spaced value"}}},
        EnvCase{"\u3000A=x\u00a0\n", {{"A", "x"}}},
        EnvCase{"# comment\n\n   \n  # indented comment\nNOEQUALS\nA=1\n", {{"A", "1"}}},
        EnvCase{"URL=postgres://u:p@h/db?x=1\n", {{"URL", "postgres://u:p@h/db?x=1"}}},
        EnvCase{"A=\"quoted value\"\nB='single'\nC=\"mixed'\nD=\"\nE=''\n",
                {{"A", "quoted value"}, {"B", "single"}, {"C", "\"mixed'"}, {"D", "\""}, {"E", ""}}},
        EnvCase{"A=\"a \\\"b\\\" c\" # not a comment\n", {{"A", "\"a \\\"b\\\" c\" # not a comment"}}},
        EnvCase{"A=\"in\"side\"\n", {{"A", "in\"side"}}},
        EnvCase{"EMPTY=\n", {{"EMPTY", ""}}},
        // setenv cannot take an empty name: the line is skipped, not fatal.
        EnvCase{"=value\nA=1\n", {{"A", "1"}}}));

// One variable is set beforehand and the other is unset, so the test tells overriding apart from
// adding. The values go into the environment of the test process and outlast this test, hence
// names of their own.
TEST(EnvFile, SetsAndOverrides) {
  TempDir dir;
  ::setenv("QORV_TEST_PRESET", "old", 1);
  ::unsetenv("QORV_TEST_FRESH");
  write(dir.path() / ".qorv.env", "QORV_TEST_PRESET=new\nQORV_TEST_FRESH='fresh value'\n");
  ASSERT_TRUE(ConfigLoader(dir.path()).load_env_file().has_value());
  EXPECT_STREQ(::getenv("QORV_TEST_PRESET"), "new");
  EXPECT_STREQ(::getenv("QORV_TEST_FRESH"), "fresh value");
}

TEST(EnvFile, MissingIsNoErrorAndBadUtf8IsIo) {
  TempDir dir;
  EXPECT_TRUE(ConfigLoader(dir.path()).load_env_file().has_value());
  // The byte 0xff cannot occur in UTF-8. The file exists but cannot be taken as text, which is an
  // error, unlike the absent file just above.
  write(dir.path() / ".qorv.env", "A=\xff\n");
  auto r = ConfigLoader(dir.path()).load_env_file();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ConfigError::Kind::Io);
  EXPECT_NE(r.error().display().find(".qorv.env"), std::string::npos) << r.error().display();
}

// ---- project root ------------------------------------------------------------

TEST(ProjectRoot, NearestAncestor) {
  TempDir dir;
  const fs::path deep = dir.path() / "a" / "b" / "c";
  fs::create_directories(deep);
  // An empty file is enough, because the search looks for the name and does not parse the
  // contents.
  write(dir.path() / "a" / "qorv.toml", "");
  EXPECT_EQ(ConfigLoader::find_project_root(deep), dir.path() / "a");
  // With a second manifest in the starting directory the answer changes from `a` to `a/b/c`: the
  // search begins at the given directory itself and stops at the first hit.
  write(deep / "qorv.toml", "");
  EXPECT_EQ(ConfigLoader::find_project_root(deep), deep);
}

TEST(ProjectRoot, DirectoryNamedManifestCounts) {
  TempDir dir;
  fs::create_directories(dir.path() / "p" / "qorv.toml");
  fs::create_directories(dir.path() / "p" / "x");
  EXPECT_EQ(ConfigLoader::find_project_root(dir.path() / "p" / "x"), dir.path() / "p");
}

TEST(ProjectRoot, NoneUpToFilesystemRoot) {
  TempDir dir;
  fs::create_directories(dir.path() / "x" / "y");
  // The search climbs past the temporary directory up to the filesystem root, so a qorv.toml
  // somewhere above would make the expectation below fail for reasons outside the loader. That
  // case is probed first and the test is skipped.
  if (ConfigLoader::find_project_root(fs::temp_directory_path()))
    GTEST_SKIP() << "a qorv.toml lies above the temp directory";
  EXPECT_EQ(ConfigLoader::find_project_root(dir.path() / "x" / "y"), std::nullopt);
}

// ---- the full load -------------------------------------------------------------

TEST(LoadAll, FirewallOnlyWritesItsTemplate) {
  TempDir dir;
  write(dir.path() / "qorv.toml", manifest({"firewall"}));
  const ConfigLoader loader(dir.path());
  std::ostringstream notices;
  auto cfg = loader.load_all(notices);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().display();
  EXPECT_EQ(notices.str(), "Created integrations/firewall.toml from template. Edit it with your settings.\n");
  EXPECT_EQ(files_in(dir.path() / "integrations"), std::vector<std::string>{"firewall.toml"});
  // The written file must match the embedded template byte for byte, comments included. The values
  // checked next therefore come from the template's text.
  EXPECT_EQ(read(dir.path() / "integrations" / "firewall.toml"), *get_template_content("firewall"));
  ASSERT_TRUE(cfg->firewall.has_value());
  EXPECT_EQ(cfg->firewall->provider, "paloalto");
  EXPECT_EQ(cfg->firewall->exclude_ranges,
            (std::vector<std::string>{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.1/32"}));
  // Starts from an empty FullConfig and copies in only the two parts that should be present.
  // Comparing whole objects then fails if the load filled in any other integration, without naming
  // each one.
  FullConfig only_firewall;
  only_firewall.project = cfg->project;
  only_firewall.firewall = cfg->firewall;
  EXPECT_EQ(*cfg, only_firewall);

  // A second load reads the file it wrote and prints nothing.
  std::ostringstream again;
  auto second = loader.load_all(again);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(again.str(), "");
  EXPECT_EQ(*second, *cfg);
}

TEST(LoadAll, DefaultManifestLoadsEveryEnabledTemplate) {
  TempDir dir;
  write(dir.path() / "qorv.toml", *get_template_content("qorv"));
  std::ostringstream notices;
  auto cfg = ConfigLoader(dir.path()).load_all(notices);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().display();
  // The 17 integrations switched on in the manifest template, in the order in which their files
  // are loaded. The notices must follow this order, so a rearranged list breaks the expected text.
  const char* enabled[] = {"firewall", "edr",          "iam",    "aws",    "siem",  "notifications",
                           "tickets",  "veltrix",      "nerith", "quiltar", "threat_intel", "docker",
                           "github",   "linux",        "crypto", "ycf",    "evidence"};
  std::string want;
  std::vector<std::string> files;
  for (const char* name : enabled) {
    want += "Created integrations/" + std::string(name) + ".toml from template. Edit it with your settings.\n";
    files.push_back(std::string(name) + ".toml");
  }
  // Only the file list is sorted, to match files_in; want keeps the load order.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(notices.str(), want);
  EXPECT_EQ(files_in(dir.path() / "integrations"), files);
  EXPECT_TRUE(cfg->firewall && cfg->edr && cfg->iam && cfg->aws && cfg->siem && cfg->notifications && cfg->tickets &&
              cfg->veltrix && cfg->nerith && cfg->quiltar && cfg->threat_intel && cfg->docker && cfg->github &&
              cfg->linux && cfg->crypto && cfg->ycf && cfg->evidence);
  // Together with the 17 above, these five account for all 22 flags.
  EXPECT_TRUE(!cfg->azure && !cfg->gcloud && !cfg->kavlo && !cfg->kubernetes && !cfg->dns);
  // Warn differs from the default, since an empty [safety] table reads as Strict. The value must
  // therefore have come from the template.
  EXPECT_EQ(cfg->project.safety.taint_tracking, EnforcementLevel::Warn);
}

TEST(LoadAll, DisabledFilesAreNeitherReadNorWritten) {
  TempDir dir;
  write(dir.path() / "qorv.toml", manifest({}));
  // Text that cannot parse works as a tripwire: if the loader opened this file although its flag
  // is false, the load would fail.
  write(dir.path() / "integrations" / "edr.toml", "not toml at all [[[");
  std::ostringstream notices;
  auto cfg = ConfigLoader(dir.path()).load_all(notices);
  ASSERT_TRUE(cfg.has_value()) << cfg.error().display();
  EXPECT_EQ(notices.str(), "");
  EXPECT_EQ(files_in(dir.path() / "integrations"), std::vector<std::string>{"edr.toml"});
  EXPECT_FALSE(cfg->edr.has_value());
}

TEST(LoadAll, FirstFailureInFlagOrderEndsLoading) {
  TempDir dir;
  // Three integrations are enabled and the first one is broken. edr and evidence have no files, so
  // a loader that went on after the error would reveal itself by writing their templates.
  write(dir.path() / "qorv.toml", manifest({"firewall", "edr", "evidence"}));
  write(dir.path() / "integrations" / "firewall.toml", "-- no provider here\ndefault_action = 'drop'\n");
  std::ostringstream notices;
  auto cfg = ConfigLoader(dir.path()).load_all(notices);
  ASSERT_FALSE(cfg.has_value());
  const std::string path = (dir.path() / "integrations" / "firewall.toml").string();
  // Quoted as the file stands, its comment line counted.
  EXPECT_EQ(cfg.error().second, "TOML parse error at line 1, column 1\n"
                                "  |\n"
                                "1 | -- no provider here\n"
                                "  | ^\n"
                                "missing field `provider`\n");
  // For a parse error, display() joins the file's path and the rendered message; the message alone
  // does not name the file.
  EXPECT_TRUE(cfg.error().display().starts_with("Error parsing " + path + ": TOML parse error"));
  // Later integrations were not reached: their templates are not written.
  EXPECT_EQ(notices.str(), "");
  EXPECT_EQ(files_in(dir.path() / "integrations"), std::vector<std::string>{"firewall.toml"});
}

TEST(LoadAll, ManifestErrors) {
  TempDir dir;
  // Called without a stream, so the default for notices applies. Unlike an integration file, an
  // absent manifest is an error and is not created from a template.
  auto missing = ConfigLoader(dir.path()).load_all();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, ConfigError::Kind::Io);
  EXPECT_EQ(missing.error().display(),
            "IO error: " + (dir.path() / "qorv.toml").string() + ": No such file or directory");

  write(dir.path() / "qorv.toml", "-- header comment\n[project]\nname = 'p'\n");
  auto bad = ConfigLoader(dir.path()).load_all();
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, ConfigError::Kind::Parse);
  EXPECT_EQ(bad.error().first, (dir.path() / "qorv.toml").string());
  EXPECT_NE(bad.error().second.find("missing field `version`"), std::string::npos) << bad.error().second;
  EXPECT_NE(bad.error().second.find("line 2, column 1"), std::string::npos) << bad.error().second;
}

TEST(LoadIntegration, UnknownNameHasNoTemplate) {
  TempDir dir;
  // The template argument only selects the record type; the string selects the file and the
  // template. With neither to be found the result is an Io error. The check below that no
  // directory exists shows that the template is looked up before anything is created.
  auto r = ConfigLoader(dir.path()).load_integration<FirewallConfig>("nope");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().display(), "IO error: no template embedded for nope");
  EXPECT_FALSE(fs::exists(dir.path() / "integrations"));
}

TEST(LoadIntegration, WriteAndReadFailuresNameTheFile) {
  TempDir dir;
  // `integrations` is a file: the directory cannot be made.
  write(dir.path() / "integrations", "");
  std::ostringstream notices;
  auto r = ConfigLoader(dir.path()).load_integration<FirewallConfig>("firewall", notices);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, ConfigError::Kind::Io);
  // The message is searched for the path and not compared whole, so the system's wording of the
  // failure is left open.
  EXPECT_NE(r.error().display().find((dir.path() / "integrations").string()), std::string::npos)
      << r.error().display();
  // The notice may appear only once the template is really on disk, so a failed write prints
  // nothing.
  EXPECT_EQ(notices.str(), "");

  // A settings "file" that is a directory cannot be read.
  TempDir other;
  // The path exists, so the loader tries to read it and does not write a template over it. The
  // read then fails with the system's text for a directory.
  fs::create_directories(other.path() / "integrations" / "edr.toml");
  auto e = ConfigLoader(other.path()).load_integration<EdrConfig>("edr", notices);
  ASSERT_FALSE(e.has_value());
  EXPECT_EQ(e.error().display(),
            "IO error: " + (other.path() / "integrations" / "edr.toml").string() + ": Is a directory");
  // No temporary file is left behind.
  EXPECT_EQ(files_in(other.path() / "integrations"), std::vector<std::string>{"edr.toml"});
}

TEST(LoadIntegration, TemplateStaysAfterItFailsToRead) {
  // An existing file is never rewritten, even one that does not read.
  TempDir dir;
  // Valid TOML with the wrong type for `jira`. The load must fail in the record and leave these
  // bytes as they are, so a user's broken settings are not replaced by a template.
  write(dir.path() / "integrations" / "tickets.toml", "jira = 5\n");
  auto r = ConfigLoader(dir.path()).load_integration<TicketsConfig>("tickets");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(read(dir.path() / "integrations" / "tickets.toml"), "jira = 5\n");
}

// ---- validation -----------------------------------------------------------------

TEST(Validate, SecretsNamedButUnset) {
  ::unsetenv("QORV_TEST_PAN");
  ::unsetenv("QORV_TEST_SPLUNK");
  FullConfig cfg;
  EXPECT_TRUE(validate(cfg).empty());

  // The warning needs several conditions at once, added here step by step: the provider is
  // paloalto, its section is present, api_key_env names a variable, and that variable is unset.
  // Before the last step the result is still empty.
  cfg.firewall = FirewallConfig{};
  cfg.firewall->provider = "paloalto";
  cfg.firewall->paloalto = PaloAltoConfig{};
  EXPECT_TRUE(validate(cfg).empty()) << "no api_key_env";
  cfg.firewall->paloalto->api_key_env = "QORV_TEST_PAN";
  EXPECT_EQ(validate(cfg), std::vector<ConfigWarning>{{"Missing env var QORV_TEST_PAN for firewall.paloalto"}});
  // The paloalto section stays in place with its unset variable, yet the warning goes away: for
  // the firewall only the selected provider's secret is checked.
  cfg.firewall->provider = "fortinet";
  EXPECT_TRUE(validate(cfg).empty());
  cfg.firewall->provider = "paloalto";

  // The provider is elastic but the splunk section is filled in. The one warning counted here is
  // still the firewall's, as the empty name adds none.
  cfg.siem = SiemConfig{"elastic", SimpleApiConfig{"u", ""}, {}, {}, {}, {}};
  EXPECT_EQ(validate(cfg).size(), 1u) << "empty api_key_env is not checked";
  // Now splunk is reported although the provider is elastic, so the siem check does not depend on
  // the provider as the firewall check does. Its message also leaves out the variable's name.
  cfg.siem->splunk->api_key_env = "QORV_TEST_SPLUNK";
  EXPECT_EQ(validate(cfg), (std::vector<ConfigWarning>{{"Missing env var QORV_TEST_PAN for firewall.paloalto"},
                                                       {"Missing env var for siem.splunk"}}));

  ::setenv("QORV_TEST_PAN", "", 1);
  ::setenv("QORV_TEST_SPLUNK", "\xff", 1);
  // The two checks treat odd values differently. An empty string counts as set for the firewall
  // key, while a value that is not UTF-8 counts as missing for splunk.
  EXPECT_EQ(validate(cfg), std::vector<ConfigWarning>{{"Missing env var for siem.splunk"}});
  ::unsetenv("QORV_TEST_PAN");
  ::unsetenv("QORV_TEST_SPLUNK");
}

TEST(ConfigErrorText, AllKinds) {
  EXPECT_EQ((ConfigError{ConfigError::Kind::NotFound, "", ""}).display(),
            "No qorv.toml found. Run 'qorv init' to create a project.");
  EXPECT_EQ(ConfigError::io("x").display(), "IO error: x");
  EXPECT_EQ(ConfigError::parse("/p/f.toml", "m").display(), "Error parsing /p/f.toml: m");
  // The meaning of the two strings depends on the kind: here the integration and then the
  // variable, for UnknownProvider the integration and then the provider, for Parse the path and
  // then the message. NotFound uses neither.
  EXPECT_EQ((ConfigError{ConfigError::Kind::MissingEnv, "siem", "TOKEN"}).display(),
            "Integration 'siem' requires TOKEN. Set it in .qorv.env or export it.");
  EXPECT_EQ((ConfigError{ConfigError::Kind::UnknownProvider, "edr", "acme"}).display(),
            "Unknown provider 'acme' for integration 'edr'");
}

}  // namespace
}  // namespace qorv::config

namespace qorv::config {
namespace {

// A broken settings file, its comments included, and where its error is:
// the marker "@" stands before the place the error names (it is taken out
// of the text). Every case is tried again under more comment lines; the
// line, the column and the line quoted are always the file's as written.
TEST(SettingsErrorPlaces, LineAndColumnOfTheFileAsWritten) {
  struct Case {
    const char* name;
    std::string file;  // "qorv.toml" or an integration's file
    std::string text;
    // Only a part of the expected message; place and quoted line are computed from the text below.
    const char* message;
  };
  // Everything a valid manifest needs after `name`. It ends with the [integrations] header, so the
  // flags must come directly after it.
  const std::string rest =
      "version = '1'\nauthor = 'a'\ndescription = 'd'\nqorv_version = '1.2'\n[safety]\n[integrations]\n";
  std::string flags;
  for (std::string_view name : kIntegrationNames) flags += std::string(name) + (name == "firewall" ? " = true\n" : " = false\n");
  // Each text holds one marked error with comments before or beside it. The bad-level case cuts
  // rest at `[safety]` to put in a table of its own, since a second [safety] header would be a
  // different error. The replaced `edr = false` is 11 characters long.
  const Case cases[] = {
      {"unterminated string", "qorv.toml", "-- banner\n[project]\nname = @\"my-soc-playbooks\n" + rest + flags,
       "unterminated string"},
      {"wrong type after an inline comment", "qorv.toml",
       "[project] -- the project\nname = @5 -- a number\n" + rest + flags, "invalid type: integer `5`, expected a string"},
      {"bad level", "qorv.toml",
       "-- a\n-- b\n[project]\nname = 'p'\n" + rest.substr(0, rest.find("[safety]")) +
           "[safety]\n-- strict or warn\nkinetic_enforcement = @\"Strict\"\n[integrations]\n" + flags,
       "unknown variant `Strict`"},
      {"duplicate key", "qorv.toml", "[project]\n-- one\nname = 'p'\n-- two\n@name = 'q'\n" + rest + flags,
       "duplicate key"},
      {"flag of the wrong type", "qorv.toml",
       "[project]\nname = 'p'\n" + rest + "-- flags\n" +
           std::string(flags).replace(flags.find("edr = false"), 11, "edr = @'no'"),
       "expected a boolean"},
      {"integration file", "integrations/firewall.toml",
       "-- Firewall\n-- settings\nprovider = \"iptables\" -- which\ndefault_action = @7\n", "expected a string"},
  };
  for (const Case& c : cases) {
    for (const std::size_t extra : {0, 1, 4}) {
      std::string text;
      for (std::size_t k = 0; k < extra; ++k) text += "-- more notes " + std::to_string(k) + "\n";
      text += c.text;
      const std::size_t at = text.find('@');
      ASSERT_NE(at, std::string::npos) << c.name;
      // The marker goes before any position is computed, so at is now the index of the first
      // character of the error. An `@` earlier in a case's text would be taken for the marker.
      text.erase(at, 1);
      const std::size_t line = 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
      const std::size_t line_start = text.rfind('\n', at == 0 ? 0 : at - 1);
      const std::size_t begin = line_start == std::string::npos ? 0 : line_start + 1;
      // Counts bytes, while the loader reports characters; the two agree because the case texts
      // are ASCII.
      const std::size_t column = at - begin + 1;
      const std::string quoted = text.substr(begin, text.find('\n', begin) - begin);

      TempDir dir;
      if (c.file == "qorv.toml") {
        write(dir.path() / "qorv.toml", text);
      } else {
        // The integration file is read only after its manifest loads, so this one must be valid
        // and must enable firewall.
        write(dir.path() / "qorv.toml", manifest({"firewall"}));
        write(dir.path() / c.file, text);
      }
      auto cfg = ConfigLoader(dir.path()).load_all();
      ASSERT_FALSE(cfg.has_value()) << c.name;
      const std::string& shown = cfg.error().second;
      const std::string where = "TOML parse error at line " + std::to_string(line) + ", column " + std::to_string(column) + "\n";
      EXPECT_TRUE(shown.starts_with(where)) << c.name << " +" << extra << "\n" << shown;
      // The quoted line must still show its trailing comment, such as `-- a number`, although
      // comments are no part of the TOML.
      EXPECT_NE(shown.find(std::to_string(line) + " | " + quoted + "\n"), std::string::npos) << c.name << "\n" << shown;
      EXPECT_NE(shown.find(c.message), std::string::npos) << c.name << "\n" << shown;
    }
  }
}

}  // namespace
}  // namespace qorv::config
