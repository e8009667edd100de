#pragma once
// The interactive shell: reads inputs over one or more lines, runs colon
// commands, and evaluates code against the stored program.
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/eval.h"
#include "shell/io.h"
#include "shell/line_reader.h"
#include "shell/state.h"

namespace qorv::shell {

struct Settings {
  bool color = false;
  bool plain_banner = false;  // QORV_PLAIN_BANNER was set
  std::string version_line;
  std::optional<std::filesystem::path> home;  // where the history file lives; none: no history
  RunRules rules;
};

// The loop's state without the reader: what one line does.
class Session {
 public:
  Session(Settings settings, Io io);

  enum class Next : unsigned char { Read, End };
  // One line as read; End when a command or a stop signal ends the shell.
  Next feed(const std::string& line, LineReader& reader);
  // Ctrl+C at the prompt: pending lines are dropped.
  void interrupt();
  std::string prompt() const;
  // Set when a stop signal other than Ctrl+C ended an evaluation.
  int stop_signal() const { return stop_signal_; }

  ReplState& state() { return state_; }
  const Style& style() const { return style_; }
  const Io& io() const { return io_; }

  Next command(std::string_view input);
  void handle_code(std::string_view input);
  void load_file(std::string_view path);

 private:
  void evaluate(bool statement);
  bool definitions_fit(std::size_t added);

  Settings settings_;
  Io io_;
  Style style_;
  ReplState state_;
  std::string pending_;
  bool continuation_ = false;
  int stop_signal_ = 0;
};

// The history file's path under a home directory.
std::filesystem::path history_path(const std::filesystem::path& home);
// HOME, else USERPROFILE, when set and valid UTF-8.
std::optional<std::filesystem::path> home_dir();

// The whole shell: banner, reader, history, loop. The exit status, or the
// report when the line editor cannot be set up.
using ReaderFactory = std::function<std::expected<std::unique_ptr<LineReader>, std::string>()>;
std::expected<int, std::string> run_repl(Settings settings, const Io& io, const ReaderFactory& make_reader);

}  // namespace qorv::shell
