#pragma once
// What builtins may touch outside the process, and the guard-rail files no
// playbook may change. One small struct, so every front end that runs code
// (a dry run, a test, a posted program) states its limits the same way.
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
#include "values/value.h"

namespace qorv::vm {

struct BuiltinPolicy {
  bool files = true;        // builtins may create, change, move, link or remove files
  bool processes = true;    // ... start or signal processes
  bool environment = true;  // ... change the environment
  // Never written, moved, removed, linked or given other permissions, under
  // any name (symbolic links, "..", hard links). A directory protects what
  // lies below it.
  std::vector<std::filesystem::path> protected_paths;
  // The fs module may read files and ask whether they exist.
  bool file_reads = true;
  // Builtin ids, ascending, that answer false without running: what a
  // sandboxed run may not even read (files, the environment, streams).
  std::vector<std::uint16_t> denied;
};

// What a builtin does to the world outside the process, and which of its
// arguments name the paths it changes: the facts table's row.
using BuiltinEffect = facts::Effect;
using BuiltinEffectRow = facts::Builtin;
// The row of a builtin that changes files; null for every other id.
constexpr const BuiltinEffectRow* builtin_effect(std::uint16_t id) {
  const facts::Builtin* b = facts::builtin(id);
  return b && facts::changes_files(b->effect) ? b : nullptr;
}

// The protected paths resolved once: absolute, symbolic links and ".."
// resolved, with the file identities of those that exist.
class ProtectedPaths {
 public:
  explicit ProtectedPaths(std::span<const std::filesystem::path> paths);
  bool empty() const { return resolved_.empty(); }
  // Whether a change of `path` (relative paths against `base`, the working
  // directory when empty) reaches a protected path. With `holder` a path
  // that holds a protected one counts too: moving a directory moves what it
  // holds.
  bool reaches(std::string_view path, const std::filesystem::path& base, bool holder) const;

 private:
  std::vector<std::string> resolved_;
  std::vector<std::pair<dev_t, ino_t>> nodes_;
};

// Whether the effect changes files (writes, moves, removes, links or
// changes permissions): such a call passes the file rails and is on record.
bool is_file_change(BuiltinEffect effect);

// Whether the policy lets a builtin with this effect run.
bool permits(const BuiltinPolicy& policy, BuiltinEffect effect);

// The refusal text when a call with this effect reaches a protected path;
// nullopt when it does not.
std::optional<std::string> guard_rail_refusal(const BuiltinEffectRow& row, std::span<const Value> args,
                                              const ProtectedPaths& paths);

// The refusal text of a change of a protected path; `verb` is write, move,
// delete, link or chmod.
std::string protected_path_message(std::string_view verb, std::string_view path);

// The verb of an effect for protected_path_message.
std::string_view effect_verb(BuiltinEffect effect);

// The value a refused builtin answers: its usual failure value.
Value refused_value(BuiltinEffect effect);

}  // namespace qorv::vm
