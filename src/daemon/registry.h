#pragma once
// The playbooks of the watched directories: each file's text, its priority
// and trigger kinds from its header lines, and its compiled form. The
// registry does no locking: the engine keeps it as an immutable snapshot
// and changes a copy.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "daemon/event.h"
#include "daemon/notices.h"
#include "ir/module.h"

namespace qorv::daemon {

using Path = std::filesystem::path;

// A playbook ready to run, or the one failure that keeps it from running
// ("parse error in NAME: ..."), reported each time it matches an event.
struct CompiledPlaybook {
  std::shared_ptr<const ir::IRModule> module;
  std::string failure;
};
using Compiler = std::function<std::shared_ptr<const CompiledPlaybook>(std::string_view name, std::string_view source)>;

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct PlaybookEntry {
  std::string name;  // the file's stem; the registry key
  Path path;
  std::string source;
  std::vector<EventType> triggers;  // empty: every event
  std::uint32_t priority = 5;       // higher runs earlier
  std::optional<FileTime> modified;
  std::shared_ptr<const CompiledPlaybook> compiled;  // none without a compiler
};

struct RegistryError {
  enum class Kind : std::uint8_t { NotADirectory, Io } kind = Kind::Io;
  std::string detail;  // the path, or the system's reason
  // "not a directory: {}" or "io: {}".
  std::string message() const;
};

// Header lines: within the first 20 lines, "-- @priority:" and
// "-- @triggers:" after trimming.
std::uint32_t parse_priority(std::string_view text);
std::vector<EventType> parse_triggers(std::string_view text);

class PlaybookRegistry {
 public:
  explicit PlaybookRegistry(Compiler compile = {}, Notices notices = {});

  // Loads every top-level ".qorv" file of the directory and watches it for
  // new files; a file that fails is reported and skipped.
  std::expected<std::size_t, RegistryError> load_directory(const Path& dir);
  std::expected<void, RegistryError> load_file(const Path& path);
  // Reloads changed files, drops the ones whose file is gone and loads new
  // files of the watched directories; the count reloaded or newly loaded.
  std::size_t reload_changed();
  // Compiles every playbook again with `compile`, which later loads use too.
  void recompile(Compiler compile);

  // Every entry without triggers or with one equal to the kind, highest
  // priority first.
  std::vector<std::shared_ptr<const PlaybookEntry>> get_matching(const EventType& kind) const;
  // Every name, in byte order.
  std::vector<std::string> all_names() const;
  std::size_t size() const { return playbooks_.size(); }

 private:
  std::expected<std::shared_ptr<PlaybookEntry>, RegistryError> read_entry(const Path& path) const;

  Compiler compile_;
  Notices notices_;
  std::unordered_map<std::string, std::shared_ptr<const PlaybookEntry>> playbooks_;
  std::vector<Path> watched_dirs_;
};

}  // namespace qorv::daemon
