// The package operations in a temporary home and project directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pkg/manager.h"

namespace qorv::pkg {
namespace {

namespace fs = std::filesystem;

// Runs the package operations against real files: init, install, list, remove and publish work in
// a fresh home and project directory, and the tests then read back what is on disk. PkgTest points
// HOME and the working directory there before each test; HOME decides where the registry lies, the
// working directory which qorv.toml is the current one. Both belong to the whole process, so these
// tests cannot run at the same time as others in one process. slurp reads files back as raw bytes,
// and spit lays down the starting ones.
std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened gives an empty string, the same as an empty file. Where that
  // matters the tests ask for existence or size too, as with evidence/.gitkeep.
  s << f.rdbuf();
  return s.str();
}

void spit(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the operation under test reads it. Earlier content is replaced.
  std::ofstream(p, std::ios::binary) << text;
}

// HOME and the working directory point into a fresh directory while a test
// runs; both are restored afterwards.
class PkgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes over the six X's in place, so the template must be a writable string that
    // ends in them.
    std::string tmpl = (fs::temp_directory_path() / "qorv-pkg-XXXXXX").string();
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    // Links in the temporary path are resolved once here, so expected paths and messages are built
    // from the real location.
    root_ = fs::canonical(tmpl);
    home_ = root_ / "home";
    project_ = root_ / "project";
    fs::create_directories(home_);
    fs::create_directories(project_);
    if (const char* h = std::getenv("HOME")) old_home_ = h;
    old_cwd_ = fs::current_path();
    ::setenv("HOME", home_.c_str(), 1);
    fs::current_path(project_);
  }
  void TearDown() override {
    // Has to come before the removal, or the process would be left in a directory that no longer
    // exists.
    fs::current_path(old_cwd_);
    if (old_home_)
      ::setenv("HOME", old_home_->c_str(), 1);
    else
      ::unsetenv("HOME");
    std::error_code ec;
    // The error_code form reports a failed removal through ec instead of throwing, so leftovers do
    // not fail a test that passed.
    fs::remove_all(root_, ec);
  }
  // Spelled out by hand and not taken from registry_dir(), so the tests check the location too. It
  // creates nothing.
  fs::path registry() const { return home_ / ".qorv" / "packages"; }

  fs::path root_, home_, project_, old_cwd_;
  // Has no value when HOME was not set at all, which TearDown restores with unsetenv; a HOME set
  // to "" is kept as a value.
  std::optional<std::string> old_home_;
};

TEST_F(PkgTest, RegistryLocation) {
  EXPECT_EQ(registry_dir(), registry());
  ::setenv("HOME", "", 1);
  // An empty HOME counts as none: the registry is then relative to the working directory.
  EXPECT_EQ(registry_dir(), fs::path(".qorv/packages"));
  ::unsetenv("HOME");
  EXPECT_EQ(registry_dir(), fs::path(".qorv/packages"));
}

TEST_F(PkgTest, InitWritesTheSkeleton) {
  ASSERT_TRUE(pkg_init("demo"));
  const fs::path d = project_ / "demo";
  EXPECT_EQ(slurp(d / "src/main.qorv"),
            "-- demo \u2014 a Qorv security package\n\nintent DefaultPolicy {\n  max_targets: 10\n"
            "  allowed_actions: [\"alert\", \"notify\"]\n}\n\ncheck Main intent DefaultPolicy\n"
            "  alert low \"Package demo loaded\"\nend\n");
  EXPECT_EQ(slurp(d / "tests/test_main.qorv"), "-- Tests for demo\n\ncheck TestMain\n  alert low \"Test suite loaded\"\nend\n");
  EXPECT_TRUE(fs::is_regular_file(d / "evidence/.gitkeep"));
  EXPECT_EQ(fs::file_size(d / "evidence/.gitkeep"), 0u);
  EXPECT_EQ(slurp(d / ".gitignore"), ".qorv_evidence.json\n*.qorvbc\ndist/\nevidence/*.json\n");
  EXPECT_EQ(slurp(d / "README.md"),
            "# demo\n\nA Qorv security package.\n\n## Usage\n\n```\nqorv run src/main.qorv\n```\n\n## Tests\n\n```\n"
            "qorv test tests/test_main.qorv\n```\n");
  const std::string manifest = slurp(d / "qorv.toml");
  // Compares just the opening part; the two finds below pick single lines from the rest.
  EXPECT_TRUE(manifest.starts_with("[project]\nname = \"demo\"\nversion = \"0.1.0\"\n"
                                   "description = \"demo security package\"\nauthors = []\nlicense = \"MIT\"\n"
                                   "entry = \"src/main.qorv\"\n\n[dependencies]\n\n[evidence]\n"))
      << manifest;
  EXPECT_NE(manifest.find("formats = [\"json\"]\n"), std::string::npos);
  EXPECT_NE(manifest.find("max_targets = 50\n"), std::string::npos);

  // A second time, and over a plain file: refused, nothing written.
  EXPECT_EQ(pkg_init("demo").error(), "directory 'demo' already exists");
  spit(project_ / "taken", "x");
  EXPECT_EQ(pkg_init("taken").error(), "directory 'taken' already exists");
  EXPECT_EQ(slurp(project_ / "taken"), "x");
}

TEST_F(PkgTest, InstallListRemove) {
  // A registry directory that does not exist gives an empty list, not an error.
  EXPECT_TRUE(pkg_list().value().empty());  // no registry yet
  ASSERT_TRUE(pkg_install("a-b"));
  const fs::path dir = registry() / "a-b";
  EXPECT_EQ(slurp(dir / "src/main.qorv"), "-- a-b (stub)\n");
  EXPECT_EQ(slurp(dir / "qorv.toml"),
            "[project]\nname = \"a-b\"\nversion = \"0.0.0\"\ndescription = \"Stub for a-b (registry coming soon)\"\n"
            "authors = []\nlicense = \"\"\nentry = \"\"\n\n[dependencies]\n\n[evidence]\noutput_dir = \"\"\n"
            "chain_enabled = false\nformats = []\n\n[integrations]\nenabled = []\n\n[safety]\n"
            "require_intent = false\ndry_run_default = false\n");
  // Outside a project nothing is recorded and no manifest appears.
  EXPECT_FALSE(fs::exists(project_ / "qorv.toml"));
  EXPECT_EQ(pkg_install("a-b").error(), "package 'a-b' is already installed at " + dir.string());

  ASSERT_TRUE(pkg_install("Zed"));
  // One name, one directory: a__b is a name of its own.
  ASSERT_TRUE(pkg_install("a__b"));
  fs::create_directories(registry() / "bare");  // no manifest
  spit(registry() / "notes.txt", "not a package");
  auto list = pkg_list().value();
  // Directories count as packages with or without a manifest, so bare is the fourth; the plain
  // file notes.txt is passed over.
  ASSERT_EQ(list.size(), 4u);
  // The order is by byte value: 'Z' (0x5A) comes before 'a' (0x61), and at the second character
  // '-' (0x2D) before '_' (0x5F).
  EXPECT_EQ(list[0].name, "Zed");
  EXPECT_EQ(list[1].name, "a-b");
  EXPECT_EQ(list[1].version, "0.0.0");
  EXPECT_EQ(list[1].path, dir);
  EXPECT_EQ(list[2].name, "a__b");
  EXPECT_EQ(list[3].name, "bare");
  EXPECT_EQ(list[3].version, "?");

  ASSERT_TRUE(pkg_remove("a-b"));
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_TRUE(fs::exists(registry() / "a__b" / "qorv.toml"));
  EXPECT_EQ(pkg_remove("a-b").error(), "package 'a-b' is not installed");
}

TEST_F(PkgTest, DependenciesOfTheCurrentManifest) {
  spit(project_ / "qorv.toml", "-- mine\n[project]\nname = \"p\" -- the name\n\n[dependencies]\nold = \"1\"\n");
  ::chmod((project_ / "qorv.toml").c_str(), 0640);
  ASSERT_TRUE(pkg_install("sigma"));
  EXPECT_EQ(slurp(project_ / "qorv.toml"),
            "-- mine\n[project]\nname = \"p\" -- the name\n\n[dependencies]\nold = \"1\"\nsigma = \"*\"\n");
  struct stat st {};
  ASSERT_EQ(::stat("qorv.toml", &st), 0);
  // The mask drops the file type bits. 0640 differs from the 0644 that a new file gets under the
  // common umask 022, so a rewrite that lost the mode would show.
  EXPECT_EQ(st.st_mode & 07777, 0640u);  // the rewrite keeps the file's permissions

  // Listed already: the entry becomes "*" again after a reinstall.
  ASSERT_TRUE(pkg_remove("sigma"));
  // Install and remove cancel out here: the sigma line goes, and the other bytes, comments
  // included, are as before.
  EXPECT_EQ(slurp(project_ / "qorv.toml"), "-- mine\n[project]\nname = \"p\" -- the name\n\n[dependencies]\nold = \"1\"\n");
  // Removing a package the manifest lists but the registry lacks fails.
  EXPECT_EQ(pkg_remove("old").error(), "package 'old' is not installed");
  ASSERT_TRUE(pkg_install("old"));
  EXPECT_NE(slurp(project_ / "qorv.toml").find("old = \"*\"\n"), std::string::npos);
}

// The manifest lives elsewhere behind a link: the link stays, the target
// changes.
TEST_F(PkgTest, LinkedManifestIsWrittenWhereItLives) {
  spit(root_ / "shared.toml", "[project]\nname = \"p\"\n");
  fs::create_symlink(root_ / "shared.toml", project_ / "qorv.toml");
  ASSERT_TRUE(pkg_install("k"));
  // Renaming a new file onto qorv.toml would replace the link itself and leave shared.toml
  // unchanged; this check and the next would both catch that.
  EXPECT_TRUE(fs::is_symlink(project_ / "qorv.toml"));
  EXPECT_EQ(slurp(root_ / "shared.toml"), "[project]\nname = \"p\"\n\n[dependencies]\nk = \"*\"\n");
}

// A manifest that is there but cannot take the dependency fails the
// install; the stub stays installed.
TEST_F(PkgTest, UnrecordedDependencyIsAnError) {
  spit(project_ / "qorv.toml", "[project\n");
  // "[project" is 8 characters, so the missing bracket is reported at column 9, where the line
  // ends.
  EXPECT_EQ(pkg_install("k").error(),
            "package 'k' is installed, but recording it as a dependency failed: invalid qorv.toml: "
            "TOML parse error at line 1, column 9\n  |\n1 | [project\n  |         ^\nexpected `]` after table name\n");
  EXPECT_TRUE(fs::exists(registry() / "k"));
  EXPECT_EQ(slurp(project_ / "qorv.toml"), "[project\n");

  fs::remove(project_ / "qorv.toml");
  fs::create_directory(project_ / "qorv.toml");
  // Needs a new name, because k still counts as installed and would be refused for that reason. A
  // directory in place of the file fails on reading, not on parsing.
  EXPECT_EQ(pkg_install("j").error(),
            "package 'j' is installed, but recording it as a dependency failed: cannot read ./qorv.toml: Is a directory");

  // A removal leaves an unreadable manifest alone and still succeeds.
  EXPECT_TRUE(pkg_remove("k"));
}

TEST_F(PkgTest, PublishPreflight) {
  EXPECT_EQ(pkg_publish().error(), "cannot read ./qorv.toml: No such file or directory");
  ASSERT_TRUE(pkg_install("stubby"));
  fs::current_path(registry() / "stubby");
  // The stub manifest has a name and a description, so its version is the one complaint.
  EXPECT_EQ(pkg_publish().error(), "publish pre-flight failed:\n  - version is 0.0.0");
  fs::current_path(project_);
  spit(project_ / "qorv.toml", "[project]\nname = \"\"\nversion = \"0.0.0\"\n");
  // The failures are gathered, not cut off at the first. An empty name counts as missing, just as
  // the absent description does.
  EXPECT_EQ(pkg_publish().error(),
            "publish pre-flight failed:\n  - missing project.name\n  - version is 0.0.0\n  - missing project.description");
  // The version is matched as a whole text: "0.0.0-beta" and "0.0" come close to "0.0.0" but pass.
  for (const char* version : {"0.0.0-beta", "0.0"}) {
    spit(project_ / "qorv.toml", std::string("[project]\nname = \"n\"\nversion = \"") + version + "\"\ndescription = \"d\"\n");
    EXPECT_TRUE(pkg_publish()) << version;
  }
}

// Names that would reach outside the registry, or be the registry itself,
// are refused before any file is touched.
TEST_F(PkgTest, HostileNamesTouchNothing) {
  ASSERT_TRUE(pkg_install("keep"));
  // From the registry, ".." leads to .qorv, where this file lies. The package keep and mine.txt do
  // the same duty for the registry itself and the project directory.
  spit(home_ / ".qorv" / "sentinel", "s");
  spit(project_ / "mine.txt", "m");
  // Comes ahead of the slash rule: "x/.." and "a/./b" also hold a '/' and still get this text,
  // while "q/r" gets the one about '/'.
  const std::string parts = "'.' and '..' cannot be parts of a name";
  const std::string plain =
      "a name is letters, digits, '-', '_' and '.', begins with a letter or digit and is at most 100 bytes";
  struct Case {
    std::string name;
    std::string error;
  } cases[] = {
      {"", "invalid package name '': a name cannot be empty"},
      {".", "invalid package name '.': " + parts},
      {"..", "invalid package name '..': " + parts},
      {"../..", "invalid package name '../..': " + parts},
      {"x/..", "invalid package name 'x/..': " + parts},
      {"a/./b", "invalid package name 'a/./b': " + parts},
      {"./", "invalid package name './': " + parts},
      {"..\\x", "invalid package name '..\\x': a name cannot hold a backslash"},
      {std::string("a\0b", 3), "invalid package name 'a\\u{0}b': a name cannot hold a NUL character"},
      {"q/r", "invalid package name 'q/r': a name cannot hold '/'"},
      {"/keep", "invalid package name '/keep': a name cannot hold '/'"},
      {"keep/", "invalid package name 'keep/': a name cannot hold '/'"},
      {"-rf", "invalid package name '-rf': " + plain},
      {".hidden", "invalid package name '.hidden': " + plain},
      {"x{y}\"z", "invalid package name 'x{y}\"z': " + plain},
      {"n\ncheck", "invalid package name 'n\\ncheck': " + plain},
      {"a b", "invalid package name 'a b': " + plain},
      {"caf\u00e9", "invalid package name 'caf\u00e9': " + plain},
      {std::string(101, 'a'), "invalid package name '" + std::string(101, 'a') + "': " + plain},
  };
  // The three operations must give the same text for a name, so a rule changed for one has to
  // change for the others. The last row, 101 letters, is one byte over the limit.
  for (const auto& c : cases) {
    EXPECT_EQ(pkg_remove(c.name).error(), c.error);
    EXPECT_EQ(pkg_install(c.name).error(), c.error);
    EXPECT_EQ(pkg_init(c.name).error(), c.error);
  }
  EXPECT_TRUE(fs::exists(registry() / "keep" / "qorv.toml"));
  EXPECT_EQ(slurp(home_ / ".qorv" / "sentinel"), "s");
  EXPECT_EQ(slurp(project_ / "mine.txt"), "m");
  EXPECT_EQ(pkg_list().value().size(), 1u);
}

// An entry of the registry that leads elsewhere is not deleted through.
TEST_F(PkgTest, RemovalStaysInsideTheRegistry) {
  spit(root_ / "elsewhere" / "precious", "p");
  fs::create_directories(registry());
  fs::create_directory_symlink(root_ / "elsewhere", registry() / "link");
  // "link" is a valid name, so the name rules let it through; the refusal comes from where the
  // entry leads.
  auto r = pkg_remove("link");
  ASSERT_FALSE(r);
  // The message names the entry in the registry, not the place it links to.
  EXPECT_EQ(r.error(), "refusing to remove " + (registry() / "link").string() +
                           ": it is not a package directory inside " + registry().string());
  EXPECT_EQ(slurp(root_ / "elsewhere" / "precious"), "p");
}

}  // namespace
}  // namespace qorv::pkg
