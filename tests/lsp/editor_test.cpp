// A real editor drives the server: Neovim's built-in LSP client, headless,
// opens a playbook and asks for diagnostics, hover and definition.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;

std::optional<std::string> find_nvim() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    const fs::path p = fs::path(dir) / "nvim";
    if (::access(p.c_str(), X_OK) == 0) return p.string();
  }
  return std::nullopt;
}

// Runs Neovim headless on a copy of the fixture; what the script wrote, or
// a failure text.
std::string drive_neovim(const std::string& nvim, const std::string& fixture, bool only_diagnostics = false) {
  const fs::path here = fs::path(QORV_SOURCE_DIR) / "tests/lsp/editor";
  const fs::path dir = fs::temp_directory_path() / ("qorv-lsp-editor-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(here / fixture, dir / fixture, fs::copy_options::overwrite_existing);
  const fs::path out = dir / "answers.txt";

  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
  env_s.push_back("QORV_LSP_FIXTURE=" + (dir / fixture).string());
  env_s.push_back("QORV_LSP_OUT=" + out.string());
  if (only_diagnostics) env_s.push_back("QORV_LSP_ONLY_DIAGNOSTICS=1");
  env_s.push_back("HOME=" + dir.string());  // no user state of the machine's editor
  env_s.push_back("XDG_STATE_HOME=" + dir.string());
  env_s.push_back("XDG_CACHE_HOME=" + dir.string());
  std::vector<char*> envp;
  for (auto& e : env_s) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args{"nvim", "--headless", "--clean", "-u", (here / "test_init.lua").string()};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = ::posix_spawn(&pid, nvim.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  if (spawned != 0) return "nvim did not start";
  int status = -1;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      fs::remove_all(dir);
      return "nvim did not finish";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  fs::remove_all(dir);
  return got.str();
}

TEST(Editor, NeovimGetsDiagnosticsHoverAndDefinition) {
  const auto nvim = find_nvim();
  if (!nvim) GTEST_SKIP() << "nvim is not installed (scripts/deps installs it)";
  // Neovim reports columns in bytes: it converted the server's UTF-16 units.
  EXPECT_EQ(drive_neovim(*nvim, "containment.qorv"),
            "started true\n"
            "diagnostics true\n"
            "diagnostic 3:10 qorv-sema kinetic action 'firewall block' must be inside a `do` block\n"
            "encoding utf-16\n"
            "hover 2:10 ## `set` \xE2\x80\x94 Mutable Variable\n"
            "hover 3:19 ## `block` \xE2\x80\x94 Block \xE2\x9B\x94 (Kinetic)\n"
            "hover 3:2 null\n"
            "definition 2:10 byte 14\n");
}

// A missing `end` at the end of a document that ends with a line break is
// reported where the input ends: the start of the line after the last.
TEST(Editor, NeovimTakesTheEndOfInputBelowTheLastLine) {
  const auto nvim = find_nvim();
  if (!nvim) GTEST_SKIP() << "nvim is not installed (scripts/deps installs it)";
  EXPECT_EQ(drive_neovim(*nvim, "missing_end.qorv", true),
            "started true\n"
            "diagnostics true\n"
            "diagnostic 2:0 qorv-parse unexpected token Eof, expected End\n");
}

}  // namespace
