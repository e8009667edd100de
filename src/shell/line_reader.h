#pragma once
// The line editor behind a small interface, so the loop runs the same over a
// terminal (libedit: history, completion, Emacs keys) and over plain lines
// from a pipe or a file, and tests drive it without a terminal.
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace qorv::shell {

struct Interrupted {};  // Ctrl+C
struct EndOfInput {};   // Ctrl+D or the end of a pipe
struct ReadFailure {
  std::string text;
};
using ReadResult = std::variant<std::string, Interrupted, EndOfInput, ReadFailure>;

class LineReader {
 public:
  virtual ~LineReader() = default;
  // One line without its line break. The prompt may carry colour codes.
  virtual ReadResult read_line(const std::string& prompt) = 0;
  // At most 500 entries; the oldest go first.
  virtual void add_history(const std::string& line) = 0;
  virtual void load_history(const std::filesystem::path& path) = 0;
  // Written through a temporary file renamed into place, readable by the
  // owner only; failures are ignored.
  virtual void save_history(const std::filesystem::path& path) = 0;
};

inline constexpr int kHistoryLimit = 500;

// libedit on the terminal; the error text says why it could not be set up.
std::expected<std::unique_ptr<LineReader>, std::string> terminal_reader();
// Plain lines from a file descriptor (standard input), without prompts.
std::unique_ptr<LineReader> plain_reader(int fd);

}  // namespace qorv::shell
