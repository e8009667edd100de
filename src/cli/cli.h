#pragma once
// The parsed command line: one record per subcommand, in the order of the
// help listing and of the dispatch.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qorv::cli {

using Path = std::filesystem::path;

struct RunCmd {
  Path file;
  bool dry_run = false;
  std::vector<std::string> args;
};
struct GuardCmd {
  Path file;
  bool json = false;
};

struct ConfigShowSummary {};
struct ConfigValidate {};
struct ConfigShow {
  std::string name;
};
struct ConfigInit {
  std::string name;
};
using ConfigAction = std::variant<ConfigShowSummary, ConfigValidate, ConfigShow, ConfigInit>;
struct ConfigCmd {
  ConfigAction action;
};

struct FmtCmd {
  std::vector<Path> paths;
  bool check = false;
  bool stdout_ = false;
};
struct TestCmd {
  Path file;
  std::optional<std::string> filter;
};
struct InitCmd {
  std::optional<std::string> name;
  bool lib = false;
};

struct PkgInit {
  std::string name;
};
struct PkgInstall {
  std::string package;
};
struct PkgAdd {
  std::string package;
};
struct PkgRemove {
  std::string package;
};
struct PkgList {};
struct PkgUpdate {};
struct PkgPublish {};
using PkgAction = std::variant<PkgInit, PkgInstall, PkgAdd, PkgRemove, PkgList, PkgUpdate, PkgPublish>;
struct PkgCmd {
  PkgAction action;
};

struct DocGen {
  Path output;
};
struct DocCmd {
  DocGen action;
};

struct ExportEvidence {
  std::string format = "json";
  std::optional<Path> output;
};
struct ExportCmd {
  ExportEvidence action;
};

struct RustCmd {
  Path file;
  std::optional<Path> output;
};
struct LspCmd {};
// Bounds of one run of code the server did not write (0: none).
struct RunBounds {
  std::uint64_t time_limit = 0;    // seconds
  std::uint64_t memory_limit = 0;  // MiB
  std::uint64_t budget = 0;        // work units
  std::uint64_t max_runs = 0;      // runs at once, past which a request is refused; 0: the server's default
};
struct DaemonCmd {
  std::uint16_t port = 0;
  Path playbooks_dir;
  std::uint64_t reload_interval = 0;
  std::string host;  // the address to bind: loopback unless asked otherwise
  RunBounds bounds;
  std::uint64_t client_runs = 0;  // events one client may have at once; 0: half of max_runs
};
struct VeltrixDevCmd {
  std::uint16_t port = 0;
  std::string host;  // the address to bind: loopback unless asked otherwise
};

struct NerithAnalyze {
  std::string text;
  std::string severity;
  std::string id;
  bool execute = false;
};
struct NerithExtractIocs {
  std::string text;
};
struct NerithMockQuery {
  std::string prompt;
};
using NerithAction = std::variant<NerithAnalyze, NerithExtractIocs, NerithMockQuery>;
struct NerithCmd {
  NerithAction action;
};

struct PlaygroundCmd {
  std::uint16_t port = 0;
  std::string host;  // the address to bind: loopback unless asked otherwise
  RunBounds bounds;
};
struct YcfCmd {
  Path file;
  bool html = false;
  std::optional<Path> output;
};
struct QuiltarCmd {
  Path file;
  std::string title;
  Path output;
};

using Commands = std::variant<RunCmd, GuardCmd, ConfigCmd, FmtCmd, TestCmd, InitCmd, PkgCmd, DocCmd,
                              ExportCmd, RustCmd, LspCmd, DaemonCmd, VeltrixDevCmd, NerithCmd,
                              PlaygroundCmd, YcfCmd, QuiltarCmd>;

struct Cli {
  std::uint8_t verbose = 0;
  bool no_color = false;
  std::optional<Commands> command;  // absent: the interactive shell
};

}  // namespace qorv::cli
