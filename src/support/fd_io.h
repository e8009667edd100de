#pragma once
// Writing a whole buffer to a file descriptor, retrying short writes and
// interrupted calls; errno tells why when it returns false.
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace qorv::support {

inline bool write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace qorv::support
