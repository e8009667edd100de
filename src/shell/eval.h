#pragma once
// One evaluation: the rebuilt source through every stage `run` uses (lex,
// parse, analysis, intents, compile, a fresh guard) under the project's
// rules, and the display of its failure and of its new output.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/io.h"
#include "shell/state.h"
#include "vm/guard.h"

namespace qorv::shell {

// What the project asks of every run, as `run` applies it.
struct RunRules {
  bool strict_taint = false;           // a taint warning is an error
  std::uint64_t max_blast_radius = 0;  // bound on every check's targets; 0: none
  vm::GuardConfig guard;               // the firewall's exclusion ranges
  std::vector<std::filesystem::path> protected_paths;
  // Set by a stop signal while a run is under way; the guard polls it.
  const std::atomic<int>* interrupt = nullptr;
  // Runs the guard's work, e.g. with stop signals caught for its length.
  std::function<void(const std::function<void()>&)> around_run;
  std::function<void()> yield;  // between two checks of a run
};

enum class ExecErrorKind : unsigned char { Lex, Parse, Type, Intent, Codegen, Runtime };

struct ExecError {
  ExecErrorKind kind = ExecErrorKind::Lex;
  std::string message;
  int signal = 0;  // a runtime error caused by a stop signal: its number
};

std::string_view label(ExecErrorKind kind);

// The output of one run, with where each check's share of it ends: check i
// (module order) produced evidence [ends[i-1], ends[i]) and, of each module,
// the actions between the two counts.
struct RunOutput {
  vm::VmOutput output;
  struct Part {
    std::uint32_t source_start = 0;  // where the check block starts in the source
    std::size_t evidence_end = 0;
    std::map<std::string, std::size_t> actions_end;
  };
  std::vector<Part> parts;  // the checks that ran, in order
};

// Lex, parse, analysis, intents and compile without running: whether the
// text is a program the shell can evaluate. Warnings are not printed.
std::expected<void, ExecError> check_source(std::string_view source, const RunRules& rules);
// The whole pipeline; the analysis warnings and the guard's own lines
// (alerts, notifications, print) are written to io.out as they come.
std::expected<RunOutput, ExecError> exec_source(std::string_view source, const RunRules& rules, const Style& style,
                                                const Io& io);

void print_exec_error(const ExecError& error, const Style& style, const Io& io);
std::string color_tag(std::string_view tag, const Style& style);

// The output the new item produced. A check block shows its own block's
// output in full; a statement shows what the statements' block produced
// beyond what was shown of it before. Either way the statements' counts
// become this run's, and each shown evidence entry joins the log once.
// `item_begin`/`item_end` bound the new entry's text in the source; for a
// statement they bound the statements' block, which starts at `repl_start`.
struct NewItem {
  bool statement = false;
  std::uint32_t item_begin = 0, item_end = 0;
  std::optional<std::uint32_t> repl_start;
};
void show_new_output(const RunOutput& run, const NewItem& item, ReplState& state, const Style& style, const Io& io);
// The entry stored last, as it stands in state.build_source(): the last
// statement (`statement`) or the last definition.
NewItem last_entry(const ReplState& state, bool statement);

// One evidence line and one action line as the shell shows them.
std::string evidence_line(std::string_view tag, std::string_view detail, const Style& style);
std::string action_line(std::string_view module, std::string_view action, const Style& style);

}  // namespace qorv::shell
