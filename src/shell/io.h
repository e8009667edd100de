#pragma once
// Where the shell writes and how it colours: the process's standard streams
// in the program, buffers in tests and benchmarks.
#include <functional>
#include <string>
#include <string_view>

namespace qorv::shell {

struct Io {
  std::function<void(std::string_view)> out;
  std::function<void(std::string_view)> err;
  std::function<void()> flush;  // before the shell waits for a line
};

enum class Ink : unsigned char { Red, Green, Yellow, Magenta, Cyan, White, None };

// One switch for the whole shell: with it off no escape sequence is written.
class Style {
 public:
  explicit Style(bool on) : on_(on) {}
  bool on() const { return on_; }
  std::string paint(std::string_view text, Ink ink, bool bold = false, bool dim = false) const;
  std::string bold(std::string_view text) const { return paint(text, Ink::None, true); }
  std::string dim(std::string_view text) const { return paint(text, Ink::None, false, true); }

 private:
  bool on_;
};

}  // namespace qorv::shell
