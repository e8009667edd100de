// Filesystem, path and permission builtins (ids 122-183). They act on the
// real filesystem relative to the working directory; every failure of the
// operating system comes back as a plain value.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "stdlib/codecs.h"
#include "stdlib/data_formats.h"
#include "stdlib/hashing.h"
#include "stdlib/paths.h"
#include "stdlib/random.h"
#include "support/fd_io.h"
#include "values/builtin_policy.h"
#include "values/builtins_fs_io.h"
#include "values/file_rails.h"
#include "values/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

namespace lib = qorv::stdlib;
using Args = std::span<const Value>;

// Lets DirPtr close the directory stream on every way out. A unique_ptr does not call its deleter
// for a null pointer, so open_dir can hand back the null of a failed opendir as it is.
struct DirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

DirPtr open_dir(std::string_view path) {
  auto p = os_path(path);
  return DirPtr(p ? ::opendir(p->c_str()) : nullptr);
}

// stat(2), following symbolic links.
std::optional<struct stat> stat_path(std::string_view path) {
  auto p = os_path(path);
  struct stat st{};
  // A path that os_path gives nothing for, a missing file, a dangling link and a directory that
  // may not be searched all end here alike: callers learn only that there is no status.
  if (!p || ::stat(p->c_str(), &st) != 0) return std::nullopt;
  return st;
}

// Saturating conversion to an unsigned 64-bit count: the fraction is cut,
// negatives and NaN give 0.
std::uint64_t to_u64(double x) {
  // Written as a negated comparison so that NaN, which compares false with everything, takes this
  // branch together with zero and the negatives.
  if (!(x > 0)) return 0;
  // The bound is 2^64, the first double too large for the type; converting it or anything above
  // would be undefined behaviour. Below it the cast cuts the fraction: 2.9 gives 2.
  if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

// The absolute path with links, "." and ".." resolved by the system. The path must exist, so
// callers need an answer of their own for one that does not.
std::optional<std::string> canonical(std::string_view path) {
  auto p = os_path(path);
  if (!p) return std::nullopt;
  // With a null buffer realpath allocates the result itself, which is why it is copied out and
  // then released with free.
  char* r = ::realpath(p->c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string out(r);
  std::free(r);
  return out;
}

// The working directory, in a buffer that doubles while getcwd reports it too small. This overload
// without parameters serves the path builtins; the builtin of the same name further down wraps it.
std::optional<std::string> current_dir() {
  std::string buf(256, '\0');
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) {
      // getcwd ends the path with a NUL inside the larger buffer; the text is cut there so that no
      // padding stays in it.
      buf.resize(std::char_traits<char>::length(buf.c_str()));
      return buf;
    }
    // Only ERANGE is worth another try. Sizes run 256, 512 and so on; 2^20 is not above the limit,
    // so the last attempt has 2^21 bytes before this gives up.
    if (errno != ERANGE || buf.size() > (1u << 20)) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

// Entry names of a directory, "." and ".." left out; nothing when it cannot be opened.
std::optional<std::vector<std::string>> dir_names(std::string_view path) {
  DirPtr d = open_dir(path);
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(d.get())) {
    std::string_view name = e->d_name;
    // The name is copied into a string of its own, because a later readdir may overwrite the entry
    // it points into.
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

Value text(std::string s) { return Value(std::move(s)); }
// For text that comes from the system: file names and environment variables may hold any bytes, so
// they pass through the lossy conversion to UTF-8. A name altered by it may no longer open the
// same file.
Value os_text(std::string_view s) { return Value(lib::lossy_utf8(s)); }
Value ok(bool b) { return Value(b); }

// Bytes for the byte-writing builtins: Base64-decoded, or the text itself.
std::string data_bytes(Args a) {
  // Decoding is tried first, so a text that happens to be valid Base64 is written decoded; only
  // one that does not decode is written as it stands.
  std::string_view data = text_view_arg(a, 1);
  if (auto bytes = lib::base64_decode_to_bytes(data)) return std::move(*bytes);
  return std::string(data);
}

// ---------------------------------------------------------------------------
// File contents.

Value fs_open(Args a, const Context&) {
  // The descriptor is not handed to the caller: the answer only tells whether the path could be
  // opened for reading at this moment.
  Fd f(open_path(text_view_arg(a, 0), O_RDONLY));
  return ok(f.fd >= 0);
}

// O_TRUNC empties a file that already exists. The answer is true only when both the opening and
// finish_write succeed.
Value fs_create(Args a, const Context& ctx) {
  const int fd = open_for_write(text_view_arg(a, 0), O_CREAT | O_TRUNC, ctx);
  return ok(fd >= 0 && finish_write(fd, {}, ctx));
}

// Null means the read failed, which keeps a failure apart from an empty file, whose result is an
// empty text.
Value fs_read(Args a, const Context& ctx) {
  auto s = read_file_text(text_view_arg(a, 0), "fs_read", ctx);
  return s ? text(std::move(*s)) : Value();
}

// The bytes need not be UTF-8, so they come back as Base64, the form that fs_write_bytes and
// fs_append_bytes decode again through data_bytes.
Value fs_read_bytes(Args a, const Context& ctx) {
  auto s = read_file_bytes(text_view_arg(a, 0), "fs_read_bytes", ctx);
  return s ? text(lib::base64_encode_bytes(*s)) : Value();
}

// Lines cut as the file is read, so the whole text is never held beside
// them (a log of 11 MB was held twice at once). The text is UTF-8 when each
// run of whole lines is, since no character's bytes take in a line feed: a
// piece's lines are checked at once, a line across pieces alone.
class LineCutter {
 public:
  // Takes the next piece in file order. Pieces "ab\ncd\r\nef" and "g": the first adds "ab", then
  // "cd" from the whole lines, and keeps "ef"; the second has no line feed and makes it "efg",
  // which finish adds as the last line.
  void take(std::string_view piece) {
    const std::size_t first = piece.find('\n');
    if (first == std::string_view::npos) {
      partial_.append(piece);
      return;
    }
    // This completes the line begun in earlier pieces. It is checked only now that it is whole,
    // since a character cut between two pieces would look invalid in either half.
    partial_.append(piece.substr(0, first));
    check(partial_);
    add(partial_, true);
    const std::size_t last = piece.rfind('\n');
    // From after the first line feed up to and including the last. With a single line feed in the
    // piece the length is 0 and the loop below adds nothing.
    std::string_view whole = piece.substr(first + 1, last - first);  // each ended by its line feed
    check(whole);
    // Every line in this range ends with a line feed, so the loop runs until nothing is left. It
    // does not start when the check has just failed.
    for (std::size_t nl; valid_ && (nl = whole.find('\n')) != std::string_view::npos; whole.remove_prefix(nl + 1))
      add(whole.substr(0, nl), true);
    partial_.assign(piece.substr(last + 1));
  }
  // The text after the last line feed is a line when it is not empty (and
  // keeps a carriage return it ends with).
  Value finish() {
    if (!partial_.empty()) {
      check(partial_);
      add(partial_, false);
    }
    if (!valid_) return Value::list({});
    // The lines are moved out, so the cutter is spent after this call.
    return List::of(std::make_move_iterator(lines_.begin()), std::make_move_iterator(lines_.end()));
  }

 private:
  // One invalid stretch condemns the whole file: the lines so far are dropped at once, and valid_
  // never turns true again, so later lines are not collected either.
  void check(std::string_view text) {
    if (valid_ && !lib::is_valid_utf8(text)) {
      valid_ = false;
      lines_.clear();
    }
  }
  void add(std::string_view l, bool ended) {
    if (!valid_) return;
    // Only a line that had its line feed loses a carriage return, and only one: "a\r\r\n" becomes
    // "a\r". As the whole line is at hand, it does not matter whether the "\r" and the "\n" came
    // in different pieces.
    if (ended && l.ends_with('\r')) l.remove_suffix(1);
    lines_.emplace_back(l);
  }
  // The start of a line whose line feed has not been seen yet.
  std::string partial_;
  std::vector<Value> lines_;
  bool valid_ = true;
};

Value fs_read_lines(Args a, const Context& ctx) {
  LineCutter cut;
  // A failure part way discards the lines already cut. The caller gets an empty list, as for an
  // empty file or one that is not UTF-8.
  if (!read_file_pieces(
          text_view_arg(a, 0), "fs_read_lines", ctx, [](std::size_t) {},
          [&](std::string_view piece) { cut.take(piece); }))
    return Value::list({});
  return cut.finish();
}

Value fs_write(Args a, const Context& ctx) {
  return ok(write_file(text_view_arg(a, 0), text_view_arg(a, 1), ctx));
}

Value fs_write_bytes(Args a, const Context& ctx) {
  return ok(write_file(text_view_arg(a, 0), data_bytes(a), ctx));
}

Value fs_append(Args a, const Context& ctx) {
  return ok(append_file(text_view_arg(a, 0), text_view_arg(a, 1), ctx));
}

Value fs_append_bytes(Args a, const Context& ctx) {
  return ok(append_file(text_view_arg(a, 0), data_bytes(a), ctx));
}

// ---------------------------------------------------------------------------
// File management.

bool copy_file(std::string_view from, std::string_view to, const Context& ctx) {
  // Both ends are opened through this change further down, not from the path texts a second time.
  const JudgedChange change(ctx, ChangeKind::Copy, from, to);
  Fd src(change->open_source());
  struct stat st{};
  // The status is taken from the open descriptor, not from the path, so it describes the very file
  // that is read below. The source is checked before the destination is opened: a bad source
  // leaves no new empty file behind.
  if (src.fd < 0 || ::fstat(src.fd, &st) != 0) return change_failed(ctx, errno);
  if (!S_ISREG(st.st_mode)) return change_failed(ctx, "the source is not a regular file");
  // O_TRUNC is left out on purpose: the destination may be the source under another name, which
  // only the device and inode comparison below can tell. Emptying waits until after it.
  const int dst = open_for_write(*change, O_CREAT, ctx);
  if (dst < 0) return false;
  Fd out(dst);
  struct stat dst_st{};
  if (::fstat(out.fd, &dst_st) != 0) return change_failed(ctx, errno);
  // Copying a file onto itself would empty it before reading: the
  // destination already holds the contents and the permissions.
  if (dst_st.st_dev == st.st_dev && dst_st.st_ino == st.st_ino) return true;
  // Only a regular file can be cut to length 0; for other destinations that step is skipped. The
  // mask keeps the permission bits and drops the file type: 0100644 gives 0644.
  if ((S_ISREG(dst_st.st_mode) && ::ftruncate(out.fd, 0) != 0) || ::fchmod(out.fd, st.st_mode & 07777) != 0)
    return change_failed(ctx, errno);
  char buf[65536];
  for (;;) {
    // Polled before each block of at most 64 KiB, so a long copy can be stopped. What was written
    // by then stays in the destination.
    if (ctx.interrupt && ctx.interrupt->load(std::memory_order_relaxed) != 0) return change_failed(ctx, EINTR);
    ssize_t n = ::read(src.fd, buf, sizeof buf);
    if (n < 0) {
      // A signal during the read is no error. Going round again also passes the interrupt check
      // above, so a stop request that came with the signal is seen.
      if (errno == EINTR) continue;
      return change_failed(ctx, errno);
    }
    // End of file. The exchange leaves -1 in the holder, so the descriptor passes to finish_write
    // and has a single owner; fs_truncate does the same.
    if (n == 0) return finish_write(std::exchange(out.fd, -1), {}, ctx);
    if (!write_bounded(out.fd, std::string_view(buf, static_cast<std::size_t>(n)), ctx)) return change_failed(ctx, errno);
  }
}

Value fs_copy(Args a, const Context& ctx) { return ok(copy_file(text_view_arg(a, 0), text_view_arg(a, 1), ctx)); }

Value fs_move(Args a, const Context& ctx) {
  const JudgedChange change(ctx, ChangeKind::Move, text_view_arg(a, 0), text_view_arg(a, 1));
  return ok(settle(change->move(), ctx));
}

Value fs_delete(Args a, const Context& ctx) {
  const JudgedChange change(ctx, ChangeKind::Delete, text_view_arg(a, 0));
  return ok(settle(change->remove(), ctx));
}

Value fs_truncate(Args a, const Context& ctx) {
  const int fd = open_for_write(text_view_arg(a, 0), 0, ctx);
  if (fd < 0) return ok(false);
  Fd f(fd);
  // A negative or NaN length becomes 0 and empties the file. One beyond what off_t holds, such as
  // 1e19 where it has 64 bits, is refused below, since the cast would turn it into another number.
  std::uint64_t len = to_u64(number_arg(a, 1));
  if (len > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return ok(change_failed(ctx, EFBIG));
  if (::ftruncate(f.fd, static_cast<off_t>(len)) != 0) return ok(change_failed(ctx, errno));
  return ok(finish_write(std::exchange(f.fd, -1), {}, ctx));
}

// fsync needs no write access, so the file is opened for reading only and is neither created nor
// changed.
Value fs_sync(Args a, const Context&) {
  Fd f(open_path(text_view_arg(a, 0), O_RDONLY));
  return ok(f.fd >= 0 && ::fsync(f.fd) == 0);
}

// Without O_TRUNC an existing file keeps its contents, unlike with fs_create; a missing one is
// created empty.
Value fs_touch(Args a, const Context& ctx) {
  const int fd = open_for_write(text_view_arg(a, 0), O_CREAT | O_APPEND, ctx);
  return ok(fd >= 0 && finish_write(fd, {}, ctx));
}

Value fs_hard_link(Args a, const Context& ctx) {
  const JudgedChange change(ctx, ChangeKind::Link, text_view_arg(a, 0), text_view_arg(a, 1));
  return ok(settle(change->link(), ctx));
}

Value fs_symlink(Args a, const Context& ctx) {
  const JudgedChange change(ctx, ChangeKind::Symlink, text_view_arg(a, 0), text_view_arg(a, 1));
  return ok(settle(change->symlink(), ctx));
}


Value fs_tempfile(Args a, const Context& ctx) {
  // The guard names the file before it records the call; alone, it is named here.
  std::string path = ctx.change ? ctx.change->judged(0) : tempfile_path(text_view_arg(a, 0));
  // The change is built from the name chosen above, so the file that is created and the path that
  // is returned are the same.
  const JudgedChange change(ctx, ChangeKind::Write, path);
  // O_EXCL: never reuse or follow an existing entry of that name.
  const int fd = open_for_write(*change, O_CREAT | O_EXCL, ctx);
  // The path is returned only once the file exists; Null stands for any failure, among them an
  // entry that already has this name.
  return fd >= 0 && finish_write(fd, {}, ctx) ? os_text(path) : Value();
}

// ---------------------------------------------------------------------------
// Existence, metadata and hashes.

bool readonly(const struct stat& st) { return (st.st_mode & 0222) == 0; }

// Links are followed, so a link whose target is gone counts as not existing.
Value fs_exists(Args a, const Context&) { return ok(stat_path(text_view_arg(a, 0)).has_value()); }

Value fs_is_file(Args a, const Context&) {
  auto st = stat_path(text_view_arg(a, 0));
  return ok(st && S_ISREG(st->st_mode));
}

Value fs_is_dir(Args a, const Context&) {
  auto st = stat_path(text_view_arg(a, 0));
  return ok(st && S_ISDIR(st->st_mode));
}

Value fs_metadata(Args a, const Context&) {
  auto st = stat_path(text_view_arg(a, 0));
  if (!st) return Value();
  Object o;
  o.set("is_file", S_ISREG(st->st_mode));
  o.set("is_dir", S_ISDIR(st->st_mode));
  // True when neither owner, group nor others have a write bit: 0444 gives true, 0644 false. It
  // describes the mode, not what this process may do; perm_can_write tries that out.
  o.set("readonly", readonly(*st));
  o.set("len", static_cast<double>(st->st_size));
  return Value(std::move(o));
}

Value fs_permissions(Args a, const Context&) {
  auto st = stat_path(text_view_arg(a, 0));
  if (!st) return Value();
  Object o;
  o.set("readonly", readonly(*st));
  return Value(std::move(o));
}

enum class Stamp { Created, Modified, Accessed };

// Whole milliseconds since the Unix epoch; 0 before it; Null when unknown.
Value file_time(Args a, Stamp which) {
  auto p = os_path(text_view_arg(a, 0));
  if (!p) return Value();
  struct statx sx{};
  const unsigned mask = which == Stamp::Created ? STATX_BTIME
                        : which == Stamp::Modified ? STATX_MTIME
                                                   : STATX_ATIME;
  // A successful call may still lack the time asked for, as some filesystems record no creation
  // time. The returned mask tells which fields were filled in, and an unset bit gives Null instead
  // of a meaningless 0.
  if (::statx(AT_FDCWD, p->c_str(), 0, mask, &sx) != 0 || !(sx.stx_mask & mask)) return Value();
  const struct statx_timestamp& t = which == Stamp::Created ? sx.stx_btime
                                    : which == Stamp::Modified ? sx.stx_mtime
                                                               : sx.stx_atime;
  if (t.tv_sec < 0) return Value(0.0);
  // The division is on integers and cuts to whole milliseconds: 1 second and 500999999 nanoseconds
  // give 1500.
  return Value(static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec / 1000000));
}

Value fs_created(Args a, const Context&) { return file_time(a, Stamp::Created); }
Value fs_modified(Args a, const Context&) { return file_time(a, Stamp::Modified); }
Value fs_accessed(Args a, const Context&) { return file_time(a, Stamp::Accessed); }

Value fs_hash(Args a, const Context& ctx) {
  auto bytes = read_file_bytes(text_view_arg(a, 0), "fs_hash", ctx);
  return bytes ? text(lib::hex_sha256(std::string_view(*bytes))) : Value();
}

// ---------------------------------------------------------------------------
// Directories.

Value fs_list(Args a, const Context&) {
  std::string_view dir = text_view_arg(a, 0);
  std::vector<Value> out;
  // Each entry is listed under its resolved path, so a link appears as its target, and two links
  // to one file give the same path twice. Entries that cannot be resolved are left out. The order
  // is that of the directory, unsorted.
  if (auto names = dir_names(dir))
    for (const std::string& name : *names)
      if (auto c = canonical(lib::path_join(dir, name))) out.push_back(os_text(*c));
  return Value::list(std::move(out));
}

// Depth-first pre-order walk that follows links to directories but never
// descends into a directory that is already on the current branch, so a
// link cycle ends. Each directory is read whole before its children, so no
// descriptors stay open however deep the tree is.
Value fs_walk(Args a, const Context&) {
  // One directory on the current branch: its names, the next one to visit, and the device and
  // inode that identify it whatever path led there. The stack holds exactly the branch from the
  // root down, which the cycle test relies on.
  struct Frame {
    std::string dir;
    std::vector<std::string> names;
    std::size_t next = 0;
    dev_t dev;
    ino_t ino;
  };
  std::string_view root = text_view_arg(a, 0);
  std::vector<Value> out;
  auto root_st = stat_path(root);
  auto root_names = dir_names(root);
  if (!root_st || !root_names) return Value::list(std::move(out));
  std::vector<Frame> stack;
  stack.push_back({std::string(root), std::move(*root_names), 0, root_st->st_dev, root_st->st_ino});
  while (!stack.empty()) {
    // This reference is good only until the push at the end of the loop, which may move the
    // frames. So everything needed from it, the advance of next included, is done before that.
    Frame& f = stack.back();
    if (f.next == f.names.size()) {
      stack.pop_back();
      continue;
    }
    std::string path = lib::path_join(f.dir, f.names[f.next++]);
    // Listed before it is examined: a dangling link, a directory that cannot be read and a link
    // back up the branch all appear in the result, only without children. The root itself is not
    // listed.
    out.push_back(os_text(path));
    auto st = stat_path(path);
    if (!st || !S_ISDIR(st->st_mode)) continue;
    bool on_branch = false;
    // If a/b/up links to a, then a is still on the stack with the same device and inode, and the
    // walk does not enter it again. A directory reached by two separate branches is walked in
    // both.
    for (const Frame& g : stack) on_branch |= g.dev == st->st_dev && g.ino == st->st_ino;
    if (on_branch) continue;
    if (auto names = dir_names(path))
      stack.push_back({std::move(path), std::move(*names), 0, st->st_dev, st->st_ino});
  }
  return Value::list(std::move(out));
}

Value fs_watch(Args a, const Context& ctx) {
  ctx.print_line("[watch] " + text_arg(a, 0));
  return text("watch:ok");
}

// ---------------------------------------------------------------------------
// Paths.

Value path_new(Args, const Context&) { return text(""); }

Value path_join(Args a, const Context&) {
  return text(lib::path_join(text_view_arg(a, 0), text_view_arg(a, 1)));
}

Value path_pop(Args a, const Context&) {
  std::string_view p = text_view_arg(a, 0);
  // A path without a parent comes back unchanged, where path_parent gives an empty text.
  return text(std::string(lib::path_parent(p).value_or(p)));
}

Value path_parent(Args a, const Context&) {
  return text(std::string(lib::path_parent(text_view_arg(a, 0)).value_or("")));
}

Value path_file_name(Args a, const Context&) {
  return text(std::string(lib::path_file_name(text_view_arg(a, 0)).value_or("")));
}

Value path_file_stem(Args a, const Context&) {
  return text(std::string(lib::path_file_stem(text_view_arg(a, 0)).value_or("")));
}

Value path_extension(Args a, const Context&) {
  return text(std::string(lib::path_extension(text_view_arg(a, 0)).value_or("")));
}

Value path_clean(Args a, const Context&) { return text(lib::path_clean(text_view_arg(a, 0))); }

Value path_absolute(Args a, const Context&) {
  std::string_view p = text_view_arg(a, 0);
  // An existing path gets its resolved form. For any other, the steps below only put the working
  // directory in front of a relative path, and return the path as given if that directory is
  // unknown.
  if (auto c = canonical(p)) return os_text(*c);
  if (lib::path_is_absolute(p)) return text(std::string(p));
  if (auto cwd = current_dir()) return os_text(lib::path_join(*cwd, p));
  return text(std::string(p));
}

Value path_relative(Args a, const Context&) {
  return text(std::string(lib::path_relative(text_view_arg(a, 0), text_view_arg(a, 1))));
}

Value path_full(Args a, const Context&) {
  std::string_view p = text_view_arg(a, 0);
  // Unlike path_absolute, this never resolves links and does not depend on whether the path
  // exists.
  if (!lib::path_is_absolute(p))
    if (auto cwd = current_dir()) return os_text(lib::path_join(*cwd, p));
  return text(std::string(p));
}

Value path_is_absolute(Args a, const Context&) { return ok(lib::path_is_absolute(text_view_arg(a, 0))); }
Value path_is_relative(Args a, const Context&) { return ok(!lib::path_is_absolute(text_view_arg(a, 0))); }

Value path_components(Args a, const Context&) {
  auto parts = lib::path_component_texts(text_view_arg(a, 0));
  return wrap_texts(parts);
}

// ---------------------------------------------------------------------------
// Well-known directories.

Value current_dir(Args, const Context&) {
  // Calls the overload without parameters, not this builtin.
  auto cwd = current_dir();
  return cwd ? os_text(*cwd) : text("");
}

Value home_dir(Args, const Context&) {
  for (const char* name : {"HOME", "USERPROFILE"})
    if (const char* v = std::getenv(name); v && lib::is_valid_utf8(v)) return text(v);
  return text("");
}

Value temp_dir(Args, const Context&) { return os_text(temp_dir_text()); }

// ---------------------------------------------------------------------------
// Permissions and privileges.

Value perm_can_read(Args a, const Context&) {
  std::string_view p = text_view_arg(a, 0);
  auto st = stat_path(p);
  // Opening a directory stream tests whether this directory can be listed. The stream is closed
  // again at the end of the expression.
  if (st && S_ISDIR(st->st_mode)) return ok(open_dir(p) != nullptr);
  Fd f(open_path(p, O_RDONLY));
  return ok(f.fd >= 0);
}

Value perm_can_write(Args a, const Context&) {
  std::string_view p = text_view_arg(a, 0);
  auto st = stat_path(p);
  // A missing path, a directory, a pipe or a device gives false without being opened. The open
  // below has neither O_CREAT nor O_TRUNC, so the test creates nothing and leaves the contents
  // alone.
  if (!st || !S_ISREG(st->st_mode)) return ok(false);
  Fd f(open_path(p, O_WRONLY));
  return ok(f.fd >= 0);
}

Value perm_can_run(Args a, const Context&) {
  auto st = stat_path(text_view_arg(a, 0));
  // Any one of the three execute bits is enough, even if it is not the one that applies to this
  // process. On a directory the bits mean search, so most directories count as well.
  return ok(st && (st->st_mode & 0111) != 0);
}

Value chmod_(Args a, const Context& ctx) {
  double m = number_arg(a, 1);
  // Clamped before the cast, which is undefined for values out of range; NaN and negatives give 0.
  // The number is taken by value, not by its digits: 420 is mode 0644, while 644 would be 01204.
  std::uint32_t mode = !(m > 0) ? 0u : m >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(m);
  const JudgedChange change(ctx, ChangeKind::Chmod, text_view_arg(a, 0));
  return ok(settle(change->chmod(static_cast<mode_t>(mode)), ctx));
}

// The owner is left as it is: the request is printed and the answer is false, so the script can
// tell that nothing changed.
Value chown_(Args a, const Context& ctx) {
  ctx.print_line("[chown] " + text_arg(a, 0));
  return ok(false);
}

Value chgrp_(Args a, const Context& ctx) {
  ctx.print_line("[chgrp] " + text_arg(a, 0));
  return ok(false);
}

Value umask_(Args a, const Context& ctx) {
  ctx.print_line("[umask] " + text_arg(a, 0));
  return text("umask:unsupported");
}

Value acl_get(Args a, const Context& ctx) {
  ctx.print_line("[acl_get] " + text_arg(a, 0));
  return Value::list({});
}

Value acl_set(Args a, const Context& ctx) {
  ctx.print_line("[acl_set] " + text_arg(a, 0) + " " + text_arg(a, 1));
  return ok(false);
}

Value elevate(Args, const Context& ctx) {
  ctx.print_line("[elevate] requested");
  return text("elevate:unsupported");
}

Value drop_priv(Args, const Context& ctx) {
  ctx.print_line("[drop_priv] requested");
  return text("drop:unsupported");
}

// 143 (fs_owner) and 144 (fs_group) have no case: they fall through to Null.
constexpr BuiltinCase kFsCases[] = {
    {122, fs_open},         {123, fs_create},        {124, fs_read},
    {125, fs_read_bytes},   {126, fs_read_lines},    {127, fs_write},
    {128, fs_write_bytes},  {129, fs_append},        {130, fs_append_bytes},
    {131, fs_copy},         {132, fs_move},          {133, fs_move},
    {134, fs_delete},       {135, fs_truncate},      {136, fs_sync},
    {137, fs_touch},        {138, fs_exists},        {139, fs_is_file},
    {140, fs_is_dir},       {141, fs_metadata},      {142, fs_permissions},
    {145, fs_created},      {146, fs_modified},      {147, fs_accessed},
    {148, fs_hash},         {149, fs_list},          {150, fs_walk},
    {151, fs_watch},        {152, fs_hard_link},     {153, fs_symlink},
    {154, fs_tempfile},     {155, path_new},         {156, path_join},
    {157, path_join},       {158, path_pop},         {159, path_parent},
    {160, path_file_name},  {161, path_file_stem},   {162, path_extension},
    {163, path_clean},      {164, path_absolute},    {165, path_relative},
    {166, path_full},       {167, path_is_absolute}, {168, path_is_relative},
    {169, path_components}, {170, current_dir},      {171, home_dir},
    {172, temp_dir},        {173, perm_can_read},    {174, perm_can_write},
    {175, perm_can_run},    {176, chmod_},           {177, chown_},
    {178, chgrp_},          {179, umask_},           {180, acl_get},
    {181, acl_set},         {182, elevate},          {183, drop_priv},
};

}  // namespace

// TMPDIR is taken as it stands, unchecked; only when it is not set at all does /tmp apply.
std::string temp_dir_text() {
  const char* t = std::getenv("TMPDIR");
  return t ? std::string(t) : std::string("/tmp");
}

// With the prefix "log" and no TMPDIR, the name is "log_" and a random UUID, joined to /tmp. Every
// call draws a new UUID, so a caller must keep the result to name the same file twice. Nothing is
// created here.
std::string tempfile_path(std::string_view prefix) {
  std::string name(prefix);
  name += '_';
  name += lib::uuid_v4_str();
  return lib::path_join(temp_dir_text(), name);
}

// The table has static storage, so the span stays valid for the whole run. Some ids share a
// function: 132 and 133 both move, 156 and 157 both join.
std::span<const BuiltinCase> fs_cases() { return kFsCases; }

}  // namespace qorv::vm::stdlib
