#pragma once
// The command-line grammar of `qorv` and its parser. The definition is a set
// of constant tables (grammar_table.cpp); parsing is a pure function of the
// argument list, so tests can drive it without ending the process.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/cli.h"

namespace qorv::cli {

enum class ValueKind : std::uint8_t { Path, Text, Flag, Count, Port, Seconds };

struct ArgSpec {
  std::string_view id;
  char short_name = 0;         // 0: none
  std::string_view long_name;  // empty: positional
  ValueKind kind = ValueKind::Flag;
  std::string_view value_name;
  std::string_view default_text;  // empty: no default
  std::string_view help;
  bool required = false;
  bool list = false;
  bool trailing = false;  // once it has a value, every later argument is one

  constexpr bool positional() const { return long_name.empty() && short_name == 0; }
  constexpr bool takes_value() const { return kind != ValueKind::Flag && kind != ValueKind::Count; }
};

struct CommandSpec {
  std::string_view name;
  std::string_view about;
  std::string_view long_about;  // empty: the about serves `--help` too
  std::span<const ArgSpec> args;
  std::span<const CommandSpec> subcommands;  // non-empty for groups
};

// The whole definition: the top-level command with every subcommand.
const CommandSpec& root_command();
// -v/--verbose and --no-color, accepted at every level.
std::span<const ArgSpec> global_args();

inline constexpr std::string_view kVersionText =
    "Qorv 1.22 (Tolvane) - made by the Qorv developers";

// What the parser decided instead of a Cli: text for each stream and the
// exit status (0 after help or version, 2 after a usage error).
struct ParseExit {
  int status = 0;
  std::string out;
  std::string err;
};

// argv[0] names the program; the rest are the arguments.
std::variant<Cli, ParseExit> parse_command_line(std::span<const std::string> argv);

// Help page of the command at `path` (names below the root), short (-h) or long (--help).
std::string render_help(std::span<const CommandSpec* const> path, std::string_view bin_name, bool long_help);

}  // namespace qorv::cli
