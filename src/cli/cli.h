#pragma once
// The parsed command line: one record per subcommand, in the order of the
// help listing and of the dispatch.
#include <chrono>
#include <cstddef>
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

  // As the guard takes them; a bound too large to hold is none.
  std::size_t memory_bytes() const {
    return memory_limit > (~std::size_t{0} >> 20) ? 0 : static_cast<std::size_t>(memory_limit) << 20;
  }
  std::chrono::milliseconds time() const {
    constexpr std::uint64_t kCentury = std::uint64_t{100} * 365 * 24 * 3600;
    return std::chrono::milliseconds(time_limit > kCentury ? 0 : static_cast<std::int64_t>(time_limit) * 1000);
  }
  std::optional<std::uint64_t> instructions() const {
    return budget ? std::optional<std::uint64_t>(budget) : std::nullopt;
  }
};
struct DaemonCmd {
  std::uint16_t port = 0;
  Path playbooks_dir;
  std::uint64_t reload_interval = 0;
  std::string host;  // the address to bind: loopback unless asked otherwise
  RunBounds bounds;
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
