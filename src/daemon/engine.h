#pragma once
// The event engine: matches an event to the registered playbooks and runs
// each, highest priority first and at most once per event id (to
// completion, or to an error after it acted; the record of handled events
// keeps that across restarts), under the guard, with the event's fields
// bound as data in globals the playbook reads (`event_id`,
// `event.source_ip`, ...).
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "daemon/event.h"
#include "daemon/notices.h"
#include "daemon/record.h"
#include "daemon/registry.h"
#include "daemon/response.h"
#include "evidence/digest.h"
#include "frontend/frontend.h"
#include "run/run.h"
#include "vm/guard.h"

namespace qorv::daemon {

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
  RecordLimits record_limits;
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
  // Keeps the record of handled events in `dir` (see record.h), read back
  // now: the pairs that acted before, also before a kill, do not act again.
  // The number of pairs on record, or why the directory cannot serve.
  std::expected<std::size_t, std::string> open_record(const Path& dir);
  std::size_t hot_reload();
  std::vector<std::string> playbook_names() const;
  std::size_t playbook_count() const;
  // Why the settings in force are not the project's current ones (they
  // stopped loading at a reload); none while they are.
  std::optional<std::string> stale_settings() const;
  // Why no new event may act (the record of handled events is full).
  std::optional<std::string> record_full() const { return record_.full(); }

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
  // before the error), the error's text and how it ended. `began` false: it
  // did not compile (the error says why).
  struct Ran {
    vm::VmOutput output;
    std::optional<std::string> error;
    bool began = true;
    std::vector<run::FailedAct> failed_acts;
    std::string_view ending = "finished";
  };
  Ran run_with(const PlaybookEntry& entry, const OstrelEvent& event, const frontend::Rules& rules,
               const std::atomic<int>* stop, std::optional<evidence::Journal> journal) const;
  // The rules as the project now has them, when they changed; notes stale settings.
  std::shared_ptr<const frontend::Rules> reload_rules();
  // Runs `change` on a copy of the registry and publishes the copy.
  template <class F>
  auto change_registry(F change, std::shared_ptr<const frontend::Rules> rules = nullptr);
  EngineOptions options_;
  mutable std::mutex snapshot_lock_;  // held only to copy or swap the pointer
  std::shared_ptr<const PlaybookRegistry> registry_;
  std::shared_ptr<const frontend::Rules> rules_;
  std::optional<std::string> stale_;  // under snapshot_lock_
  std::mutex reload_lock_;  // one reload at a time; events never wait for it
  EventRecord record_;
};

}  // namespace qorv::daemon
