#include "values/file_rails.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <memory>

#include <cstring>

#include <fmt/format.h>

#include "gate/refusals.h"
#include "ir/builtins.h"
#include "paths/paths.h"
#include "support/terminal_safe.h"
#include "support/text_fold.h"
#include "values/builtin_policy.h"
#include "values/value.h"

namespace qorv::vm {
namespace {

namespace fs = std::filesystem;

// Names no playbook may make or change below a project root.
constexpr std::array<std::string_view, 2> kSettingsFiles = {"qorv.toml", ".qorv.env"};
constexpr std::string_view kSettingsDir = "integrations";
// Names the evidence recorder owns in every directory (frontend/project.h,
// cli/evidence_cache.h): its cache, journal, lock and unfinished journals
// all begin so, and the daemon keeps its record in a directory of this name.
constexpr std::string_view kRecorderPrefix = ".qorv_evidence.";
constexpr std::string_view kEventRecordName = ".qorv_daemon";
// Entries a moved directory may hold before the move is refused unread.
constexpr std::size_t kMaxScannedEntries = 10000;

using paths::within;

std::string join(std::string_view dir, std::string_view name) {
  std::string out;
  out.reserve(dir.size() + 1 + name.size());
  out += dir;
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

std::optional<Parent> open_parent(std::string_view text) {
  if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
  Parent p;
  p.written = paths::lexical_here(text);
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
  p.path = paths::descriptor_path(fd);
  if (p.path.empty()) {  // no /proc: the directory as named, resolved now
    std::string abs = dir;
    if (abs.front() != '/') {
      abs = paths::current_dir();
      if (abs.empty()) return std::nullopt;
      abs = join(abs, dir);
    }
    auto resolved = paths::resolve(abs);
    p.path = resolved ? std::move(*resolved) : paths::lexical(abs, "/");
  }
  return p;
}

bool lstat_at(const Parent& p, struct stat& st) {
  return ::fstatat(p.dir.fd, p.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

FileOutcome outcome(FileVerdict verdict, int arg = 0) {
  FileOutcome o;
  o.verdict = verdict;
  o.arg = arg;
  return o;
}
FileOutcome done() { return outcome(FileVerdict::Done); }

bool is_settings_name(std::string_view name) {
  return name == kSettingsDir || std::find(kSettingsFiles.begin(), kSettingsFiles.end(), name) != kSettingsFiles.end();
}

// One directory read by getdents64 into a buffer of its own: a DIR stream
// opened on a descriptor costs three more system calls per directory.
class DirReader {
 public:
  static constexpr std::size_t kBuffer = 32768;
  explicit DirReader(int fd) : fd_(fd), buf_(new char[kBuffer]) {}
  DirReader(DirReader&& o) noexcept
      : fd_(std::exchange(o.fd_, -1)), buf_(std::move(o.buf_)), pos_(o.pos_), len_(o.len_) {}
  DirReader& operator=(DirReader&&) = delete;
  ~DirReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // The next entry; null at the end, or on a failure with errno set.
  const struct dirent64* next() {
    if (pos_ >= len_) {
      errno = 0;
      const ssize_t n = ::getdents64(fd_, buf_.get(), kBuffer);
      if (n <= 0) return nullptr;
      len_ = static_cast<std::size_t>(n);
      pos_ = 0;
    }
    const auto* e = reinterpret_cast<const struct dirent64*>(buf_.get() + pos_);
    pos_ += e->d_reclen;
    return e;
  }

 private:
  int fd_;
  std::unique_ptr<char[]> buf_;
  std::size_t pos_ = 0, len_ = 0;
};
using DirStack = std::vector<DirReader>;

// Opens the directory `name` of `at` onto the stack, not following a link
// in its place; on failure errno says why.
bool push_dir(DirStack& stack, int at, const char* name) {
  const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  stack.emplace_back(fd);
  return true;
}

// Whether the directory `name` of `dir` holds a recorder's file, a settings
// name (with `settings`) or a protected file anywhere below it (links not
// followed), or more than can be read.
bool tree_holds(const FileRails& rails, int dir, const std::string& name, bool settings) {
  DirStack stack;
  if (!push_dir(stack, dir, name.c_str())) return true;
  std::size_t seen = 0;
  while (!stack.empty()) {
    DirReader& cur = stack.back();
    const struct dirent64* e = cur.next();
    if (!e) {
      if (errno != 0) return true;
      stack.pop_back();
      continue;
    }
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (++seen > kMaxScannedEntries || (settings && is_settings_name(n)) || recorder_owned(n)) return true;
    struct stat st {};
    if (::fstatat(cur.fd(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
    if (rails.protects(st)) return true;
    if (S_ISDIR(st.st_mode) && !push_dir(stack, cur.fd(), e->d_name)) return true;
  }
  return false;
}

using NodeId = std::pair<dev_t, ino_t>;

void add_node(std::vector<NodeId>& to, const struct stat& st) {
  const NodeId id{st.st_dev, st.st_ino};
  if (std::find(to.begin(), to.end(), id) == to.end()) to.push_back(id);
}

bool has_node(const std::vector<NodeId>& in, const struct stat& st) {
  return std::find(in.begin(), in.end(), NodeId{st.st_dev, st.st_ino}) != in.end();
}

// A path is plain when it is absolute and every name in it is a real one
// (no empty, "." or ".." names, no '/' at the end): its parent is then the
// text before its last '/', and where no name on it is a link it is its
// own canonical form.
bool plain(std::string_view p) {
  if (p.empty() || p.front() != '/') return false;
  if (p.size() == 1) return true;
  if (p.back() == '/') return false;
  for (std::size_t at = 1; at <= p.size();) {
    std::size_t cut = p.find('/', at);
    if (cut == std::string_view::npos) cut = p.size();
    const std::string_view name = p.substr(at, cut - at);
    if (name.empty() || name == "." || name == "..") return false;
    at = cut + 1;
  }
  return true;
}

std::string_view plain_parent(std::string_view p) {
  const auto cut = p.rfind('/');
  return cut == 0 ? std::string_view("/") : p.substr(0, cut);
}

// fs::path's parent_path and filename, without building a path for a plain one.
std::string parent_path(const std::string& p) {
  if (plain(p)) return std::string(plain_parent(p));
  return fs::path(p).parent_path().string();
}
std::string_view last_name(std::string_view p) {
  const auto cut = p.rfind('/');
  return cut == std::string_view::npos ? p : p.substr(cut + 1);
}


// The files below a protected directory, under whatever other names they
// have (a hard link made elsewhere before the run); links are not followed,
// a directory that may not be read is passed over, and any other failure
// ends the walk. Past kMaxScannedEntries the rest are judged by their paths
// only. Entries are looked at through their directory's descriptor: no
// path is built or resolved again for each.
bool add_entries(std::vector<NodeId>& to, const std::string& dir) {
  DirStack stack;
  // A directory below (not followed if a link took its place); one that may
  // not be read is passed over.
  const auto enter = [&stack](int at, const char* name) {
    return push_dir(stack, at, name) || errno == EACCES || errno == EPERM;
  };
  // The top by its resolved name, as it is now.
  if (const int top = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC); top >= 0)
    stack.emplace_back(top);
  else
    return true;  // one that may not be read holds nothing to record
  std::size_t seen = 0;
  while (!stack.empty()) {
    DirReader& cur = stack.back();
    const struct dirent64* e = cur.next();
    if (!e) {
      if (errno != 0) return false;
      stack.pop_back();
      continue;
    }
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (++seen > kMaxScannedEntries) return false;
    struct stat entry {};
    const bool known = ::fstatat(cur.fd(), e->d_name, &entry, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && !S_ISDIR(entry.st_mode)) add_node(to, entry);
    const bool is_dir = e->d_type == DT_DIR || (e->d_type == DT_UNKNOWN && known && S_ISDIR(entry.st_mode));
    if (is_dir && !enter(cur.fd(), e->d_name)) return false;
  }
  return true;
}

// Resolving a path asks the kernel about every directory on its way, and
// the rails resolve a dozen paths that lie in two or three directories:
// each directory is resolved once, and an entry of it that is no link is
// that resolved directory joined with the entry's name, which is what
// paths::resolve makes of it. A plain directory is resolved the same way
// from its parent down, one lstat a name, and those lstats are also what
// the directories above a protected path are. Anything else (a link, a
// name that is missing) is resolved whole.
class Resolver {
 public:
  struct Resolved {
    std::string full;
    bool known = false;  // `exists` and `st` tell what the entry is (no link)
    bool exists = false;
    struct stat st {};
  };

  // paths::resolve(abs); none when it fails.
  std::optional<Resolved> resolve(const std::string& abs) {
    std::string parent;
    std::string_view name;
    if (plain(abs)) {
      if (abs != "/") {
        parent = plain_parent(abs);
        name = last_name(abs);
      }
    } else {
      const fs::path p(abs);
      if (p.is_absolute() && p.has_filename()) {
        parent = p.parent_path().string();
        name = std::string_view(abs).substr(abs.size() - p.filename().native().size());
      }
    }
    if (!name.empty() && name != "." && name != "..") {
      const Dir& d = dir(parent);
      if (d.searchable) {
        Resolved r;
        if (::lstat(abs.c_str(), &r.st) == 0) {
          if (!S_ISLNK(r.st.st_mode)) {
            r.full = join(d.canonical, name);
            r.known = r.exists = true;
            return r;
          }
        } else if (errno == ENOENT) {
          r.full = join(d.canonical, name);
          r.known = true;
          r.st = {};
          return r;
        }
      }
    }
    auto full = paths::resolve(abs);
    if (!full) return std::nullopt;
    return Resolved{std::move(*full)};
  }

  // paths::resolve(dir); none when it fails.
  std::optional<std::string> resolve_dir(const std::string& path) {
    const Dir& d = dir(path);
    if (d.failed) return std::nullopt;
    return d.canonical;
  }

  // stat(path): what a directory above a protected path is, asked once.
  bool followed(const std::string& path, struct stat& st) {
    for (const Dir& d : dirs_)
      if (d.path == path && d.has_stat) {
        st = d.st;
        return d.stat_ok;
      }
    Dir& d = dirs_.emplace_back();
    d.path = path;
    d.unresolved = true;
    d.has_stat = true;
    d.stat_ok = ::stat(path.c_str(), &d.st) == 0;
    st = d.st;
    return d.stat_ok;
  }

 private:
  struct Dir {
    std::string path;
    std::string canonical;
    bool failed = false;      // it did not resolve
    bool searchable = false;  // an existing directory, resolved
    bool unresolved = false;  // only its stat is known
    bool has_stat = false;    // `st` is stat(path), as `stat_ok` tells
    bool stat_ok = false;
    struct stat st {};
  };
  std::deque<Dir> dirs_;  // entries stay where they are as others are added

  const Dir& dir(const std::string& path) {
    for (const Dir& d : dirs_)
      if (d.path == path && !d.unresolved) return d;
    if (plain(path)) {
      // From its resolved parent: a directory that is no link is the
      // parent's canonical path joined with its name.
      struct stat st {};
      std::string canonical;
      if (path == "/") {
        if (::stat("/", &st) == 0 && S_ISDIR(st.st_mode)) canonical = "/";
      } else if (const Dir& up = dir(std::string(plain_parent(path))); up.searchable) {
        if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) canonical = join(up.canonical, last_name(path));
      }
      if (!canonical.empty()) {
        Dir& d = dirs_.emplace_back();
        d.path = path;
        d.canonical = std::move(canonical);
        d.searchable = d.has_stat = d.stat_ok = true;
        d.st = st;
        return d;
      }
    }
    Dir& d = dirs_.emplace_back();
    d.path = path;
    auto resolved = paths::resolve(path);
    d.failed = !resolved;
    if (resolved) {
      d.canonical = std::move(*resolved);
      d.has_stat = true;
      d.stat_ok = ::stat(path.c_str(), &d.st) == 0;
    }
    d.searchable = d.stat_ok && S_ISDIR(d.st.st_mode);
    return d;
  }
};

// The directories above a path, to the root. `walked` lists those already
// looked at for `to`: the directories above one of them are in `to` too.
void add_holders(std::vector<NodeId>& to, const std::string& full, std::vector<std::string>& walked,
                 Resolver& resolver) {
  struct stat st {};
  for (std::string up = parent_path(full); !up.empty();) {
    if (std::find(walked.begin(), walked.end(), up) != walked.end()) break;
    walked.push_back(up);
    if (resolver.followed(up, st)) add_node(to, st);
    if (plain(up) ? up == "/" : fs::path(up) == fs::path(up).root_path()) break;
    up = parent_path(up);
  }
}

// paths::resolve_directory with the rails' resolver: a plain path's
// directory is looked up, not resolved again.
std::string held_name(const std::string& named, Resolver& resolver) {
  if (!plain(named)) return paths::resolve_directory(named);
  if (named == "/") return named;
  const std::string parent(plain_parent(named));
  const auto dir = resolver.resolve_dir(parent);
  return join(dir ? *dir : parent, last_name(named));
}

// The path of entry `name` of the directory `dir` ("." and ".." read).
std::string entry_path(std::string_view dir, std::string_view name) {
  if (name == ".") return std::string(dir);
  if (name == "..") {
    const auto cut = dir.rfind('/');
    return cut == std::string_view::npos || cut == 0 ? std::string("/") : std::string(dir.substr(0, cut));
  }
  return join(dir, name);
}

std::string shown_path(std::string_view path) {
  std::string out;
  support::append_terminal_safe(out, path);
  return out;
}

}  // namespace

bool recorder_owned(std::string_view path) {
  for (std::size_t at = 0; at <= path.size();) {
    std::size_t cut = path.find('/', at);
    if (cut == std::string_view::npos) cut = path.size();
    const std::string_view name = path.substr(at, cut - at);
    if (name == kEventRecordName) return true;
    at = cut + 1;
    if (at > path.size()) {
      // The last name: the recorder's files, and the staged copy of a cache
      // being written ("." + its name + ".tmp-...").
      std::string_view n = name;
      if (n.starts_with("..")) n.remove_prefix(1);
      return n.starts_with(kRecorderPrefix);
    }
  }
  return false;
}

std::string recorder_file_message(std::string_view verb, std::string_view path) {
  return gate::refusals::recorder_file(verb, shown_path(path));
}

FileRails::FileRails(std::span<const fs::path> paths, std::span<const ExcludedPath> excluded) {
  const std::string cwd = ::qorv::paths::current_dir();
  Resolver resolver;
  // The node of a resolved path (followed), when it exists.
  const auto node_of = [](const Resolver::Resolved& r, struct stat& st) {
    if (r.known) {
      st = r.st;
      return r.exists;
    }
    return ::stat(r.full.c_str(), &st) == 0;
  };
  std::vector<std::string> walked;
  for (const auto& p : paths) {
    const std::string& given = p.native();
    const std::string abs = (!given.empty() && given.front() == '/') || cwd.empty() ? given : join(cwd, given);
    auto resolved = resolver.resolve(abs);
    const Resolver::Resolved r = resolved ? std::move(*resolved)
                                          : Resolver::Resolved{plain(abs) ? abs : ::qorv::paths::lexical(abs, "/")};
    const std::string& full = r.full;
    resolved_.push_back(full);
    if (last_name(given) == kSettingsDir) roots_.push_back(parent_path(full));
    struct stat st {};
    if (node_of(r, st)) {
      add_node(nodes_, st);
      // The files of a protected directory, under whatever other names they have.
      if (S_ISDIR(st.st_mode) && !add_entries(nodes_, full) && unlisted_.empty()) unlisted_ = full;
    }
    add_holders(holders_, full, walked, resolver);
  }
  for (const auto& e : excluded) {
    if (e.entry.empty() || e.entry.front() != '/' || e.entry.find('\0') != std::string::npos) continue;
    Excluded x{e, {}, {}, {}};
    // Where it leads today, and the path with only its directory resolved
    // (a final link is itself protected by its name).
    const std::string named = ::qorv::paths::lexical_here(e.entry);
    auto resolved = resolver.resolve(named);
    const Resolver::Resolved r = resolved ? std::move(*resolved) : Resolver::Resolved{named};
    const std::string& full = r.full;
    x.forms.push_back(full);
    std::string held = held_name(named, resolver);
    if (held != x.forms.front()) x.forms.push_back(std::move(held));
    if (named != x.forms.front() && named != x.forms.back()) x.forms.push_back(named);
    struct stat st {};
    if (node_of(r, st)) {
      add_node(x.nodes, st);
      if (S_ISDIR(st.st_mode) && !add_entries(x.nodes, full) && unlisted_.empty()) unlisted_ = full;
    }
    std::vector<std::string> walked_above;
    for (const auto& f : x.forms) add_holders(x.holders, f, walked_above, resolver);
    excluded_.push_back(std::move(x));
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

bool FileRails::recorder_named(std::string_view path) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string written = paths::lexical_here(path);
  if (written.empty()) return false;
  return recorder_owned(written) || recorder_owned(paths::resolve_directory(written));
}

bool FileRails::holds_recorder_files(std::string_view path) const {
  auto p = open_parent(path);
  struct stat st {};
  if (!p || p->special() || !lstat_at(*p, st) || !S_ISDIR(st.st_mode)) return false;
  return tree_holds(*this, p->dir.fd, p->name, false);
}

std::optional<std::string> FileRails::refusal(std::string_view, std::string_view verb, std::string_view path) const {
  const std::string word = support::fold_name(verb);
  auto p = open_parent(path);
  if (!p) {
    const std::string letter = paths::lexical_here(path);
    if (auto hit = judge_path(letter, true)) return refusal_text(*hit, word, path, letter);
    return std::nullopt;
  }
  struct stat st {};
  const bool exists = lstat_at(*p, st);
  if (auto hit = judge(p->path, p->name, exists ? &st : nullptr, true, p->written))
    return refusal_text(*hit, word, path, p->full());
  if (!exists) return std::nullopt;
  if (S_ISLNK(st.st_mode)) {
    // A tool follows a final link: judged where it leads today.
    auto to = paths::resolve(p->full());
    if (!to) return refusal_text(RailHit{}, word, path, p->full());
    struct stat target {};
    if (auto hit = ::stat(to->c_str(), &target) == 0 ? judge_node(target) : std::nullopt)
      return refusal_text(*hit, word, path, *to);
    if (auto hit = judge_path(*to, true)) return refusal_text(*hit, word, path, *to);
    if (::stat(to->c_str(), &target) == 0 && S_ISDIR(target.st_mode) && !p->special())
      if (tree_holds(*this, p->dir.fd, p->name, true)) return refusal_text(RailHit{.recorder = true}, word, path, *to);
    return std::nullopt;
  }
  // A directory is acted on with all it holds.
  if (S_ISDIR(st.st_mode) && !p->special() && tree_holds(*this, p->dir.fd, p->name, below_root(p->full())))
    return refusal_text(RailHit{.recorder = true}, word, path, p->full());
  return std::nullopt;
}

bool FileRails::refuses_named(std::string_view path, bool holder) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return false;
  const std::string written = paths::lexical_here(path);
  if (written.empty()) return false;
  if (refuses_path(written, holder)) return true;
  // Where the directories on the way lead today; the last name as written.
  const std::string full = paths::resolve_directory(written);
  if (refuses_path(full, holder)) return true;
  struct stat st {};
  return ::lstat(full.c_str(), &st) == 0 && protects(st);
}

bool FileRails::refuses_named_move(std::string_view from, std::string_view to) const {
  auto src = open_parent(from), dst = open_parent(to);
  if (!src || !dst || src->special()) return false;
  struct stat st {};
  if (!lstat_at(*src, st) || !S_ISDIR(st.st_mode)) return false;
  if (!below_root(dst->full()) && !below_root(dst->written)) return false;
  return !below_root(src->full()) || tree_holds(*this, src->dir.fd, src->name, true);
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

std::optional<RailHit> FileRails::judge(std::string_view dir, std::string_view name, const struct stat* node,
                                        bool holder, std::string_view written) const {
  const std::string full = entry_path(dir, name);
  if (recorder_owned(full) || (!written.empty() && recorder_owned(written))) return RailHit{.recorder = true};
  if ((node && protects(*node)) ||
      (holder && node && S_ISDIR(node->st_mode) &&
       std::find(holders_.begin(), holders_.end(), NodeId{node->st_dev, node->st_ino}) != holders_.end()) ||
      // A link below the root to a directory elsewhere (or to a parent of
      // the root) must not carry settings names past the rule:
      // "o/qorv.toml" with o -> /tmp is found by a later run started in o.
      (!written.empty() && names_settings(written)) || refuses_path(full, holder))
    return RailHit{};
  const std::string_view forms[] = {full, written};
  if (auto hit = judge_excluded({forms, written.empty() ? 1u : 2u}, node)) return hit;
  return unchecked(node);
}

std::optional<RailHit> FileRails::unchecked(const struct stat* node) const {
  // A bound met while taking identities never allows: a file of several
  // names may be one of those not taken.
  if (node && !unlisted_.empty() && !S_ISDIR(node->st_mode) && node->st_nlink > 1) return RailHit{.unchecked = true};
  return std::nullopt;
}

std::optional<RailHit> FileRails::judge_path(std::string_view full, bool holder) const {
  if (full.empty()) return std::nullopt;
  // Where the directories on the way lead today; the last name as written.
  const std::string resolved = paths::resolve_directory(full);
  if (recorder_owned(full) || recorder_owned(resolved)) return RailHit{.recorder = true};
  if (refuses_path(full, holder)) return RailHit{};
  if (refuses_path(resolved, holder)) return RailHit{};
  const std::string_view forms[] = {full, resolved};
  return judge_excluded(forms, nullptr);
}

std::optional<RailHit> FileRails::judge_node(const struct stat& node) const {
  if (protects(node)) return RailHit{};
  if (auto hit = judge_excluded({}, &node)) return hit;
  return unchecked(&node);
}

std::optional<RailHit> FileRails::judge_excluded(std::span<const std::string_view> forms,
                                                 const struct stat* node) const {
  for (std::size_t i = 0; i < excluded_.size(); ++i) {
    const Excluded& x = excluded_[i];
    // The same file or directory under another name, or a directory above it.
    if (node && has_node(x.nodes, *node)) return RailHit{true, i, false};
    if (node && S_ISDIR(node->st_mode) && has_node(x.holders, *node)) return RailHit{true, i, true};
    for (std::string_view path : forms)
      for (const auto& f : x.forms) {
        if (within(path, f)) return RailHit{true, i, false};
        if (within(f, path)) return RailHit{true, i, true};
      }
  }
  return std::nullopt;
}

std::string FileRails::refusal_text(const RailHit& hit, std::string_view verb, std::string_view written,
                                    std::string_view judged) const {
  if (hit.recorder) return recorder_file_message(verb, written);
  if (hit.unchecked)
    return gate::refusals::unchecked_link(verb, shown_path(written), shown_path(unlisted_), kMaxScannedEntries);
  if (!hit.excluded || hit.entry >= excluded_.size()) return protected_path_message(verb, written);
  const ExcludedPath& e = excluded_[hit.entry].source;
  return gate::refusals::excluded_path(verb, shown_path(judged), hit.holds ? "holds" : "is in", shown_path(e.entry),
                                       e.list, e.file);
}

// ---------------------------------------------------------------------------
// One judged change.

FileChange::FileChange(const FileRails* rails, ChangeKind kind, std::string_view first, std::string_view second)
    : rails_(rails), kind_(kind) {
  const bool two = kind == ChangeKind::Copy || kind == ChangeKind::Move || kind == ChangeKind::Link ||
                   kind == ChangeKind::Symlink;
  count_ = two ? 2 : 1;
  if (kind == ChangeKind::Symlink) {
    // Stored as given, read later from the link's own directory.
    sides_[0].written = sides_[0].judged = std::string(first);
  } else {
    open_side(sides_[0], first);
  }
  if (two) open_side(sides_[1], second);
  if (!rails_) return;
  // Judged as it is now, before anything is recorded or done; the act
  // judges the entry again.
  for (std::size_t i = 0; i < count_; ++i) {
    if ((kind == ChangeKind::Copy || kind == ChangeKind::Symlink) && i == 0) continue;  // read or stored, not changed
    const Side& s = sides_[i];
    std::optional<FileOutcome> refused;
    if (s.dir < 0) {
      if (auto hit = rails_->judge_path(s.letter, kind == ChangeKind::Move))
        refused = refuse(i, *hit);
    } else {
      struct stat st {};
      const bool exists = ::fstatat(s.dir, s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
      refused = check(i, exists ? &st : nullptr, kind == ChangeKind::Move);
      // A write or a mode change through a final link is what a tool makes
      // of it: refused where the link leads to a protected path (the act
      // itself never follows it).
      if (!refused && exists && S_ISLNK(st.st_mode) &&
          (kind == ChangeKind::Write || kind == ChangeKind::Copy || kind == ChangeKind::Chmod))
        if (auto target = paths::resolve(s.judged)) {
          // Only where a file is: through a dangling link the act fails.
          struct stat to {};
          if (::stat(target->c_str(), &to) == 0) {
            if (auto hit = rails_->judge_node(to))
              refused = refuse(i, *hit);
            else if (auto by_path = rails_->judge_path(*target, false))
              refused = refuse(i, *by_path);
          }
        }
    }
    if (refused) {
      refusal_ = std::move(refused->refusal);
      refused_arg_ = refused->arg;
      return;
    }
  }
  if (kind == ChangeKind::Move && sides_[0].dir >= 0 && sides_[1].dir >= 0 && !sides_[0].special()) {
    struct stat st {};
    if (::fstatat(sides_[0].dir, sides_[0].name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
      if (auto refused = check_move_into_root(st)) {
        refusal_ = std::move(refused->refusal);
        refused_arg_ = refused->arg;
      }
  }
}

FileChange::~FileChange() {
  for (auto& s : sides_)
    if (s.dir >= 0) ::close(s.dir);
}

std::string_view FileChange::verb() const {
  switch (kind_) {
    case ChangeKind::Delete: return "delete";
    case ChangeKind::Move: return "move";
    case ChangeKind::Link:
    case ChangeKind::Symlink: return "link";
    case ChangeKind::Chmod: return "chmod";
    default: return "write";
  }
}

bool FileChange::open_side(Side& s, std::string_view text) {
  s.written = std::string(text);
  s.letter = text.find('\0') == std::string_view::npos ? paths::lexical_here(text) : std::string();
  errno = 0;
  auto p = open_parent(text);
  if (!p) {
    s.error = text.empty() ? ENOENT : text.find('\0') != std::string_view::npos ? EINVAL : errno ? errno : ENOENT;
    s.judged = s.letter.empty() ? std::string(text) : s.letter;
    return false;
  }
  s.dir = p->dir.release();
  s.dir_path = std::move(p->path);
  s.name = std::move(p->name);
  s.slash = p->slash;
  s.judged = entry_path(s.dir_path, s.name);
  return true;
}

std::optional<FileOutcome> FileChange::check(std::size_t i, const struct stat* node, bool holder) const {
  if (!rails_) return std::nullopt;
  const Side& s = sides_[i];
  if (auto hit = rails_->judge(s.dir_path, s.name, node, holder, s.letter)) return refuse(i, *hit);
  return std::nullopt;
}

std::optional<FileOutcome> FileChange::check_move_into_root(const struct stat& st) const {
  // A directory brought below a project root must not bring settings with
  // it; one from outside could be filled while it is moved.
  const Side& src = sides_[0];
  const Side& dst = sides_[1];
  if (!rails_ || !S_ISDIR(st.st_mode)) return std::nullopt;
  // A directory that holds a recorder's files would take them from the
  // run that records there (or more than can be read: refused unread).
  if (tree_holds(*rails_, src.dir, src.name, false)) return refuse(0, RailHit{.recorder = true});
  if (!rails_->below_root(dst.judged) && !rails_->below_root(dst.letter)) return std::nullopt;
  if (rails_->below_root(src.judged) && !tree_holds(*rails_, src.dir, src.name, true)) return std::nullopt;
  return refuse(1, RailHit{});
}

FileOutcome FileChange::refuse(std::size_t i, const RailHit& hit) const {
  FileOutcome o = outcome(FileVerdict::Refused, static_cast<int>(i));
  o.refusal = rails_ ? rails_->refusal_text(hit, verb(), sides_[i].written, sides_[i].judged)
                     : protected_path_message(verb(), sides_[i].written);
  return o;
}

FileOutcome FileChange::fail(int error) const {
  FileOutcome o = outcome(FileVerdict::Failed);
  o.error = error ? error : EIO;
  return o;
}

FileOutcome FileChange::open(int flags) const {
  if (refusal_) return refuse_again();
  const Side& s = sides_[kind_ == ChangeKind::Copy ? 1 : 0];
  const int arg = kind_ == ChangeKind::Copy ? 1 : 0;
  if (s.dir < 0) return fail(s.error);
  if (s.slash || s.special()) return fail(EISDIR);
  const int mode = (flags & (O_WRONLY | O_RDWR)) | (flags & O_APPEND);
  const int base = mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  RailFd f;
  int err = 0;
  for (int attempt = 0; attempt < 8 && f.fd < 0; ++attempt) {
    if (!(flags & O_EXCL)) {
      f = RailFd(::openat(s.dir, s.name.c_str(), base));
      err = errno;
      if (f.fd >= 0 || err != ENOENT || !(flags & O_CREAT)) break;
    }
    // Missing: made here, never through a link another process put in its place.
    f = RailFd(::openat(s.dir, s.name.c_str(), base | O_CREAT | O_EXCL, 0666));
    err = errno;
    if (f.fd >= 0 || err != EEXIST || (flags & O_EXCL)) break;
  }
  if (f.fd < 0) return fail(err);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(errno);
  if (rails_)
    if (auto hit = rails_->judge_node(st)) {
      FileOutcome o = refuse(static_cast<std::size_t>(arg), *hit);
      return o;
    }
  if ((flags & O_TRUNC) && S_ISREG(st.st_mode) && ::ftruncate(f.fd, 0) != 0) return fail(errno);
  if (const int fl = ::fcntl(f.fd, F_GETFL); fl >= 0) ::fcntl(f.fd, F_SETFL, fl & ~O_NONBLOCK);
  FileOutcome o = outcome(FileVerdict::Done, arg);
  o.fd = f.release();
  return o;
}

int FileChange::open_source() const {
  const Side& s = sides_[0];
  if (s.dir < 0) {
    errno = s.error;
    return -1;
  }
  int fd;
  do {
    fd = ::openat(s.dir, s.name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileOutcome FileChange::refuse_again() const {
  FileOutcome o = outcome(FileVerdict::Refused, refused_arg_);
  o.refusal = *refusal_;
  return o;
}

FileOutcome FileChange::remove() const {
  if (refusal_) return refuse_again();
  const Side& s = sides_[0];
  if (s.dir < 0) return fail(s.error);
  if (s.special()) return fail(EINVAL);
  struct stat st {};
  if (::fstatat(s.dir, s.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  if (s.slash && !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  if (auto refused = check(0, &st, false)) return *refused;
  return ::unlinkat(s.dir, s.name.c_str(), 0) == 0 ? done() : fail(errno);
}

// What a change of two paths meets before it looks at either entry: a
// refusal already made, a directory that did not open, a special name.
std::optional<FileOutcome> FileChange::two_sides() const {
  if (refusal_) return refuse_again();
  const Side& src = sides_[0];
  const Side& dst = sides_[1];
  if (src.dir < 0) return fail(src.error);
  if (dst.dir < 0) return fail(dst.error);
  if (src.special() || dst.special()) return fail(EINVAL);
  return std::nullopt;
}

FileOutcome FileChange::move() const {
  if (auto not_ready = two_sides()) return *not_ready;
  const Side& src = sides_[0];
  const Side& dst = sides_[1];
  // A destination refused by its name is refused whatever the source is.
  if (auto refused = check(1, nullptr, true)) return *refused;
  struct stat st {};
  if (::fstatat(src.dir, src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  if ((src.slash || dst.slash) && !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  if (auto refused = check(0, &st, true)) return *refused;
  struct stat old {};
  const bool replaces = ::fstatat(dst.dir, dst.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
  if (auto refused = check(1, replaces ? &old : nullptr, true)) return *refused;
  if (auto refused = check_move_into_root(st)) return *refused;
  return ::renameat(src.dir, src.name.c_str(), dst.dir, dst.name.c_str()) == 0 ? done()
                                                                                : fail(errno);
}

FileOutcome FileChange::link() const {
  if (auto not_ready = two_sides()) return *not_ready;
  const Side& src = sides_[0];
  const Side& dst = sides_[1];
  if (dst.slash) return fail(ENOTDIR);
  if (auto refused = check(1, nullptr, false)) return *refused;
  struct stat st {};
  if (::fstatat(src.dir, src.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(errno);
  if (auto refused = check(0, &st, false)) return *refused;
  return ::linkat(src.dir, src.name.c_str(), dst.dir, dst.name.c_str(), 0) == 0 ? done()
                                                                              : fail(errno);
}

FileOutcome FileChange::symlink() const {
  if (refusal_) return refuse_again();
  const std::string& target = sides_[0].written;
  const Side& dst = sides_[1];
  if (target.find('\0') != std::string::npos) return fail(EINVAL);
  if (dst.dir < 0) return fail(dst.error);
  if (dst.special()) return fail(EEXIST);
  if (dst.slash) return fail(ENOTDIR);
  if (auto refused = check(1, nullptr, false)) return *refused;
  return ::symlinkat(target.c_str(), dst.dir, dst.name.c_str()) == 0 ? done() : fail(errno);
}

FileOutcome FileChange::chmod(mode_t mode) const {
  if (refusal_) return refuse_again();
  const Side& s = sides_[0];
  if (s.dir < 0) return fail(s.error);
  // The entry itself, not what a final link points to.
  RailFd f(s.special() ? ::openat(s.dir, s.name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                       : ::openat(s.dir, s.name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (f.fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(f.fd, &st) != 0) return fail(errno);
  if (S_ISLNK(st.st_mode)) return fail(ELOOP);
  if (s.slash && !S_ISDIR(st.st_mode)) return fail(ENOTDIR);
  if (rails_) {
    const std::string where = s.special() ? paths::descriptor_path(f.fd) : std::string();
    if (s.special() && where.empty()) return refuse(0, RailHit{});
    if (auto hit = s.special() ? rails_->judge(where, ".", &st, false, s.letter)
                               : rails_->judge(s.dir_path, s.name, &st, false, s.letter))
      return refuse(0, *hit);
  }
  const std::string by_fd = "/proc/self/fd/" + std::to_string(f.fd);
  return ::fchmodat(AT_FDCWD, by_fd.c_str(), mode, 0) == 0 ? done() : fail(errno);
}

FileOutcome open_for_change(const FileRails* rails, std::string_view path, int flags) {
  return FileChange(rails, ChangeKind::Write, path).open(flags);
}

FileChange builtin_change(const FileRails* rails, const BuiltinEffectRow& row, std::span<const Value> args,
                          std::string_view temp_path) {
  auto text = [&](std::size_t i) -> std::string_view {
    if (i < args.size())
      if (const std::string* t = args[i].text()) return *t;
    return {};
  };
  switch (row.effect) {
    case BuiltinEffect::Move: return FileChange(rails, ChangeKind::Move, text(0), text(1));
    case BuiltinEffect::Delete: return FileChange(rails, ChangeKind::Delete, text(0));
    case BuiltinEffect::Chmod: return FileChange(rails, ChangeKind::Chmod, text(0));
    case BuiltinEffect::Link:
      return FileChange(rails, ir::builtin_name(row.id) == "fs_symlink" ? ChangeKind::Symlink : ChangeKind::Link, text(0), text(1));
    case BuiltinEffect::TempFile: return FileChange(rails, ChangeKind::Write, temp_path);
    default:
      // A write names its file first; a copy reads its first and writes its second.
      if (row.path_args & 0b01) return FileChange(rails, ChangeKind::Write, text(0));
      return FileChange(rails, ChangeKind::Copy, text(0), text(1));
  }
}

namespace {
// A change of `path` that meets a settings list's excluded path, judged by
// name as far as the path resolves now, with the run's refusal text.
std::optional<std::string> excluded_named(const FileRails& rails, std::string_view path, std::string_view verb) {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  const std::string written = paths::lexical_here(path);
  if (written.empty()) return std::nullopt;
  auto hit = rails.judge_path(written, true);
  if (!hit || !hit->excluded) return std::nullopt;
  return rails.refusal_text(*hit, verb, path, written);
}
}  // namespace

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
  if ((row->path_args & (1u << arg)) && rails.recorder_named(path))
    return recorder_file_message(effect_verb(row->effect), path);
  if ((row->path_args & (1u << arg)) && rails.refuses_named(path, row->effect == BuiltinEffect::Move))
    return protected_path_message(effect_verb(row->effect), path);
  if (row->path_args & (1u << arg))
    if (auto refusal = excluded_named(rails, path, effect_verb(row->effect))) return refusal;
  if (row->effect == BuiltinEffect::Move && arg == 0 && rails.holds_recorder_files(path))
    return recorder_file_message(effect_verb(row->effect), path);
  if (row->effect == BuiltinEffect::Move && arg == 1 && args[0].text() && rails.holds_recorder_files(*args[0].text()))
    return recorder_file_message(effect_verb(row->effect), *args[0].text());
  if (row->effect == BuiltinEffect::Move && arg == 1 && args[0].text() && rails.refuses_named_move(*args[0].text(), path))
    return protected_path_message(effect_verb(row->effect), path);
  return std::nullopt;
}

std::optional<std::string> named_fs_action_refusal(std::string_view verb, std::string_view path,
                                                   const ProtectedPaths& paths, const FileRails& rails) {
  if (verb != "write" && verb != "append" && verb != "delete") return std::nullopt;
  const std::string_view change = verb == "delete" ? "delete" : "write";
  if (rails.recorder_named(path)) return recorder_file_message(change, path);
  if (!paths.reaches(path, {}, false) && !rails.refuses_named(path, false))
    return excluded_named(rails, path, change);
  return protected_path_message(change, path);
}

std::vector<ExcludedPath> excluded_paths(std::span<const gate::ListSpec> lists) {
  std::vector<ExcludedPath> out;
  for (const auto& list : lists)
    if (list.kind == facts::TargetKind::Path)
      for (const auto& name : list.entries)
        if (!name.empty() && name.front() == '/') out.push_back(ExcludedPath{name, list.list, list.file});
  return out;
}

}  // namespace qorv::vm
