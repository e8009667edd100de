#include "vm/file_rails.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <system_error>

#include "vm/builtin_policy.h"

namespace qorv::vm {
namespace {

namespace fs = std::filesystem;

// Names no playbook may make or change below a project root.
constexpr std::array<std::string_view, 2> kSettingsFiles = {"qorv.toml", ".qorv.env"};
constexpr std::string_view kSettingsDir = "integrations";
// Entries a moved directory may hold before the move is refused unread.
constexpr std::size_t kMaxScannedEntries = 10000;

bool within(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (dir == "/") return !path.empty() && path.front() == '/';
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

std::string join(std::string_view dir, std::string_view name) {
  std::string out(dir);
  if (out.empty() || out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

struct RailFd {
  int fd = -1;
  RailFd() = default;
  explicit RailFd(int f) : fd(f) {}
  RailFd(RailFd&& o) noexcept : fd(std::exchange(o.fd, -1)) {}
  RailFd& operator=(RailFd&& o) noexcept {
    std::swap(fd, o.fd);
    return *this;
  }
  ~RailFd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// The directory a path's last component lives in, opened, and that component.
struct Parent {
  RailFd dir;
  std::string name;  // never empty; "." or ".." when the path ends so
  std::string path;  // the directory's real path
  std::string written;  // the whole path as written, absolute and normalised by the letter
  bool slash = false;  // the path ended in '/': it must name a directory
  bool special() const { return name == "." || name == ".."; }
  std::string full() const { return join(path, name); }
};

// The path made absolute against the working directory, "." and ".."
// taken by the letter: where the caller means it to lead, whatever links
// on the way lead elsewhere. Empty when the working directory is unknown.
std::string written_path(std::string_view text) {
  std::string base;
  if (text.empty() || text.front() != '/') {
    std::error_code ec;
    base = fs::current_path(ec).string();
    if (ec || base.empty()) return {};
  }
  std::vector<std::string_view> parts;
  auto take = [&](std::string_view s) {
    while (!s.empty()) {
      const auto cut = s.find('/');
      const std::string_view part = s.substr(0, cut);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      if (cut == std::string_view::npos) break;
      s.remove_prefix(cut + 1);
    }
  };
  take(base);
  take(text);
  std::string out;
  for (auto part : parts) {
    out.push_back('/');
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::optional<Parent> open_parent(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  Parent p;
  p.written = written_path(text);
  while (text.size() > 1 && text.back() == '/') {
    text.remove_suffix(1);
    p.slash = true;
  }
  std::string dir;
  if (text == "/") {
    dir = "/";
    p.name = ".";
  } else if (auto cut = text.rfind('/'); cut == std::string_view::npos) {
    dir = ".";
    p.name = text;
  } else {
    dir = cut == 0 ? "/" : std::string(text.substr(0, cut));
    p.name = text.substr(cut + 1);
  }
  int fd;
  do {
    fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  p.dir = RailFd(fd);
  p.path = descriptor_path(fd);
  if (p.path.empty()) {  // no /proc: the directory as named
    std::error_code ec;
    fs::path abs = fs::absolute(dir, ec);
    if (ec) return std::nullopt;
    p.path = fs::weakly_canonical(abs, ec).string();
    if (ec) p.path = abs.lexically_normal().string();
  }
  return p;
}

bool lstat_at(const Parent& p, struct stat& st) {
  return ::fstatat(p.dir.fd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

FileOutcome done() { return {FileVerdict::Done}; }
FileOutcome failed() { return {FileVerdict::Failed}; }
FileOutcome refused(int arg) { return {FileVerdict::Refused, arg}; }

bool is_settings_name(std::string_view name) {
  return name == kSettingsDir || std::find(kSettingsFiles.begin(), kSettingsFiles.end(), name) != kSettingsFiles.end();
}

// Whether the directory `name` of `dir` holds a settings name or a protected
// file anywhere below it (links not followed), or more than can be read.
bool tree_holds_settings(const FileRails& rails, int dir, const std::string& name) {
  struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  std::vector<std::unique_ptr<DIR, DirCloser>> stack;
  const int top = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return true;
  DIR* d = ::fdopendir(top);
  if (!d) {
    ::close(top);
    return true;
  }
  stack.emplace_back(d);
  std::size_t seen = 0;
  while (!stack.empty()) {
    DIR* cur = stack.back().get();
    errno = 0;
    const dirent* e = ::readdir(cur);
    if (!e) {
      if (errno != 0) return true;
      stack.pop_back();
      continue;
    }
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (++seen > kMaxScannedEntries || is_settings_name(n)) return true;
    struct stat st {};
    if (::fstatat(::dirfd(cur), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (rails.protects(st)) return true;
    if (!S_ISDIR(st.st_mode)) continue;
    const int sub = ::openat(::dirfd(cur), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0) return true;
    DIR* sd = ::fdopendir(sub);
    if (!sd) {
      ::close(sub);
      return true;
    }
    stack.emplace_back(sd);
  }
  return false;
}

}  // namespace

std::string descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      // An unlinked directory, or a path the kernel cannot show.
      if (buf.empty() || buf.front() != '/' || buf.ends_with(" (deleted)")) return {};
      return buf;
    }
    if (buf.size() > (1u << 16)) return {};
    buf.resize(buf.size() * 2);
  }
}

FileRails::FileRails(std::span<const fs::path> paths) {
  std::error_code ec;
  const fs::path cwd = fs::current_path(ec);
  auto add_node = [](std::vector<std::pair<dev_t, ino_t>>& to, const struct stat& st) {
    const std::pair id{st.st_dev, st.st_ino};
    if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
  };
  for (const auto& p : paths) {
    const fs::path abs = p.is_absolute() ? p : cwd / p;
    fs::path full = fs::weakly_canonical(abs, ec);
    if (ec) full = abs.lexically_normal();
    resolved_.push_back(full.string());
    if (p.filename() == kSettingsDir) roots_.push_back(full.parent_path().string());
    struct stat st {};
    if (::stat(full.c_str(), &st) == 0) {
      add_node(nodes_, st);
      // The files of a protected directory, under whatever other names they have.
      if (S_ISDIR(st.st_mode))
        for (fs::directory_iterator it(full, ec), end; !ec && it != end; it.increment(ec)) {
          struct stat entry {};
          if (::lstat(it->path().c_str(), &entry) == 0 && !S_ISDIR(entry.st_mode)) add_node(nodes_, entry);
        }
    }
    for (fs::path up = full.parent_path(); !up.empty(); up = up.parent_path()) {
      if (::stat(up.c_str(), &st) == 0) add_node(holders_, st);
      if (up == up.root_path()) break;
    }
  }
}

bool FileRails::protects(const struct stat& node) const {
  return std::find(nodes_.begin(), nodes_.end(), std::pair{node.st_dev, node.st_ino}) != nodes_.end();
}

bool FileRails::below_root(std::string_view path) const {
  for (const auto& root : roots_)
    if (within(path, root)) return true;
  return false;
}

bool FileRails::refuses_named(std::string_view path, bool holder) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string written = written_path(path);
  if (written.empty()) return false;
  if (refuses_path(written, holder)) return true;
  // Where the directories on the way lead today; the last name as written.
  const fs::path as_written(written);
  std::error_code ec;
  const fs::path dir = fs::weakly_canonical(as_written.parent_path(), ec);
  if (ec) return false;
  const fs::path full = dir / as_written.filename();
  if (refuses_path(full.string(), holder)) return true;
  struct stat st {};
  return ::lstat(full.c_str(), &st) == 0 && protects(st);
}

bool FileRails::refuses_named_move(std::string_view from, std::string_view to) const {
  auto src = open_parent(from), dst = open_parent(to);
  if (!src || !dst || src->special()) return false;
  struct stat st {};
  if (!lstat_at(*src, st) || !S_ISDIR(st.st_mode)) return false;
  if (!below_root(dst->full()) && !below_root(dst->written)) return false;
  return !below_root(src->full()) || tree_holds_settings(*this, src->dir.fd, src->name);
}

bool FileRails::refuses_path(std::string_view full, bool holder) const {
  for (const auto& r : resolved_)
    if (within(full, r) || (holder && within(r, full))) return true;
  return names_settings(full);
}

bool FileRails::names_settings(std::string_view full) const {
  for (const auto& root : roots_) {
    if (full == root || !within(full, root)) continue;
    // Every component below the root: no settings name anywhere on the way.
    std::string_view rel = full.substr(root == "/" ? 1 : root.size() + 1);
    while (!rel.empty()) {
      const auto cut = rel.find('/');
      const std::string_view part = rel.substr(0, cut);
      if (is_settings_name(part)) return true;
      if (cut == std::string_view::npos) break;
      rel.remove_prefix(cut + 1);
    }
  }
  return false;
}

bool FileRails::refuses(std::string_view dir, std::string_view name, const struct stat* node, bool holder,
                        std::string_view written) const {
  if (node && protects(*node)) return true;
  if (holder && node && S_ISDIR(node->st_mode) &&
      std::find(holders_.begin(), holders_.end(), std::pair{node->st_dev, node->st_ino}) != holders_.end())
    return true;
  // A link below the root to a directory elsewhere (or to a parent of the
  // root) must not carry settings names past the rule: "o/qorv.toml" with
  // o -> /tmp is found by a later run started in o.
  if (!written.empty() && names_settings(written)) return true;
  return refuses_path(name == "." ? std::string(dir) : join(dir, name), holder);
}

FileOutcome open_for_change(const FileRails* rails, std::string_view path, int flags) {
  auto p = open_parent(path);
  if (!p || p->slash || p->special()) return failed();
  if (rails && rails->refuses(p->path, p->name, nullptr, false, p->written)) return refused(0);
  const int mode = (flags & (O_WRONLY | O_RDWR)) | (flags & O_APPEND);
  const int base = mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  RailFd f;
  for (int attempt = 0; attempt < 8 && f.fd < 0; ++attempt) {
    if (!(flags & O_EXCL)) {
      f = RailFd(::openat(p->dir.fd, p->name.c_str(), base));
      if (f.fd >= 0 || errno != ENOENT || !(flags & O_CREAT)) break;
    }
    // Missing: made here, never through a link another process put in its place.
    f = RailFd(::openat(p->dir.fd, p->name.c_str(), base | O_CREAT | O_EXCL, 0666));
    if (f.fd >= 0 || errno != EEXIST || (flags & O_EXCL)) break;
  }
  if (f.fd < 0) return failed();
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return failed();
  if (rails && rails->protects(st)) return refused(0);
  if ((flags & O_TRUNC) && S_ISREG(st.st_mode) && ::ftruncate(f.fd, 0) != 0) return failed();
  if (const int fl = ::fcntl(f.fd, F_GETFL); fl >= 0) ::fcntl(f.fd, F_SETFL, fl & ~O_NONBLOCK);
  return {FileVerdict::Done, 0, f.release()};
}

FileOutcome remove_file(const FileRails* rails, std::string_view path) {
  auto p = open_parent(path);
  if (!p || p->special()) return failed();
  struct stat st {};
  if (!lstat_at(*p, st) || (p->slash && !S_ISDIR(st.st_mode))) return failed();
  if (rails && rails->refuses(p->path, p->name, &st, false, p->written)) return refused(0);
  return ::unlinkat(p->dir.fd, p->name.c_str(), 0) == 0 ? done() : failed();
}

FileOutcome move_file(const FileRails* rails, std::string_view from, std::string_view to) {
  auto src = open_parent(from), dst = open_parent(to);
  if (!src || !dst || src->special() || dst->special()) return failed();
  // A destination refused by its name is refused whatever the source is.
  if (rails && rails->refuses(dst->path, dst->name, nullptr, true, dst->written)) return refused(1);
  struct stat st {};
  if (!lstat_at(*src, st) || ((src->slash || dst->slash) && !S_ISDIR(st.st_mode))) return failed();
  if (rails) {
    if (rails->refuses(src->path, src->name, &st, true, src->written)) return refused(0);
    struct stat old {};
    const bool replaces = lstat_at(*dst, old);
    if (rails->refuses(dst->path, dst->name, replaces ? &old : nullptr, true, dst->written)) return refused(1);
    // A directory brought below a project root must not bring settings
    // with it; one from outside could be filled while it is moved.
    if (S_ISDIR(st.st_mode) && (rails->below_root(dst->full()) || rails->below_root(dst->written)) &&
        (!rails->below_root(src->full()) || tree_holds_settings(*rails, src->dir.fd, src->name)))
      return refused(1);
  }
  return ::renameat(src->dir.fd, src->name.c_str(), dst->dir.fd, dst->name.c_str()) == 0 ? done() : failed();
}

FileOutcome link_file(const FileRails* rails, std::string_view from, std::string_view to) {
  auto src = open_parent(from), dst = open_parent(to);
  if (!src || !dst || src->special() || dst->special() || dst->slash) return failed();
  if (rails && rails->refuses(dst->path, dst->name, nullptr, false, dst->written)) return refused(1);
  struct stat st {};
  if (!lstat_at(*src, st)) return failed();
  if (rails && rails->refuses(src->path, src->name, &st, false, src->written)) return refused(0);
  return ::linkat(src->dir.fd, src->name.c_str(), dst->dir.fd, dst->name.c_str(), 0) == 0 ? done() : failed();
}

FileOutcome make_symlink(const FileRails* rails, std::string_view target, std::string_view link) {
  if (target.find('\0') != std::string_view::npos) return failed();
  auto dst = open_parent(link);
  if (!dst || dst->special() || dst->slash) return failed();
  if (rails && rails->refuses(dst->path, dst->name, nullptr, false, dst->written)) return refused(1);
  return ::symlinkat(std::string(target).c_str(), dst->dir.fd, dst->name.c_str()) == 0 ? done() : failed();
}

FileOutcome change_mode(const FileRails* rails, std::string_view path, mode_t mode) {
  auto p = open_parent(path);
  if (!p) return failed();
  // The entry itself, not what a final link points to.
  RailFd f(p->special() ? ::openat(p->dir.fd, p->name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                    : ::openat(p->dir.fd, p->name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || S_ISLNK(st.st_mode) || (p->slash && !S_ISDIR(st.st_mode)))
    return failed();
  if (rails) {
    const std::string where = p->special() ? descriptor_path(f.fd) : std::string();
    if (p->special() ? (where.empty() || rails->refuses(where, ".", &st, false, p->written))
                     : rails->refuses(p->path, p->name, &st, false, p->written))
      return refused(0);
  }
  const std::string by_fd = "/proc/self/fd/" + std::to_string(f.fd);
  return ::fchmodat(AT_FDCWD, by_fd.c_str(), mode, 0) == 0 ? done() : failed();
}

std::optional<std::string> named_change_refusal(std::uint16_t builtin, std::size_t arg, std::span<const Value> args,
                                                const ProtectedPaths& paths, const FileRails& rails) {
  const BuiltinEffectRow* row = builtin_effect(builtin);
  if (!row || arg >= args.size() || !args[arg].text()) return std::nullopt;
  // Only this argument is judged here; the others stay as the link's
  // directory needs them.
  std::vector<Value> probe(args.begin(), args.end());
  for (std::size_t i = 0; i < probe.size() && i < 2; ++i)
    if (i != arg && (row->path_args & (1u << i))) probe[i] = Value();
  if (auto refusal = guard_rail_refusal(*row, probe, paths)) return refusal;
  const std::string& path = *args[arg].text();
  if ((row->path_args & (1u << arg)) && rails.refuses_named(path, row->effect == BuiltinEffect::Move))
    return protected_path_message(effect_verb(row->effect), path);
  if (row->effect == BuiltinEffect::Move && arg == 1 && args[0].text() && rails.refuses_named_move(*args[0].text(), path))
    return protected_path_message(effect_verb(row->effect), path);
  return std::nullopt;
}

std::optional<std::string> named_fs_action_refusal(std::string_view verb, std::string_view path,
                                                   const ProtectedPaths& paths, const FileRails& rails) {
  if (verb != "write" && verb != "append" && verb != "delete") return std::nullopt;
  if (!paths.reaches(path, {}, false) && !rails.refuses_named(path, false)) return std::nullopt;
  return protected_path_message(verb == "delete" ? "delete" : "write", path);
}

}  // namespace qorv::vm
