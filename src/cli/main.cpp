// Entry point of the qorv executable.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli/entry.h"

namespace {

// A standard stream the process was started without (`qorv run p.qorv >&-`)
// is opened on /dev/null first: otherwise the next file the run opens (its
// evidence journal) would take its number and receive the run's output.
void hold_standard_streams() {
  // One poll asks after all three (a closed one answers POLLNVAL); should
  // it fail, each is asked on its own.
  pollfd asked[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const bool polled = ::poll(asked, 3, 0) >= 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (polled ? !(asked[fd].revents & POLLNVAL) : (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Numbers are handed out lowest first and those below are open by now:
    // it lands on `fd` (one open after all lands elsewhere and is closed).
    if (opened >= 0 && opened != fd) ::close(opened);
    if (opened < 0) ::_exit(127);  // no /dev/null: nothing safe to run on
  }
}

}  // namespace

int main(int argc, char** argv) {
  hold_standard_streams();
  std::vector<std::string> args(argv, argv + argc);
  return qorv::cli::run_main(args);
}
