/*
 * A line goes to the caller's function if set, else to the stream, with no line feed added.
 */
#include "daemon/notices.h"

#include <cstdio>

namespace qorv::daemon {

namespace {

void write_line(std::FILE* f, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), f);
  // Standard output to a pipe or file would otherwise hold lines in its buffer.
  std::fflush(f);
}

}  // namespace

void Notices::notice(std::string_view line) const {
  if (out) return out(line);
  write_line(stdout, line);
}

void Notices::failure(std::string_view line) const {
  if (err) return err(line);
  write_line(stderr, line);
}

}  // namespace qorv::daemon
