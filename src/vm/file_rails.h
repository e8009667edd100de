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

namespace qorv::vm {

class FileRails {
 public:
  // `paths` as in BuiltinPolicy::protected_paths. A protected directory named
  // "integrations" marks its parent as a project root: below a root no file
  // named qorv.toml or .qorv.env, and nothing inside a folder named
  // integrations, may be made or changed, so no playbook plants settings
  // for a later run.
  explicit FileRails(std::span<const std::filesystem::path> paths);
  bool empty() const { return resolved_.empty(); }

  // Whether a change of the entry `name` of the directory whose real path
  // is `dir` is refused. `node` is what the entry is (not followed), when it
  // exists. `holder`: the change moves what the entry holds, so a directory
  // that holds a protected path counts too. `written`: the path as the
  // caller wrote it, absolute, "." and ".." taken by the letter; below a
  // root it may not name settings either, wherever a link in it leads.
  bool refuses(std::string_view dir, std::string_view name, const struct stat* node, bool holder,
               std::string_view written = {}) const;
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

  std::vector<std::string> resolved_;                   // protected paths, absolute and resolved
  std::vector<std::pair<dev_t, ino_t>> nodes_;          // ... and the files they are
  std::vector<std::pair<dev_t, ino_t>> holders_;        // directories above them
  std::vector<std::string> roots_;                      // project roots
};

// What a judged change came to. Refused carries which argument (0 or 1) named
// the protected file.
enum class FileVerdict : std::uint8_t { Done, Failed, Refused };
struct FileOutcome {
  FileVerdict verdict = FileVerdict::Failed;
  int arg = 0;
  int fd = -1;  // open_for_change: the open file, owned by the caller
};

// Opens `path` for writing. `flags` are open(2) flags: O_CREAT creates a
// missing file (0666 before the umask), O_EXCL refuses an existing one,
// O_TRUNC empties the file once it has been judged, O_APPEND appends. A final
// symbolic link is not followed: the call fails. `rails` may be null.
FileOutcome open_for_change(const FileRails* rails, std::string_view path, int flags);
FileOutcome remove_file(const FileRails* rails, std::string_view path);
FileOutcome move_file(const FileRails* rails, std::string_view from, std::string_view to);
FileOutcome link_file(const FileRails* rails, std::string_view from, std::string_view to);
FileOutcome make_symlink(const FileRails* rails, std::string_view target, std::string_view link);
FileOutcome change_mode(const FileRails* rails, std::string_view path, mode_t mode);

// The path the kernel knows for an open descriptor; empty when unknown.
std::string descriptor_path(int fd);

class ProtectedPaths;
class Value;

// For a check without running (`guard`): the refusal a call of builtin
// `builtin` meets at its argument `arg` when its arguments hold `args`,
// judged by name; nullopt when that argument names no guard-rail file.
std::optional<std::string> named_change_refusal(std::uint16_t builtin, std::size_t arg, std::span<const Value> args,
                                                const ProtectedPaths& paths, const FileRails& rails);
// The same for the fs module's write, append and delete of `path`.
std::optional<std::string> named_fs_action_refusal(std::string_view verb, std::string_view path,
                                                   const ProtectedPaths& paths, const FileRails& rails);

}  // namespace qorv::vm
