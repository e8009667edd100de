/*
 * Opens an output file, fills it and puts it in place, refusing names that the project's guard
 * rails protect. open() resolves links, holds the parent directory by descriptor, judges the name
 * and then picks one of two modes: a staged file, or a direct descriptor for targets that must not
 * be replaced. write() and commit() follow whichever mode was chosen, so exactly one of staged_
 * and fd_ is in use. Call commit() once after the last write, as it reports the final error;
 * write_output_file() runs the whole sequence.
 */
#include "cli/output_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "frontend/project.h"
#include "paths/paths.h"
#include "support/fd_io.h"
#include "values/file_rails.h"

namespace qorv::cli {

namespace {

std::unexpected<Report> system_error(int e) { return std::unexpected(Report::wrap(std::strerror(e))); }
std::unexpected<Report> file_error(support::FileError e) { return std::unexpected(Report::wrap(std::move(e.text))); }

// The guard-rail files of the project the working directory stands in,
// read once.
const vm::FileRails& project_rails() {
  // A function-local static is built on the first call, so a later change of working directory
  // does not change which project is guarded.
  static const vm::FileRails rails(frontend::guard_rail_paths(frontend::find_project_root()));
  return rails;
}

Report refusal(const Path& path, const vm::RailHit& hit) {
  if (hit.recorder)
    return Report::msg(::fmt::format("Refusing to write '{}': it is a file of the evidence recorder (the evidence "
                                     "cache, journal, lock or unfinished journals of a directory, or the daemon's "
                                     "record store), which only the recorder writes",
                                     path_text(path)));
  return Report::msg(::fmt::format("Refusing to write '{}': it leads to one of the project's guard-rail files "
                                   "(qorv.toml, integrations/, .qorv.env, the evidence cache)",
                                   path_text(path)));
}

struct Closer {
  int fd;
  ~Closer() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

OutputFile::OutputFile(OutputFile&& o) noexcept : staged_(std::move(o.staged_)), fd_(std::exchange(o.fd_, -1)) {}
// The swap leaves this object's old descriptor in `o`, whose destructor closes it.
OutputFile& OutputFile::operator=(OutputFile&& o) noexcept {
  staged_ = std::move(o.staged_);
  std::swap(fd_, o.fd_);
  return *this;
}
OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OutputFile> OutputFile::open(const Path& path, const vm::FileRails* rails) {
  // Follow symbolic links to the name that is finally written.
  auto target = support::resolve_links(path);
  if (!target) return file_error(std::move(target.error()));
  Path dir = target->parent_path();
  const std::string name = target->filename().string();
  if (name.empty() || name == "." || name == "..") return system_error(EISDIR);
  if (dir.empty()) dir = ".";
  // Every later step works relative to this descriptor, so renaming the directory meanwhile cannot
  // move the write elsewhere.
  Closer d{::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd < 0) return system_error(errno);

  struct stat st {};
  const bool exists = ::fstatat(d.fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  if (!exists && errno != ENOENT) return system_error(errno);
  if (exists && S_ISLNK(st.st_mode)) return system_error(ELOOP);  // made a link since it was resolved
  if (exists && S_ISDIR(st.st_mode)) return system_error(EISDIR);
  if (!rails) rails = &project_rails();
  {
    const std::string where = paths::descriptor_path(d.fd);
    // As written (by the letter) and as the kernel reached it.
    const std::string letter = paths::lexical_here(path.native());
    // Without the directory's real name there is nothing to judge, so the write is refused.
    if (where.empty()) return std::unexpected(refusal(path, vm::RailHit{}));
    if (auto hit = rails->judge(where, name, exists ? &st : nullptr, false, letter))
      return std::unexpected(refusal(path, *hit));
  }

  OutputFile out;
  if (exists && (!S_ISREG(st.st_mode) || st.st_nlink > 1)) {
    // A device, a FIFO or a file known by several names: replacing it would
    // put a plain file in its place or part it from its other names.
    out.fd_ = ::openat(d.fd, name.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (out.fd_ < 0) return system_error(errno);
    struct stat now {};
    if (::fstat(out.fd_, &now) != 0) return system_error(errno);
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) return system_error(EAGAIN);  // swapped meanwhile
    // Emptied only after the identity check, and not with O_TRUNC at the open, so a file swapped
    // in meanwhile keeps its content. Devices and FIFOs are not truncated.
    if (S_ISREG(now.st_mode) && ::ftruncate(out.fd_, 0) != 0) return system_error(errno);
    return out;
  }
  out.staged_ = std::make_unique<StagedFile>();
  // The mask drops the file type and keeps the permission bits: 0100644 becomes 0644. -1 says that
  // there is no earlier mode to keep.
  auto staged = out.staged_->open_at(d.fd, name, exists ? static_cast<int>(st.st_mode & 07777) : -1);
  if (!staged) return file_error(std::move(staged.error()));
  if (exists) out.staged_->keep_owner(st.st_uid, st.st_gid);
  return out;
}

Result<> OutputFile::write(std::string_view bytes) {
  if (staged_) {
    if (auto w = staged_->write(bytes); !w) return file_error(std::move(w.error()));
    return {};
  }
  if (!support::write_all(fd_, bytes)) return system_error(errno);
  return {};
}

Result<> OutputFile::commit() {
  if (staged_) {
    if (auto c = staged_->commit(); !c) return file_error(std::move(c.error()));
    return {};
  }
  // Cleared before the close, so the destructor does not close the same number again, even if this
  // close fails.
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) return system_error(errno);
  return {};
}

// Judges the path's text alone and opens nothing, so open() still makes its own checks. The
// recorder's files are asked about first because their refusal has its own wording.
std::optional<Report> refused_output(const Path& path, const vm::FileRails* rails) {
  if (!rails) rails = &project_rails();
  const std::string text = path.native();
  if (rails->recorder_named(text)) return refusal(path, vm::RailHit{.recorder = true});
  if (rails->refuses_named(text, false)) return refusal(path, vm::RailHit{});
  return std::nullopt;
}

Result<> write_output_file(const Path& path, std::string_view content, const vm::FileRails* rails) {
  auto file = OutputFile::open(path, rails);
  if (!file) return std::unexpected(file.error());
  if (auto w = file->write(content); !w) return w;
  return file->commit();
}

}  // namespace qorv::cli
