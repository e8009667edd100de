#pragma once
// The event engine: matches an event to the registered playbooks and runs
// each, highest priority first and at most once per event id (to
// completion, or to an error after it acted), under the guard, with the event's fields bound as data in globals
// the playbook reads (`event_id`, `event.source_ip`, ...).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "daemon/event.h"
#include "daemon/notices.h"
#include "daemon/registry.h"
#include "daemon/response.h"
#include "evidence/digest.h"
#include "frontend/frontend.h"
#include "run/run.h"
#include "vm/guard.h"

namespace qorv::daemon {

// Pairs (event id, playbook) remembered as done (completed, or failed after
// it recorded something); the oldest goes first.
inline constexpr std::size_t kExecutedCap = 1'000'000;
// Records of finished runs the daemon's record directory keeps; past it
// the oldest goes. A record of a run that did not finish (a kill) stays.
inline constexpr std::size_t kRecordCap = 10'000;
// Instructions one playbook run may take before it is stopped: a playbook
// that loops without end must not take a server thread with it.
inline constexpr std::uint64_t kRunBudget = 50'000'000;

// What one playbook run may record (printed lines, actions, evidence): its
// part of the event's reply. Past it the run ends.
inline constexpr std::size_t kRunOutputLimit = std::size_t{16} << 20;

// The rules of the daemon outside a project: a bounded run of every
// playbook (instructions, 256 MiB, 30 s, kRunOutputLimit).
frontend::Rules default_rules();

// Reads the project's settings again; the text says why they do not load.
using RulesLoader = std::function<std::expected<frontend::Rules, std::string>()>;

// How playbooks are checked and run: as `qorv run` does in the project the
// daemon started in.
struct EngineOptions {
  frontend::Rules rules = default_rules();
  // Called at every reload; empty: the rules never change. Settings that no
  // longer load leave the last ones that did in force.
  RulesLoader reload_rules;
  std::size_t executed_cap = kExecutedCap;
  std::size_t record_cap = kRecordCap;
  Notices notices;
  vm::OutputSink out;  // the playbooks' printed lines; empty: standard output
  // What every event run together may hold (the daemon's ceiling); none:
  // each run bounded by its own memory bound alone.
  std::shared_ptr<vm::MemoryPool> pool;
};

// The 19 lines of the event context block, each with its line feed, that
// stand before every playbook's text: the playbook's first line is line 21.
// Every value in it is the empty text; the engine binds the event's values
// when it runs the block.
std::string_view context_template();
// The 13 values of an event the context binds, in the order of its lines.
std::array<std::string, 13> context_values(const OstrelEvent& event);

// The context block joined with a playbook through the front end under the
// rules.
std::shared_ptr<const CompiledPlaybook> compile_playbook(std::string_view name, std::string_view source,
                                                         const frontend::Rules& rules);

class OstrelEngine {
 public:
  explicit OstrelEngine(EngineOptions options = {});

  std::expected<std::size_t, RegistryError> load_playbooks_from_dir(const Path& dir);
  // The daemon's record: every run of an event's playbook journals its
  // pieces, before their acts, into a file of its own in `dir` named by
  // the pair (event id, playbook), made with an exclusive create at the
  // first piece, and ended by a line naming how the run ended. Read back
  // at start: the pairs that acted, also before a kill, do not act again.
  // Records of finished runs past `record_cap` are removed, oldest first;
  // one without its end line (a run cut short) is kept. The number of
  // pairs read, or why the directory cannot serve.
  std::expected<std::size_t, std::string> open_record(const Path& dir);
  std::size_t hot_reload();
  std::vector<std::string> playbook_names() const;
  std::size_t playbook_count() const;
  // Why the settings in force are not the project's current ones (they
  // stopped loading at a reload); none while they are.
  std::optional<std::string> stale_settings() const;

  // `stop`: raised when the event's client goes away or the daemon stops.
  OstrelResponse process_event(const OstrelEvent& event, const std::atomic<int>* stop = nullptr);

 private:
  // The registry with the rules its playbooks were compiled under.
  struct Snapshot {
    std::shared_ptr<const PlaybookRegistry> registry;
    std::shared_ptr<const frontend::Rules> rules;
  };
  Snapshot snapshot() const;
  // A run that began: its output, also of a run that failed (what it did
  // before the error), and the error's text. None when it could not begin.
  struct Ran {
    vm::VmOutput output;
    std::optional<std::string> error;
    bool began = true;  // false: it did not compile (the error says why)
  };
  std::optional<Ran> run_with(const PlaybookEntry& entry, const OstrelEvent& event, const frontend::Rules& rules,
                              const std::atomic<int>* stop) const;
  // The rules as the project now has them, when they changed; notes stale settings.
  std::shared_ptr<const frontend::Rules> reload_rules();
  // Runs `change` on a copy of the registry and publishes the copy.
  template <class F>
  auto change_registry(F change, std::shared_ptr<const frontend::Rules> rules = nullptr);
  // The pair (event id, playbook) as a digest: an id of megabytes takes no
  // more room than a short one.
  using ExecutedKey = evidence::Digest;
  // The digest's own bytes are evenly spread: its first eight are a hash.
  struct KeyHash {
    std::size_t operator()(const ExecutedKey& k) const noexcept {
      std::size_t h;
      std::memcpy(&h, k.data(), sizeof h);
      return h;
    }
  };
  // The set is split by the key's last byte: growing one part rehashes a
  // sixteenth of the keys, so no event waits for a whole table to move.
  static constexpr std::size_t kExecutedParts = 16;
  using ExecutedPart = std::unordered_set<ExecutedKey, KeyHash>;
  ExecutedPart& part_of(const ExecutedKey& k) { return executed_[k[31] % kExecutedParts]; }
  const ExecutedPart& part_of(const ExecutedKey& k) const { return executed_[k[31] % kExecutedParts]; }
  bool executed(const ExecutedKey& key) const;
  void record_executed(const ExecutedKey& key);
  // Takes the pair for one run; false when it ran (or runs) already.
  bool claim(const ExecutedKey& key);
  // Gives the claim up: kept as done when the run acted, free again when not.
  void release(const ExecutedKey& key, bool done);
  // A finished run's record, kept among the last `record_cap`.
  void keep_record(const ExecutedKey& key);
  Path record_file(const ExecutedKey& key) const;

  EngineOptions options_;
  mutable std::mutex snapshot_lock_;  // held only to copy or swap the pointer
  std::shared_ptr<const PlaybookRegistry> registry_;
  std::shared_ptr<const frontend::Rules> rules_;
  std::optional<std::string> stale_;  // under snapshot_lock_
  std::mutex reload_lock_;  // one reload at a time; events never wait for it
  mutable std::mutex executed_lock_;
  std::array<ExecutedPart, kExecutedParts> executed_;
  std::deque<const ExecutedKey*> executed_order_;  // the keys in their parts, oldest first
  ExecutedPart running_;                          // claimed by a run in progress
  std::optional<Path> record_dir_;                // set before the first event
  std::mutex records_lock_;
  std::deque<ExecutedKey> finished_records_;  // their files, oldest first
};

}  // namespace qorv::daemon
