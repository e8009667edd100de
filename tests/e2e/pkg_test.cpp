// `init` and `pkg` through the real binary, in a temporary home and
// project directory: files, messages, statuses, and the project's
// configuration as `run` sees it after the package commands changed it.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

// A home and a working directory of their own for every test.
struct Sandbox {
  // The one stored member: home, work and registry are worked out from it on each call. It is
  // declared ahead of the constructor's work, so the directory exists before the two below it are
  // made.
  TempDir dir;
  fs::path home() const { return dir.path() / "home"; }
  fs::path work() const { return dir.path() / "work"; }
  // Where the binary keeps packages once HOME points at home(). Tests compare its messages with
  // this path, so both must be derived from the same home.
  fs::path registry() const { return home() / ".qorv" / "packages"; }
  Sandbox() {
    fs::create_directories(home());
    fs::create_directories(work());
  }
  // HOME is replaced for the child process only, which keeps the package commands off the registry
  // of whoever runs the tests.
  Outcome qorv(const std::vector<std::string>& args, const fs::path& cwd) const {
    RunOptions opts;
    opts.env["HOME"] = home().string();
    return run_qorv(args, cwd, opts);
  }
  Outcome qorv(const std::vector<std::string>& args) const { return qorv(args, work()); }
  // Resolves against work(), the default working directory of qorv(). An absent file gives
  // "<missing>" and not "", so a comparison with "" still proves that the file exists, as the
  // check of evidence/.gitkeep needs.
  std::string read(const fs::path& rel) const { return dir.read(fs::path("work") / rel).value_or("<missing>"); }
};

// The whole standard output of a successful `init`, compared byte for byte. The name appears
// twice, in the headline and in the `cd` line, so a test with a default name checks both.
std::string created(const std::string& name) {
  return "\u2705 Project '" + name +
         "' created\n\nEdit integrations/ to configure your security tools:\n"
         "  integrations/firewall.toml    -- Palo Alto, Fortinet, iptables, etc.\n"
         "  integrations/edr.toml         -- CrowdStrike, Defender, SentinelOne, etc.\n"
         "  integrations/aws.toml         -- AWS credentials and services\n"
         "  integrations/notifications.toml -- Slack, Teams, Email, PagerDuty\n"
         "  ... and more\n\nAdd secrets to .qorv.env (never commit this file)\n\nGet started:\n  cd " +
         name + "\n  qorv run src/main.qorv\n";
}

// The lambda runs while the constant is initialised. The result is "# ", 62 box characters of
// three UTF-8 bytes each, and a newline: 2 + 186 + 1 = 189 bytes. kSecrets copies it, so this must
// stay defined first: constants of one source file are initialised in the order they are written.
const std::string kRule = "# " + [] {
  std::string r;
  for (int i = 0; i < 62; ++i) r += "\u2550";
  return r;
}() + "\n";

// Each setting in the expected template is commented out, so a fresh project defines no secret
// until a line is edited. The comparison is exact, down to blank lines and the variation selector
// after the warning sign.
const std::string kSecrets = kRule +
                             "# .qorv.env \u2014 Qorv Secrets File\n"
                             "# \u26a0\ufe0f  DO NOT COMMIT THIS FILE TO GIT\n"
                             "# Add to .gitignore: .qorv.env\n" +
                             kRule +
                             "\n# Firewall\n# PAN_API_KEY=\n# FORTINET_API_KEY=\n# CHECKPOINT_API_KEY=\n"
                             "\n# EDR\n# CS_CLIENT_ID=\n# CS_CLIENT_SECRET=\n# MDE_CLIENT_ID=\n# MDE_CLIENT_SECRET=\n"
                             "# S1_API_KEY=\n"
                             "\n# Identity (IAM)\n# OKTA_API_KEY=\n# ENTRA_CLIENT_ID=\n# ENTRA_CLIENT_SECRET=\n"
                             "# LDAP_BIND_DN=\n# LDAP_BIND_PASS=\n"
                             "\n# AWS\n# AWS_ACCESS_KEY_ID=\n# AWS_SECRET_ACCESS_KEY=\n# AWS_SESSION_TOKEN=\n"
                             "\n# Azure\n# AZURE_CLIENT_ID=\n# AZURE_CLIENT_SECRET=\n"
                             "\n# Google Cloud\n# (uses credentials file from gcloud.toml)\n"
                             "\n# SIEM\n# SPLUNK_TOKEN=\n# SPLUNK_HEC_TOKEN=\n# ELASTIC_API_KEY=\n# QRADAR_TOKEN=\n"
                             "\n# Notifications\n# SLACK_BOT_TOKEN=\n# SLACK_WEBHOOK_URL=\n# TEAMS_WEBHOOK_URL=\n"
                             "# SMTP_USER=\n# SMTP_PASS=\n# PD_ROUTING_KEY=\n# OPSGENIE_API_KEY=\n"
                             "\n# Ticketing\n# JIRA_API_KEY=\n# SNOW_USER=\n# SNOW_PASS=\n"
                             "\n# Veltrix\n# VELTRIX_SIGNING_KEY=\n"
                             "\n# NERITH\n# NERITH_API_KEY=\n"
                             "\n# Vulnerability Kavlo\n# KAVLO_API_KEY=\n"
                             "\n# Threat Intelligence\n# VT_API_KEY=\n# OTX_API_KEY=\n# RF_API_KEY=\n# HA_API_KEY=\n"
                             "\n# Docker Registry\n# DOCKER_REGISTRY_TOKEN=\n"
                             "\n# GitHub / GitLab\n# GITHUB_TOKEN=\n# GITLAB_TOKEN=\n# COSIGN_KEY=\n"
                             "\n# Crypto\n# QORV_SIGNING_KEY=\n"
                             "\n# Webhooks\n# WEBHOOK_SOC_DASHBOARD=\n# WEBHOOK_CUSTOM_SIEM=\n";

const std::string kIgnore =
    "# Qorv secrets \u2014 NEVER commit\n.qorv.env\n\n# Evidence output (may contain sensitive data)\nevidence/\n"
    "reports/\n\n# OS files\n.DS_Store\nThumbs.db\n\n# IDE\n.vscode/\n.idea/\n\n# Qorv build artifacts\n"
    ".qorv-cache/\n\n# Pending blockchain anchors\n.qorv/pending_anchors/\n\n# Generated keys\n.qorv/keys/\n\n"
    "# Vulnerability reports (may contain sensitive scan results)\nvulnerability_reports/\n";

TEST(Init, CreatesTheProject) {
  Sandbox s;
  Outcome o = s.qorv({"init", "soc"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out, created("soc"));
  EXPECT_TRUE(s.read("soc/src/main.qorv").starts_with("-- soc \u2014 a Qorv security package\n"));
  EXPECT_EQ(s.read("soc/tests/test_main.qorv"), "-- Tests for soc\n\ncheck TestMain\n  alert low \"Test suite loaded\"\nend\n");
  // An empty file is expected here; an absent one would read as "<missing>" and fail.
  EXPECT_EQ(s.read("soc/evidence/.gitkeep"), "");
  EXPECT_TRUE(s.read("soc/README.md").starts_with("# soc\n\nA Qorv security package.\n"));
  EXPECT_EQ(s.read("soc/.qorv.env"), kSecrets);
  EXPECT_EQ(s.read("soc/.gitignore"), kIgnore);
  // The loader's manifest, not the package one.
  const std::string manifest = s.read("soc/qorv.toml");
  EXPECT_TRUE(manifest.starts_with("-- \u2550")) << manifest;
  // The project name inside this manifest is fixed text and does not follow the directory name
  // `soc`. The summary further down therefore prints my-soc-playbooks too.
  EXPECT_NE(manifest.find("name = \"my-soc-playbooks\"\n"), std::string::npos);
  std::size_t files = 0;
  // The bool adds 1 for a regular file and 0 for anything else, so a stray subdirectory would not
  // be counted. The count catches a file too many; the loop after it names one that is absent.
  for (const auto& e : fs::directory_iterator(s.work() / "soc" / "integrations")) files += e.is_regular_file();
  EXPECT_EQ(files, 22u);
  for (const char* name : kIntegrationNames) EXPECT_TRUE(fs::exists(s.work() / "soc" / "integrations" / (std::string(name) + ".toml"))) << name;

  // The new project loads at once.
  Outcome summary = s.qorv({"config", "show-summary"}, s.work() / "soc");
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_TRUE(summary.out.starts_with("Project: my-soc-playbooks v1.0.0\n")) << summary.out;

  // Run from the parent directory again, so the target now exists. The success text must not come
  // out before the refusal, hence the check for empty output.
  Outcome again = s.qorv({"init", "soc"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "Error: directory 'soc' already exists\n");
  EXPECT_EQ(s.read("soc/.qorv.env"), kSecrets);
}

TEST(Init, LibraryAndDefaultName) {
  Sandbox s;
  // ASSERT, because the file read next exists only if this command worked.
  ASSERT_EQ(s.qorv({"init", "lib", "--lib"}).status, 0);
  EXPECT_EQ(s.read("lib/src/main.qorv"),
            "-- lib \u2014 a Qorv security library\n\nintent DefaultPolicy {\n  max_targets: 10\n"
            "  allowed_actions: [\"alert\"]\n}\n");

  // Without a name `init` takes that of the current directory and still creates a subdirectory, so
  // the project ends up in blue-team/blue-team.
  fs::create_directories(s.work() / "blue-team");
  Outcome o = s.qorv({"init"}, s.work() / "blue-team");
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, created("blue-team"));
  EXPECT_TRUE(fs::exists(s.work() / "blue-team" / "blue-team" / "qorv.toml"));

}

TEST(Pkg, InitKeepsThePackageManifest) {
  Sandbox s;
  Outcome o = s.qorv({"pkg", "init", "pk"});
  EXPECT_EQ(o.status, 0) << o.err;
  // The message lists two files, yet the package also holds tests/test_main.qorv, which
  // InitThenRunTestAndValidate runs. The text is therefore no full inventory of what was created.
  EXPECT_EQ(o.out, "Initialised package: pk\n  created  pk/src/main.qorv\n  created  pk/qorv.toml\n");
  EXPECT_TRUE(s.read("pk/qorv.toml").starts_with("[project]\nname = \"pk\"\nversion = \"0.1.0\"\n"));
  // Unlike plain `init`, a package starts without an integrations directory. One appears later,
  // once the manifest enables an integration and the package is run.
  EXPECT_FALSE(fs::exists(s.work() / "pk" / "integrations"));

  RunOptions colored;
  // Assigning env replaces the whole map, so HOME has to be given again next to the colour switch.
  // Colour must be forced because the output is captured and does not go to a terminal.
  colored.env = {{"HOME", s.home().string()}, {"CLICOLOR_FORCE", "1"}};
  Outcome c = run_qorv({"pkg", "init", "pc"}, s.work(), colored);
  // In the expected text 1;32 is bold green, 1 bold, 2 dim and 0 the reset. Only the verb, the
  // name and the word `created` are styled; paths stay plain.
  EXPECT_EQ(c.out,
            "\x1b[1;32mInitialised\x1b[0m package: \x1b[1mpc\x1b[0m\n  \x1b[2mcreated\x1b[0m  pc/src/main.qorv\n"
            "  \x1b[2mcreated\x1b[0m  pc/qorv.toml\n");
}

// The steps build on one another in a single registry: empty, one package, a refused duplicate,
// two packages, then a removal. Moving one changes what the later ones must print.
TEST(Pkg, RegistryCommands) {
  Sandbox s;
  const std::string reg = s.registry().string();
  Outcome empty = s.qorv({"pkg", "list"});
  EXPECT_EQ(empty.status, 0);
  EXPECT_EQ(empty.out, "No packages installed in " + reg + "\n");

  // Everything after the name in the first line of a successful install, up to the note about the
  // stub.
  const std::string installed =
      " into " + reg + "\nInstalled team-rules\n  \u2139 Package registry is a stub \u2014 real HTTP fetch coming soon\n";
  Outcome in = s.qorv({"pkg", "install", "team-rules"});
  EXPECT_EQ(in.status, 0) << in.err;
  EXPECT_EQ(in.out, "Installing team-rules" + installed);
  EXPECT_FALSE(fs::exists(s.work() / "qorv.toml"));  // outside a project nothing is recorded

  // `add` behaves as `install` does. The progress line is already on standard output when the
  // duplicate is found, so a failed install is not silent there; the error itself goes to standard
  // error.
  Outcome twice = s.qorv({"pkg", "add", "team-rules"});
  EXPECT_EQ(twice.status, 1);
  EXPECT_EQ(twice.out, "Installing team-rules into " + reg + "\n");
  EXPECT_EQ(twice.err, "Error: package 'team-rules' is already installed at " + reg + "/team-rules\n");

  ASSERT_EQ(s.qorv({"pkg", "add", "Alpha"}).status, 0);
  Outcome list = s.qorv({"pkg", "list"});
  // Alpha was installed second but is listed first: the order goes by name, not by time of
  // installation. Stub packages carry version 0.0.0.
  EXPECT_EQ(list.out, "Packages 2 package(s) installed:\n  \u2022 Alpha (0.0.0)\n  \u2022 team-rules (0.0.0)\n");

  Outcome rm = s.qorv({"pkg", "remove", "team-rules"});
  EXPECT_EQ(rm.status, 0) << rm.err;
  EXPECT_EQ(rm.out, "Removed team-rules\n");
  // Removing a package that is gone is an error, not a quiet success, so scripts calling `remove`
  // twice see status 1.
  Outcome gone = s.qorv({"pkg", "remove", "team-rules"});
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.err, "Error: package 'team-rules' is not installed\n");

  // Nothing is updated, yet the status is 0: the command only prints its notice.
  Outcome up = s.qorv({"pkg", "update"});
  EXPECT_EQ(up.status, 0);
  EXPECT_EQ(up.out, "Package registry coming soon \u2014 cannot update yet.\n");
}

TEST(Pkg, Publish) {
  Sandbox s;
  // dir.write() takes paths from the sandbox root, hence the leading `work/`, while
  // Sandbox::read() adds that part itself.
  s.dir.write("work/qorv.toml", "[project]\nname = \"p\"\nversion = \"0.0.0\"\n");
  Outcome bad = s.qorv({"pkg", "publish"});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.out, "");
  // Both problems come back from one call, in this order, so the checks do not stop at the first
  // failure.
  EXPECT_EQ(bad.err, "Error: publish pre-flight failed:\n  - version is 0.0.0\n  - missing project.description\n");

  // Cures both complaints at once: a version other than 0.0.0, and a description.
  s.dir.write("work/qorv.toml", "[project]\nname = \"p\"\nversion = \"1.2.0\"\ndescription = \"d\"\n");
  Outcome ok = s.qorv({"pkg", "publish"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "Ready Pre-flight checks passed for current project.\n  \u2139 Registry upload coming soon.\n");
}

// The project `init` made is one the package commands read and edit in
// place: the dependency is recorded, publishing reads the manifest, and
// `run` still loads every setting (the firewall's exclusions included).
TEST(Pkg, InitThenInstallThenRunKeepsTheConfiguration) {
  Sandbox s;
  ASSERT_EQ(s.qorv({"init", "proj"}).status, 0);
  const fs::path proj = s.work() / "proj";
  // The manifest and the summary are taken before any package command runs. They are the reference
  // for the later comparisons, so they must stay ahead of the install.
  const std::string manifest = s.read("proj/qorv.toml");
  const Outcome summary = s.qorv({"config", "show-summary"}, proj);
  ASSERT_EQ(summary.status, 0) << summary.err;

  Outcome in = s.qorv({"pkg", "install", "team-rules"}, proj);
  EXPECT_EQ(in.status, 0) << in.err;
  // The expected file is the old text followed by the new section, byte for byte. An editor that
  // parsed the file and wrote it out anew would lose comments or layout and fail here.
  EXPECT_EQ(s.read("proj/qorv.toml"), manifest + "\n[dependencies]\nteam-rules = \"*\"\n");

  // The manifest from `init` passes the checks unedited, so it already has a description and a
  // version other than 0.0.0.
  Outcome publish = s.qorv({"pkg", "publish"}, proj);
  EXPECT_EQ(publish.status, 0) << publish.err;

  EXPECT_EQ(s.qorv({"config", "show-summary"}, proj).out, summary.out);
  s.dir.write("work/proj/block.qorv", "check a\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n");
  Outcome run = s.qorv({"run", "block.qorv"}, proj);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8"), std::string::npos)
      << run.err;

  Outcome rm = s.qorv({"pkg", "remove", "team-rules"}, proj);
  EXPECT_EQ(rm.status, 0) << rm.err;
  // Removal takes out the entry but leaves the emptied heading, so the manifest does not return to
  // its exact original text.
  EXPECT_EQ(s.read("proj/qorv.toml"), manifest + "\n[dependencies]\n");
}

// A package as `pkg init` makes it works as its README says, without edits:
// its manifest (no author, its integrations as a list) loads for `run`,
// `test` and `config validate`, and its limit of targets is the bound.
TEST(Pkg, InitThenRunTestAndValidate) {
  Sandbox s;
  ASSERT_EQ(s.qorv({"pkg", "init", "ioc-utils"}).status, 0);
  const fs::path pkg = s.work() / "ioc-utils";
  // The package directory is the working directory, which is how its own manifest gets loaded for
  // this and the following commands.
  const Outcome run = s.qorv({"run", "src/main.qorv"}, pkg);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("Package ioc-utils loaded"), std::string::npos) << run.out;
  const Outcome test = s.qorv({"test", "tests/test_main.qorv"}, pkg);
  EXPECT_EQ(test.status, 0) << test.err;
  EXPECT_NE(test.out.find("PASS TestMain"), std::string::npos) << test.out;
  const Outcome valid = s.qorv({"config", "validate"}, pkg);
  EXPECT_EQ(valid.status, 0) << valid.err;
  const Outcome summary = s.qorv({"config", "show-summary"}, pkg);
  EXPECT_NE(summary.out.find("Project: ioc-utils v0.1.0"), std::string::npos) << summary.out;
  // This is the target limit of the generated manifest as the configuration reports it.
  EXPECT_NE(summary.out.find("blast_radius=50"), std::string::npos) << summary.out;
  // A listed integration is enabled; a name that is none is refused where it stands.
  const std::string manifest = s.read("ioc-utils/qorv.toml");
  std::string edited = manifest;
  // 12 is the length of `enabled = []`. If the generated manifest stopped holding that text,
  // find() would return npos and replace() would throw, so the test fails instead of going on with
  // an unedited file.
  edited.replace(edited.find("enabled = []"), 12, "enabled = [\"edr\", \"nosuch\"]");
  s.dir.write("work/ioc-utils/qorv.toml", edited);
  const Outcome bad = s.qorv({"config", "validate"}, pkg);
  EXPECT_EQ(bad.status, 1);
  EXPECT_NE(bad.err.find("unknown integration `nosuch`"), std::string::npos) << bad.err;
  // The column points at the bad entry, not at the list: `enabled = [` fills columns 1 to 11,
  // `"edr"` 12 to 16, the comma and space 17 and 18, so `"nosuch"` starts at 19.
  EXPECT_NE(bad.err.find("line 17, column 19\n"), std::string::npos) << bad.err;
  // Starts over from the untouched text, since the first edit no longer contains `enabled = []`.
  edited = manifest;
  edited.replace(edited.find("enabled = []"), 12, "enabled = [\"edr\"]");
  s.dir.write("work/ioc-utils/qorv.toml", edited);
  EXPECT_EQ(s.qorv({"run", "src/main.qorv"}, pkg).status, 0);
  // `pkg init` lists no such file, so the configuration file of an enabled integration is made by
  // a later command and must be there after the run.
  EXPECT_TRUE(fs::exists(pkg / "integrations" / "edr.toml"));
}

// A manifest that is there but does not read: the stub is installed, the
// dependency is not, and the command says so.
TEST(Pkg, UnrecordedDependencyFails) {
  Sandbox s;
  // Well-formed TOML with a value of the wrong type. In `name = 5` the 5 is the eighth character,
  // which gives column 8 and the place of the caret in the expected message.
  s.dir.write("work/qorv.toml", "[project]\nname = 5\n");
  Outcome o = s.qorv({"pkg", "install", "k"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.err,
            "Error: package 'k' is installed, but recording it as a dependency failed: invalid qorv.toml: "
            "TOML parse error at line 2, column 8\n  |\n2 | name = 5\n  |        ^\n"
            "invalid type: integer `5`, expected a string\n\n");
  // The failed recording must leave the user's file exactly as it was.
  EXPECT_EQ(s.read("qorv.toml"), "[project]\nname = 5\n");
}

// Names that would address the registry itself or anything above it.
TEST(Pkg, HostileNamesDeleteNothing) {
  Sandbox s;
  ASSERT_EQ(s.qorv({"pkg", "install", "keep"}).status, 0);
  // A package whose name is q__r is its own: `remove q/r` never reaches it.
  ASSERT_EQ(s.qorv({"pkg", "install", "q__r"}).status, 0);
  // Three witnesses at different depths. From the registry `..` is .qorv, which holds `other`, and
  // `../..` is the home, which holds `notes`. The file inside q__r would go if `q/r` were mapped
  // to that directory name.
  s.dir.write("home/.qorv/packages/q__r/mine.qorv", "-- mine\n");
  s.dir.write("home/.qorv/other", "o");
  s.dir.write("home/notes", "n");
  const std::string parts = "'.' and '..' cannot be parts of a name";
  // `args` is the full command line, its last element the name under test; `error` leaves out the
  // "Error: " and the newline that the loop adds. An empty name, `.` and `keep/..` would all
  // resolve to the registry itself.
  struct Row {
    std::vector<std::string> args;
    std::string error;
  } rows[] = {
      {{"pkg", "remove", ""}, "invalid package name '': a name cannot be empty"},
      {{"pkg", "remove", "."}, "invalid package name '.': " + parts},
      {{"pkg", "remove", ".."}, "invalid package name '..': " + parts},
      {{"pkg", "remove", "../.."}, "invalid package name '../..': " + parts},
      {{"pkg", "remove", "keep/.."}, "invalid package name 'keep/..': " + parts},
      {{"pkg", "remove", "..\\.."}, "invalid package name '..\\..': a name cannot hold a backslash"},
      {{"pkg", "install", ".."}, "invalid package name '..': " + parts},
      {{"pkg", "add", ""}, "invalid package name '': a name cannot be empty"},
      {{"pkg", "init", "../escape"}, "invalid package name '../escape': " + parts},
      {{"init", "a/../../b"}, "invalid package name 'a/../../b': " + parts},
      {{"pkg", "remove", "q/r"}, "invalid package name 'q/r': a name cannot hold '/'"},
      {{"pkg", "install", "q/r"}, "invalid package name 'q/r': a name cannot hold '/'"},
      {{"pkg", "init", "q/r"}, "invalid package name 'q/r': a name cannot hold '/'"},
  };
  for (const auto& row : rows) {
    Outcome o = s.qorv(row.args);
    EXPECT_EQ(o.status, 1) << row.args.back();
    // Empty output shows that the name is refused before any work starts: an install that gets
    // further prints its "Installing" line first, even when it then fails.
    EXPECT_EQ(o.out, "") << row.args.back();
    EXPECT_EQ(o.err, "Error: " + row.error + "\n") << row.args.back();
  }
  EXPECT_TRUE(fs::exists(s.registry() / "keep" / "qorv.toml"));
  // dir.read() gives no value for an absent file, which compares unequal to the text, so this
  // covers deletion as well as change.
  EXPECT_EQ(s.dir.read("home/.qorv/other"), "o");
  EXPECT_EQ(s.dir.read("home/notes"), "n");
  // `../escape` from the working directory would have landed here, beside home and work.
  EXPECT_FALSE(fs::exists(s.dir.path() / "escape"));
  EXPECT_FALSE(fs::exists(s.work() / "q"));
  EXPECT_EQ(s.dir.read("home/.qorv/packages/q__r/mine.qorv"), "-- mine\n");
  EXPECT_EQ(s.qorv({"pkg", "list"}).out,
            "Packages 2 package(s) installed:\n  \u2022 keep (0.0.0)\n  \u2022 q__r (0.0.0)\n");
}

}  // namespace
}  // namespace qorv::e2e
