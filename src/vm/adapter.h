#pragma once
// Simulated adapters: domain actions are logged per module and answered with
// mock values; only the fs module touches real (local) files.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "facts/facts.h"
#include "values/argument_judge.h"
#include "values/value.h"

namespace qorv::vm {
class FileChange;
class FileRails;
namespace stdlib {
struct Context;
}
}  // namespace qorv::vm

namespace qorv::vm {

// Module codes of domain actions, from the facts table; 255 is the
// notification code.
inline constexpr std::uint8_t kModuleAws = facts::code_of(facts::ModuleCode::Aws);
inline constexpr std::uint8_t kModuleDns = facts::code_of(facts::ModuleCode::Dns);
inline constexpr std::uint8_t kModuleHttp = facts::code_of(facts::ModuleCode::Http);
inline constexpr std::uint8_t kModuleFs = facts::code_of(facts::ModuleCode::Fs);
inline constexpr std::uint8_t kModuleNotify = 255;
static_assert(kModuleNotify >= facts::kModuleCount, "the notification code is no module's");

// The module's name for a code in the table ("aws" .. "kavlo"), "unknown"
// for every other code.
std::string_view module_name(std::uint8_t code);

class AdapterRegistry {
 public:
  using ActionLog = std::map<std::uint8_t, std::vector<std::string>>;

  // fs_root: directory that relative fs paths resolve against; empty means
  // the process's working directory.
  explicit AdapterRegistry(std::filesystem::path fs_root = {}) : fs_root_(std::move(fs_root)) {}

  // Logs the action under the module and answers it; never fails. It takes
  // only what the gate let pass: every argument judged, the verb in its one
  // spelling.
  Value dispatch(const JudgedAction& action);
  // For the next fs write, append or delete: the change the guard judged
  // and recorded (file_rails.h), which is then what the adapter acts on;
  // without one the adapter judges its own.
  void next_file_change(const FileChange* change) { change_ = change; }
  // Adds an entry to a module's log without an answer (a file builtin's change).
  void log(std::uint8_t module, std::string entry) { actions_[module].push_back(std::move(entry)); }
  // Takes a module's last entry back: an act whose record was lost.
  void drop_last(std::uint8_t module) {
    const auto it = actions_.find(module);
    if (it == actions_.end()) return;
    if (!it->second.empty()) it->second.pop_back();
    if (it->second.empty()) actions_.erase(it);
  }
  // Whether the module's acts stay inside the process (simulated): only
  // the fs module's change anything outside it.
  static constexpr bool simulated(std::uint8_t module) { return module != kModuleFs; }

  // From now on the fs module's write, append and delete are logged but
  // change nothing and answer false.
  void refuse_file_changes() { file_changes_ = false; }
  // Reads and existence checks answer their failure value too.
  void refuse_file_reads() { file_reads_ = false; }
  // The guard-rail files the fs module's changes are judged against (on the
  // file opened, not its name); null: none. A refusal met there is kept
  // for the guard: take_refused() gives its text once.
  void guard_files(const FileRails* rails) { rails_ = rails; }
  std::optional<std::string> take_refused() { return std::exchange(refused_, std::nullopt); }
  // Why the last change of a file did not complete, once; none when it did
  // (or was no change).
  std::optional<std::string> take_failure() { return std::exchange(failure_, std::nullopt); }
  // The fs module reads as the file builtins do: at most 64 MiB, and no
  // further once the run is asked to stop; lines go to the context's sink.
  // Null: a default context.
  void read_context(const stdlib::Context* ctx) { read_ctx_ = ctx; }

  // Entries per module code, each list in call order.
  const ActionLog& actions() const noexcept { return actions_; }
  ActionLog take_actions() noexcept { return std::move(actions_); }

 private:
  Value filesystem(std::string_view action, std::span<const Value> args, const FileChange* change);
  Value file_change(std::string_view action, std::span<const Value> args, const FileChange& change);
  Value change_failed(std::string why) {
    failure_ = std::move(why);
    return Value(false);
  }

  ActionLog actions_;
  std::filesystem::path fs_root_;
  bool file_changes_ = true;
  bool file_reads_ = true;
  const FileRails* rails_ = nullptr;
  const FileChange* change_ = nullptr;
  const stdlib::Context* read_ctx_ = nullptr;
  std::optional<std::string> refused_;
  std::optional<std::string> failure_;
};

}  // namespace qorv::vm
