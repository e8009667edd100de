#pragma once
// Where the daemon's "[ostrel] " lines go: notices to standard output,
// failures to standard error, unless a caller (a test) takes them.
#include <functional>
#include <string_view>

namespace qorv::daemon {

struct Notices {
  std::function<void(std::string_view line)> out;  // empty: standard output
  std::function<void(std::string_view line)> err;  // empty: standard error

  // Each line, its line feed included, leaves in one write.
  void notice(std::string_view line) const;
  void failure(std::string_view line) const;
};

}  // namespace qorv::daemon
