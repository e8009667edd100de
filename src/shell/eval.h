#pragma once
// One evaluation: the rebuilt source through the front end under the
// project's rules, then a guard that runs only the new input, and the
// display of its failure and of its output.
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

#include "frontend/frontend.h"
#include "run/run.h"
#include "shell/io.h"
#include "shell/state.h"
#include "vm/guard.h"

namespace qorv::shell {

// Where the shell records what its inputs do: one record for the session,
// kept as `run` keeps one (the directory's recorder, a journal written
// before each act, the cache sealed at the end), each input's chain going on
// from the last.
class SessionRecord : public run::RecordKeeper {
 public:
  // Before an input runs: the directory's recorder taken (at the first
  // input), or why it cannot be: the input then does nothing.
  virtual std::optional<std::string> claim() = 0;
  // The record so far: its links and the last one's hash.
  virtual std::uint64_t links() const = 0;
  virtual evidence::Digest head() const = 0;
};

// What the shell lets each input do: the project's rules as `run` applies
// them, and how a run is wrapped.
struct RunRules {
  SessionRecord* record = nullptr;  // none: the record stays in memory
  frontend::Rules front;
  // Runs the guard's work, e.g. with stop signals caught for its length.
  std::function<void(const std::function<void()>&)> around_run;
  std::function<void()> yield;  // between two checks of a run
};

enum class ExecErrorKind : unsigned char { Lex, Parse, Type, Intent, Codegen, Runtime };

struct ExecError {
  ExecErrorKind kind = ExecErrorKind::Lex;
  std::string message;
  int signal = 0;  // a runtime error caused by a stop signal: its number
  // A runtime error: what the run did before it (evidence, actions), which
  // the shell keeps as it keeps a successful run's.
  std::optional<vm::VmOutput> done;
};

std::string_view label(ExecErrorKind kind);

// The stages before the guard over the whole text: whether it is a program
// the shell can take. Warnings are not printed.
std::expected<void, ExecError> check_source(std::string_view source, const RunRules& rules);
// A text alone through every stage and a fresh guard (`:load`); the analysis
// warnings and the guard's own lines (alerts, notifications, print) are
// written to io.out as they come.
std::expected<vm::VmOutput, ExecError> exec_source(std::string_view source, const RunRules& rules, const Style& style,
                                                   const Io& io);
// The entry stored last (the last statement, or the last definition when
// `statement` is false), run once: the stored program with it passes every
// stage, then only the entry runs, with the variables the earlier inputs
// left. On success the variables it leaves join the state.
std::expected<vm::VmOutput, ExecError> exec_entry(ReplState& state, bool statement, const RunRules& rules,
                                                  const Style& style, const Io& io);

void print_exec_error(const ExecError& error, const Style& style, const Io& io);
std::string color_tag(std::string_view tag, const Style& style);

// A run's evidence, then its actions (modules in byte order); each shown
// evidence entry joins the log.
void show_output(const vm::VmOutput& output, ReplState& state, const Style& style, const Io& io);

// One evidence line and one action line as the shell shows them.
std::string evidence_line(std::string_view tag, std::string_view detail, const Style& style);
std::string action_line(std::string_view module, std::string_view action, const Style& style);

}  // namespace qorv::shell
