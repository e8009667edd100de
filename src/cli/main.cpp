// Entry point of the qorv executable.
#include <fcntl.h>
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
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // Numbers are handed out lowest first and those below are open by now:
    // it lands on `fd`.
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
