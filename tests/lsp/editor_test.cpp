// A real editor drives the server: Neovim's built-in LSP client, headless,
// opens a playbook and asks for diagnostics, hover and definition.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../needs_tool.h"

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
// `lead` (lines of playbook, `lead_lines` of them) goes before the fixture.
std::string drive_neovim(const std::string& nvim, const std::string& fixture, bool only_diagnostics = false,
                         const std::string& setup = {}, const std::string& lead = {}, std::size_t lead_lines = 0,
                         bool ranges = false) {
  const fs::path here = fs::path(QORV_SOURCE_DIR) / "tests/lsp/editor";
  const fs::path dir = fs::temp_directory_path() / ("qorv-lsp-editor-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  fs::copy_file(here / fixture, dir / fixture, fs::copy_options::overwrite_existing);
  if (!lead.empty()) {
    std::ifstream in(here / fixture);
    std::stringstream text;
    text << in.rdbuf();
    std::ofstream(dir / fixture) << lead << text.str();
  }
  const fs::path out = dir / "answers.txt";

  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) env_s.emplace_back(*e);
  env_s.push_back("QORV_LSP_FIXTURE=" + (dir / fixture).string());
  env_s.push_back("QORV_LSP_OUT=" + out.string());
  if (only_diagnostics) env_s.push_back("QORV_LSP_ONLY_DIAGNOSTICS=1");
  if (ranges) env_s.push_back("QORV_LSP_RANGES=1");
  if (lead_lines) env_s.push_back("QORV_LSP_BASE=" + std::to_string(lead_lines));
  if (!setup.empty()) {
    std::ofstream(dir / "setup.lua") << setup;
    env_s.push_back("QORV_LSP_SETUP=" + (dir / "setup.lua").string());
    // `qorv` as the set-up names it: the binary under test first on the path.
    const char* path = std::getenv("PATH");
    for (auto& e : env_s)
      if (e.starts_with("PATH=")) e.clear();
    std::erase(env_s, std::string());
    env_s.push_back("PATH=" + fs::path(std::getenv("QORV_BIN")).parent_path().string() + ":" + (path ? path : ""));
  }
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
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
  QORV_NEEDS_TOOL(nvim, "nvim");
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

// The same answers with megabytes of playbook before it: the editor waits
// for nothing that grows with the document.
TEST(Editor, NeovimIsAnsweredOnALargeDocument) {
  const auto nvim = find_nvim();
  QORV_NEEDS_TOOL(nvim, "nvim");
  std::string lead;
  constexpr std::size_t kBlocks = 80000;
  for (std::size_t i = 0; i < kBlocks; ++i) {
    const std::string n = std::to_string(i);
    lead += "check pad_" + n + "\n  set v_" + n + " = " + n + "\nend\n";
  }
  ASSERT_GT(lead.size(), 2'000'000u);
  EXPECT_EQ(drive_neovim(*nvim, "containment.qorv", false, {}, lead, 3 * kBlocks),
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
  QORV_NEEDS_TOOL(nvim, "nvim");
  EXPECT_EQ(drive_neovim(*nvim, "missing_end.qorv", true),
            "started true\n"
            "diagnostics true\n"
            "diagnostic 2:0 qorv-parse unexpected token Eof, expected End\n");
}

// A misspelt keyword, module or function, a stray value and a second
// `define` are marked where they stand, each one character wide.
TEST(Editor, NeovimMarksMisspellingsWhereTheyStand) {
  const auto nvim = find_nvim();
  QORV_NEEDS_TOOL(nvim, "nvim");
  EXPECT_EQ(drive_neovim(*nvim, "misspelt.qorv", true, {}, {}, 0, true),
            "started true\n"
            "diagnostics true\n"
            "diagnostic 2:2-2:3 qorv-sema undefined name 'alrt'\n"
            "diagnostic 2:7-2:8 qorv-sema undefined name 'high'\n"
            "diagnostic 2:12-2:13 qorv-sema this statement has no effect: `\"Phishing from {sender}\"`\n"
            "diagnostic 3:14-3:15 qorv-sema this statement has no effect: `contains`\n"
            "diagnostic 3:23-3:24 qorv-sema this statement has no effect: `\"paypa1\"`\n"
            "diagnostic 5:6-5:7 qorv-sema undefined name 'firewal'\n"
            "diagnostic 5:14-5:15 qorv-sema undefined name 'block'\n"
            "diagnostic 5:20-5:21 qorv-sema undefined name 'ip'\n"
            "diagnostic 5:23-5:24 qorv-sema this statement has no effect: `\"198.51.100.7\"`\n"
            "diagnostic 8:10-8:11 qorv-sema undefined name 'lenn'\n"
            "diagnostic 15:7-15:8 qorv-sema duplicate definition of 'f'\n");
}

// The help of `qorv lsp` says how an editor connects, and what it says
// works: its Neovim set-up, run as written, gets the server's diagnostics.
TEST(Editor, TheHelpsNeovimSetUpConnects) {
  std::string help;
  {
    const std::string cmd = std::string(std::getenv("QORV_BIN")) + " help lsp";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) help.append(buf, n);
    ASSERT_EQ(::pclose(p), 0) << help;
  }
  EXPECT_EQ(help.find("vscode-qorv"), std::string::npos) << help;
  const auto from = help.find("init.lua:\n\n");
  ASSERT_NE(from, std::string::npos) << help;
  const auto to = help.find("\n\n", from + 11);
  ASSERT_NE(to, std::string::npos) << help;
  const std::string setup = help.substr(from + 11, to - from - 11);
  EXPECT_NE(setup.find("'qorv', 'lsp'"), std::string::npos) << setup;

  const auto nvim = find_nvim();
  QORV_NEEDS_TOOL(nvim, "nvim");
  EXPECT_EQ(drive_neovim(*nvim, "containment.qorv", true, setup),
            "diagnostics true\n"
            "diagnostic 3:10 qorv-sema kinetic action 'firewall block' must be inside a `do` block\n"
            "client qorv\n");
}

}  // namespace
