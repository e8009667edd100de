#pragma once
// Changes of files judged on what the call really acts on. A check of a
// path by name and a later open by name leave a gap in which another process
// can swap a directory for a link; here the directory is opened first, the
// entry is opened or looked at through that handle without following a final
// link, and only the opened directory and file are judged against the
// guard-rail files (by device and inode) before anything is truncated,
// written, moved, linked, removed or given other permissions.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/builtins.h"
#include "gate/judge.h"

namespace qorv::vm {

// One protected path of a settings list (linux `[safety] exclude_paths`):
// never written, removed, moved, linked or given other permissions, nor
// anything below it, nor a directory that holds it.
struct ExcludedPath {
  std::string entry;  // absolute, as the settings write it
  std::string list;   // "[safety] exclude_paths"
  std::string file;   // "integrations/linux.toml"
};

// The paths of the settings' lists of paths that no change of files may
// reach (absolute entries only: the settings reader refuses the others).
std::vector<ExcludedPath> excluded_paths(std::span<const gate::ListSpec> lists);

// What a refused change meets: a guard-rail file, or entry `entry` of the
// excluded paths (`holds`: the changed path is a directory above it).
struct RailHit {
  bool excluded = false;
  std::size_t entry = 0;
  bool holds = false;
  bool recorder = false;   // a file of the evidence recorder, of any directory
  bool unchecked = false;  // a file of several names whose identity could not be checked
};

// Whether the absolute path names a file the evidence recorder owns, in
// whatever directory: a cache, journal, lock or unfinished journal
// (".qorv_evidence.*", and the staged copies "..qorv_evidence.*" of a cache
// being written), or the daemon's record store (".qorv_daemon" and
// everything below it).
bool recorder_owned(std::string_view path);
// The refusal of a change of a recorder's file.
std::string recorder_file_message(std::string_view verb, std::string_view path);

class FileRails final : public gate::LocalFiles {
 public:
  // `paths` as in BuiltinPolicy::protected_paths. A protected directory named
  // "integrations" marks its parent as a project root: below a root no file
  // named qorv.toml or .qorv.env, and nothing inside a folder named
  // integrations, may be made or changed, so no playbook plants settings
  // for a later run. `excluded` entries that are not absolute paths are
  // left out (the settings reader refuses them). Every entry is resolved
  // here, once.
  explicit FileRails(std::span<const std::filesystem::path> paths, std::span<const ExcludedPath> excluded = {});
  bool empty() const { return resolved_.empty() && excluded_.empty(); }

  // What a change of the entry `name` of the directory whose real path is
  // `dir` meets, if anything. `node` is what the entry is (not followed),
  // when it exists. `holder`: the change moves what the entry holds, so a
  // directory that holds a guard-rail path counts too (an excluded path is
  // always judged so). `written`: the path as the caller wrote it,
  // absolute, "." and ".." taken by the letter; below a root it may not
  // name settings either, wherever a link in it leads.
  std::optional<RailHit> judge(std::string_view dir, std::string_view name, const struct stat* node, bool holder,
                               std::string_view written = {}) const;
  bool refuses(std::string_view dir, std::string_view name, const struct stat* node, bool holder,
               std::string_view written = {}) const {
    return judge(dir, name, node, holder, written).has_value();
  }
  // A path a tool of this machine acts on (`linux delete path "/..."`),
  // judged as a file builtin's change: on the directory and entry the
  // kernel reaches, a final link followed, and a directory with all it
  // holds (a tool may act on it whole). The refusal's text, or none.
  std::optional<std::string> refusal(std::string_view module, std::string_view verb,
                                     std::string_view path) const override;
  // Whether a change of `path` (relative to the working directory) names a
  // recorder's file, as written or with its directories resolved now.
  bool recorder_named(std::string_view path) const;
  // Whether `path` names a directory that holds a recorder's file at any
  // depth (or more than can be read): moving it takes the record along.
  bool holds_recorder_files(std::string_view path) const;
  // The same for a path whose directory could not be opened: judged by
  // `full` (absolute) as far as it resolves now.
  std::optional<RailHit> judge_path(std::string_view full, bool holder) const;
  // What an opened file is, judged by its identity alone.
  std::optional<RailHit> judge_node(const struct stat& node) const;
  // The refusal of a change met: `verb` is write, delete, move, link or
  // chmod; a guard-rail refusal names the path as `written`, an excluded
  // path's the path as `judged`.
  std::string refusal_text(const RailHit& hit, std::string_view verb, std::string_view written,
                           std::string_view judged) const;

  // Whether the node is a protected file or directory under any name.
  bool protects(const struct stat& node) const;
  // Whether the absolute path lies below a project root.
  bool below_root(std::string_view path) const;
  // For a check without running: whether a change of `path` (relative to
  // the working directory) is refused by name, as written and as far as it
  // resolves now. What is opened at run time is judged again then.
  bool refuses_named(std::string_view path, bool holder) const;
  // The same for moving the directory `from` to `to` below a root: refused
  // when it comes from outside or holds settings today.
  bool refuses_named_move(std::string_view from, std::string_view to) const;

 private:
  bool refuses_path(std::string_view full, bool holder) const;
  bool names_settings(std::string_view full) const;
  std::optional<RailHit> judge_excluded(std::span<const std::string_view> forms, const struct stat* node) const;

  struct Excluded {
    ExcludedPath source;
    std::vector<std::string> forms;                   // resolved, and with its last name as written
    std::vector<std::pair<dev_t, ino_t>> nodes;       // the path and the entries of a directory
    std::vector<std::pair<dev_t, ino_t>> holders;     // directories above it
  };

  std::vector<std::string> resolved_;                   // protected paths, absolute and resolved
  std::vector<std::pair<dev_t, ino_t>> nodes_;          // ... and the files they are
  std::vector<std::pair<dev_t, ino_t>> holders_;        // directories above them
  std::vector<std::string> roots_;                      // project roots
  std::vector<Excluded> excluded_;
  // A protected tree too large (or failing) to list whole: the identities
  // of its files past that point were not taken. Empty: every one was.
  std::string unlisted_;
  std::optional<RailHit> unchecked(const struct stat* node) const;
};

// What a judged change came to. Refused carries which argument (0 or 1) named
// the protected file and the refusal's text; Failed the reason (errno).
enum class FileVerdict : std::uint8_t { Done, Failed, Refused };
struct FileOutcome {
  FileVerdict verdict = FileVerdict::Failed;
  int arg = 0;
  int fd = -1;      // open: the open file, owned by the caller
  int error = 0;    // Failed: errno
  std::string refusal;
};

// The kinds of change a file builtin or the fs module makes. Copy reads
// its first path and writes its second; Symlink stores its first as given.
enum class ChangeKind : std::uint8_t { Write, Copy, Delete, Move, Link, Symlink, Chmod };

// One change of the file system, judged before it is done and then done on
// what was judged. Building it opens the directory of each path and judges
// the entry there (the directory's real path as the kernel resolved it,
// the entry's identity without following a final link, the path as
// written) against the rails; nothing is changed. The act then works
// through the same directory handles and judges the entry once more, so
// what is acted on is what was judged and recorded, whatever another
// process swaps in between. `rails` may be null: nothing is refused.
class FileChange {
 public:
  FileChange(const FileRails* rails, ChangeKind kind, std::string_view first, std::string_view second = {});
  FileChange(const FileChange&) = delete;
  FileChange& operator=(const FileChange&) = delete;
  ~FileChange();

  ChangeKind kind() const { return kind_; }
  // The refusal met when judged.
  const std::optional<std::string>& refusal() const { return refusal_; }
  // The paths for the record: the directory as the kernel resolved it and
  // the last name as given (a final link is what is changed); absolute by
  // the letter when the directory cannot be opened; a symbolic link's
  // target as given.
  std::size_t paths() const { return count_; }
  const std::string& judged(std::size_t i) const { return sides_[i].judged; }
  // The verb of the refusal texts: write, delete, move, link or chmod.
  std::string_view verb() const;

  // Write, Copy: opens the file for writing (see open_for_change).
  FileOutcome open(int flags) const;
  // Copy: opens the source for reading, following a final link; -1 and errno on failure.
  int open_source() const;
  FileOutcome remove() const;
  FileOutcome move() const;
  FileOutcome link() const;
  FileOutcome symlink() const;
  FileOutcome chmod(mode_t mode) const;

 private:
  struct Side {
    std::string written;  // as the call gave it
    std::string letter;   // absolute, "." and ".." by the letter
    std::string dir_path; // the opened directory's real path
    std::string name;     // the entry in it; "." or ".." when the path ends so
    std::string judged;
    int dir = -1;         // the directory, opened O_PATH
    int error = 0;        // why it could not be opened
    bool slash = false;   // the path ended in '/': it must name a directory
    bool special() const { return name == "." || name == ".."; }
  };
  bool open_side(Side& s, std::string_view text);
  // The judgement of side `i` for the change; the refusal's outcome when met.
  std::optional<FileOutcome> check(std::size_t i, const struct stat* node, bool holder) const;
  // Move: a directory `st` brought below a project root from outside, or holding settings.
  std::optional<FileOutcome> check_move_into_root(const struct stat& st) const;
  FileOutcome refuse(std::size_t i, const RailHit& hit) const;
  FileOutcome refuse_again() const;
  FileOutcome fail(int error) const;
  // Move, Link: what stops them before either entry is looked at.
  std::optional<FileOutcome> two_sides() const;

  const FileRails* rails_;
  ChangeKind kind_;
  std::size_t count_ = 1;
  Side sides_[2];
  std::optional<std::string> refusal_;
  int refused_arg_ = 0;
};

// Opens `path` for writing. `flags` are open(2) flags: O_CREAT creates a
// missing file (0666 before the umask), O_EXCL refuses an existing one,
// O_TRUNC empties the file once it has been judged, O_APPEND appends. A final
// symbolic link is not followed: the call fails. `rails` may be null.
FileOutcome open_for_change(const FileRails* rails, std::string_view path, int flags);

class ProtectedPaths;
class Value;
using BuiltinEffectRow = facts::Builtin;

// The change a call of a file builtin makes (`row`), judged on its
// arguments: the path it writes, removes, moves, links or changes the
// mode of, and what it reads or stores beside. `temp_path`: the file
// fs_tempfile makes.
FileChange builtin_change(const FileRails* rails, const BuiltinEffectRow& row, std::span<const Value> args,
                          std::string_view temp_path = {});

// For a check without running (`guard`): the refusal a call of builtin
// `builtin` meets at its argument `arg` when its arguments hold `args`,
// judged by name; nullopt when that argument names no guard-rail file.
std::optional<std::string> named_change_refusal(std::uint16_t builtin, std::size_t arg, std::span<const Value> args,
                                                const ProtectedPaths& paths, const FileRails& rails);
// The same for the fs module's write, append and delete of `path`.
std::optional<std::string> named_fs_action_refusal(std::string_view verb, std::string_view path,
                                                   const ProtectedPaths& paths, const FileRails& rails);

}  // namespace qorv::vm
