#include "daemon/engine.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <tuple>

#include <fmt/format.h>

#include "evidence/digest.h"
#include "run/run.h"
#include "support/terminal_safe.h"

namespace qorv::daemon {

namespace {

constexpr std::string_view kContextName = "__OstrelContext";

// The flat names and the object's keys, in the order of the context lines.
constexpr std::array<std::string_view, 13> kFlatNames{
    "event_id",       "event_type",      "event_source",    "event_severity",     "event_source_ip",
    "event_dest_ip",  "event_hostname",  "event_username",  "event_file_path",    "event_file_hash",
    "event_process_name", "event_process_pid", "event_timestamp",
};
constexpr std::array<std::string_view, 13> kObjectKeys{
    "id",       "event_type", "source",    "severity",     "source_ip",   "dest_ip",   "hostname",
    "username", "file_path",  "file_hash", "process_name", "process_pid", "timestamp",
};
// In the compiled block the flat values are its first 13 text literals, then
// the object's keys and values alternate.
constexpr std::size_t kContextTexts = 13 + 2 * 13;

std::string build_template() {
  std::string t = "check __OstrelContext\n";
  t += "-- Auto-generated event context \u2014 do not edit\n";
  t += "-- Flat namespace\n";
  for (std::string_view name : kFlatNames) t += fmt::format("keep {:<18} = \"\"\n", name);
  t += "-- Object namespace (event.source_ip etc.)\n";
  t += "keep event = { ";
  for (std::size_t k = 0; k < kObjectKeys.size(); ++k) t += fmt::format("{}{}: \"\"", k ? ", " : "", kObjectKeys[k]);
  t += " }\n";
  t += "end\n";
  return t;
}

std::shared_ptr<const CompiledPlaybook> failed(std::string text) {
  auto c = std::make_shared<CompiledPlaybook>();
  c->failure = std::move(text);
  return c;
}

// Whether the compiled context block has the literal layout the engine
// fills: the first function, its texts the 13 values, then key and value
// pairs.
bool context_layout(const ir::IRModule& m) {
  if (m.functions.empty() || m.functions[0].name != kContextName) return false;
  const auto& texts = m.functions[0].texts;
  if (texts.size() != kContextTexts) return false;
  for (std::size_t k = 0; k < 13; ++k)
    if (!texts[k].empty() || texts[13 + 2 * k] != kObjectKeys[k] || !texts[14 + 2 * k].empty()) return false;
  return true;
}

// One write per line: runs of several events print side by side. A
// playbook prints what events carry, so the line is escaped as an alert
// line is: no event can move the operator's cursor, retitle the terminal or
// pass for a line of the daemon's own.
void print_stdout(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  // Nor may a whole printed line pose as one: its leading bracket is escaped.
  if (line.starts_with("[ostrel]")) {
    text += "\\u{5b}";
    line.remove_prefix(1);
  }
  support::append_terminal_safe(text, line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

// One run's record: its journal, a part of the daemon's shared log (see
// record.h), whose pieces are written before their acts.
class EventRecordKeeper final : public run::RecordKeeper {
 public:
  explicit EventRecordKeeper(evidence::Journal journal) : journal_(std::move(journal)) {}
  evidence::Journal* journal() override { return &journal_; }
  std::expected<void, std::string> seal(const run::Result&) override {
    // The end line is the engine's (it knows whether the pair counts as
    // handled); the log is synced with the next event's claims.
    const bool kept = journal_.flush();
    journal_.close();
    if (!kept) return std::unexpected(std::string("the event's journal could not be written"));
    return {};
  }

 private:
  evidence::Journal journal_;
};

}  // namespace

std::string_view context_template() {
  static const std::string text = build_template();
  return text;
}

std::array<std::string, 13> context_values(const OstrelEvent& e) {
  auto opt = [](const auto& o) -> std::string {
    if constexpr (std::is_same_v<std::decay_t<decltype(o)>, std::optional<IpAddress>>)
      return o ? o->text : std::string();
    else
      return o ? *o : std::string();
  };
  // A numeric offset of zero, never the letter Z.
  std::string stamp = support::rfc3339(e.timestamp, support::UtcMark::ZeroOffset);
  return {
      e.id,
      std::string(e.event_type.name()),
      e.source,
      ast::to_string(e.severity),
      opt(e.source_ip),
      opt(e.dest_ip),
      opt(e.hostname),
      opt(e.username),
      opt(e.file_path),
      opt(e.file_hash),
      opt(e.process_name),
      e.process_pid ? std::to_string(*e.process_pid) : std::string(),
      std::move(stamp),
  };
}

frontend::Rules default_rules() {
  frontend::Rules rules;
  rules.guard.bounds.instruction_budget = kRunBudget;
  rules.guard.bounds.memory_limit = std::size_t{256} << 20;
  rules.guard.bounds.time_limit = std::chrono::seconds(30);
  rules.guard.bounds.output_limit = kRunOutputLimit;
  // Long runs give way to short ones: the server lowers a run once it has
  // worked 50 ms of processor time (net::ServerOptions::Runs::yield_after), where
  // wall time would lower a short run that only waited for a processor.
  rules.guard.yield_after = std::chrono::milliseconds(0);
  rules.guard.hand_over = true;
  return rules;
}

std::shared_ptr<const CompiledPlaybook> compile_playbook(std::string_view name, std::string_view source,
                                                         const frontend::Rules& rules) {
  std::string full(context_template());
  full += '\n';
  full += source;
  // The context's placeholders are no values: the event's come at run time.
  frontend::Rules with_input = rules;
  with_input.input_check = std::string(kContextName);
  frontend::Output out = frontend::run_stages(full, name, with_input);
  if (auto r = frontend::refusal(out)) {
    constexpr std::array<std::string_view, 6> kWhat{"lex error", "parse error", "semantic error",
                                                    "intent error", "exclusion", "codegen error"};
    return failed(fmt::format("{} in {}: {}", kWhat[static_cast<std::size_t>(r->stage)], name, r->text));
  }
  if (!context_layout(*out.module))
    return failed(fmt::format("codegen error in {}: the event context did not compile", name));
  auto c = std::make_shared<CompiledPlaybook>();
  c->module = std::make_shared<const ir::IRModule>(std::move(*out.module));
  return c;
}

namespace {

Compiler compiler_for(std::shared_ptr<const frontend::Rules> rules) {
  return [rules = std::move(rules)](std::string_view name, std::string_view source) {
    return compile_playbook(name, source, *rules);
  };
}

// Whether two rule sets check and guard playbooks alike.
bool same_settings(const frontend::Rules& a, const frontend::Rules& b) {
  const auto key = [](const frontend::Rules& r) {
    // Every safety list counts, not only the ranges: a changed list of
    // protected hosts must reach the playbooks compiled under the old one.
    std::vector<gate::ListSpec> lists;
    std::uint64_t bound = 0;
    if (r.project) {
      bound = r.project->max_blast_radius;
      lists = r.project->lists;
    }
    return std::tuple(r.strict_taint, r.max_blast_radius, r.project.has_value(), bound, lists,
                      r.guard.builtins.protected_paths);
  };
  return key(a) == key(b);
}

}  // namespace

OstrelEngine::OstrelEngine(EngineOptions options)
    : options_(std::move(options)), record_(options_.record_limits) {
  rules_ = std::make_shared<const frontend::Rules>(options_.rules);
  registry_ = std::make_shared<const PlaybookRegistry>(compiler_for(rules_), options_.notices);
}

OstrelEngine::Snapshot OstrelEngine::snapshot() const {
  std::lock_guard g(snapshot_lock_);
  return Snapshot{registry_, rules_};
}

template <class F>
auto OstrelEngine::change_registry(F change, std::shared_ptr<const frontend::Rules> rules) {
  // Reading and compiling the files happens on a copy: events go on with
  // the current registry meanwhile and see the new one once it is whole.
  std::lock_guard reload(reload_lock_);
  auto next = std::make_shared<PlaybookRegistry>(*snapshot().registry);
  if (rules) next->recompile(compiler_for(rules));
  auto result = change(*next);
  std::shared_ptr<const PlaybookRegistry> published = std::move(next);
  {
    std::lock_guard g(snapshot_lock_);
    registry_.swap(published);
    if (rules) rules_.swap(rules);
  }
  return result;  // the old registry goes here, outside every lock
}

std::expected<std::size_t, RegistryError> OstrelEngine::load_playbooks_from_dir(const Path& dir) {
  return change_registry([&](PlaybookRegistry& r) { return r.load_directory(dir); });
}

std::shared_ptr<const frontend::Rules> OstrelEngine::reload_rules() {
  if (!options_.reload_rules) return nullptr;
  auto loaded = options_.reload_rules();
  std::optional<std::string> stale;
  if (!loaded) stale = "stale: " + loaded.error();
  std::optional<std::string> before;
  {
    std::lock_guard g(snapshot_lock_);
    before = stale_;
    stale_ = stale;
  }
  if (stale && stale != before)
    options_.notices.failure(fmt::format(
        "[ostrel] settings no longer load, the last ones that did stay in force: {}\n", loaded.error()));
  if (!stale && before) options_.notices.notice("[ostrel] settings load again\n");
  if (!loaded || same_settings(*loaded, *snapshot().rules)) return nullptr;
  return std::make_shared<const frontend::Rules>(std::move(*loaded));
}

std::size_t OstrelEngine::hot_reload() {
  auto rules = reload_rules();
  const bool changed = rules != nullptr;
  const std::size_t n = change_registry([](PlaybookRegistry& r) { return r.reload_changed(); }, std::move(rules));
  if (changed) options_.notices.notice("[ostrel] settings changed: every playbook compiled again\n");
  return n;
}

std::optional<std::string> OstrelEngine::stale_settings() const {
  std::lock_guard g(snapshot_lock_);
  return stale_;
}

std::vector<std::string> OstrelEngine::playbook_names() const { return snapshot().registry->all_names(); }
std::size_t OstrelEngine::playbook_count() const { return snapshot().registry->size(); }

std::expected<std::size_t, std::string> OstrelEngine::open_record(const Path& dir) { return record_.open(dir); }

OstrelEngine::Ran OstrelEngine::run_with(const PlaybookEntry& entry, const OstrelEvent& event,
                                         const frontend::Rules& rules, const std::atomic<int>* stop,
                                         std::optional<evidence::Journal> journal) const {
  const CompiledPlaybook* compiled = entry.compiled.get();
  std::shared_ptr<const CompiledPlaybook> local;
  if (!compiled) {
    local = compile_playbook(entry.name, entry.source, rules);
    compiled = local.get();
  }
  if (!compiled->module) {
    options_.notices.failure(fmt::format("[ostrel] {}\n", compiled->failure));
    Ran ran;
    ran.error = compiled->failure;
    ran.began = false;
    return ran;
  }
  const ir::IRModule& module = *compiled->module;

  // The context block with the event's values in place of its empty texts:
  // they reach the playbook as text values, never as source.
  ir::IRFunction context = module.functions[0];
  auto values = context_values(event);
  for (std::size_t k = 0; k < values.size(); ++k) {
    context.texts[14 + 2 * k] = values[k];
    context.texts[k] = std::move(values[k]);
  }

  frontend::Rules run_rules = rules;
  if (stop) run_rules.guard.interrupt = stop;
  run_rules.guard.bounds.memory_pool = options_.pool.get();
  run_rules.guard.out = options_.out ? options_.out : vm::OutputSink(print_stdout);
  // The event's context first, then the playbook's checks, one step each.
  std::optional<EventRecordKeeper> keeper;
  if (journal) keeper.emplace(std::move(*journal));
  run::Run session(run::Road{std::move(run_rules), keeper ? &*keeper : nullptr, {}});
  session.begin(module);
  if (session.step(context))
    for (std::size_t i = 1; i < module.functions.size() && session.step(i);) ++i;
  // A run that fails keeps what it did before the error: its actions
  // happened, so they are reported and stored like any others.
  run::Result result = session.finish();
  Ran ran;
  ran.ending = run::ending_name(result.ending);
  ran.failed_acts = run::failed_acts(result.output);
  if (!result.ok()) {
    const std::string why = result.error_text();
    options_.notices.failure(
        fmt::format("[ostrel] vm error in {}: {}\n", support::terminal_safe(entry.name), support::terminal_safe(why)));
    ran.error = why;
  }
  ran.output = std::move(result.output);
  return ran;
}

OstrelResponse OstrelEngine::process_event(const OstrelEvent& event, const std::atomic<int>* stop) {
  const auto start = std::chrono::steady_clock::now();
  OstrelResponse response;
  response.event_id = event.id;
  // The matched entries are shared, immutable: a reload meanwhile changes
  // nothing of this event.
  const Snapshot now = snapshot();
  const auto matched = now.registry->get_matching(event.event_type);
  const std::uint64_t now_ms = evidence::entry_millis(evidence::system_now());
  // Every pair claimed first, atomically: the same event posted again while
  // it runs (or after) does not act again.
  std::vector<const PlaybookEntry*> to_run;
  std::vector<EventRecord::Claimed> claims;
  for (const auto& entry : matched) {
    // A playbook that does not compile is a failure of every event it matches.
    if (entry->compiled && !entry->compiled->module) {
      options_.notices.failure(fmt::format("[ostrel] {}\n", entry->compiled->failure));
      response.playbooks_failed.push_back(FailedPlaybook{entry->name, entry->compiled->failure});
      continue;
    }
    const HandledKey key = handled_key(event.id, entry->name);
    const EventRecord::Claim c = record_.claim(key, now_ms);
    switch (c.state) {
      case EventRecord::State::Claimed:
        to_run.push_back(entry.get());
        claims.push_back(EventRecord::Claimed{key, entry->name});
        break;
      case EventRecord::State::Handled:
      case EventRecord::State::Running:
        response.already_handled.push_back(HandledBefore{entry->name, c.at_ms});
        break;
      case EventRecord::State::Full:
        response.playbooks_failed.push_back(FailedPlaybook{entry->name, record_.full().value_or("the record is full")});
        break;
    }
  }
  // The claims on the disk before the first act.
  auto runs = record_.begin(event.id, claims, now_ms);
  if (!runs) {
    options_.notices.failure(fmt::format("[ostrel] {}\n", runs.error()));
    for (const auto& c : claims) response.playbooks_failed.push_back(FailedPlaybook{std::string(c.playbook), runs.error()});
    to_run.clear();
  }
  for (std::size_t i = 0; i < to_run.size(); ++i) {
    const PlaybookEntry& entry = *to_run[i];
    const auto& run = (*runs)[i];
    Ran ran = run_with(entry, event, *now.rules, stop, record_.journal(run));
    vm::VmOutput& output = ran.output;
    // A run that failed after it recorded something counts as done for the
    // event: what it did (a block, an alert) must not happen again when the
    // same event is posted again. One that failed before recording anything
    // did nothing, and may run again.
    const bool done = ran.began && (!ran.error || !output.evidence.empty());
    record_.end(run, claims[i].key, ran.began ? ran.ending : std::string_view("not compiled"), done);
    if (!ran.began) {
      response.playbooks_failed.push_back(FailedPlaybook{entry.name, std::move(*ran.error)});
      continue;
    }
    const std::size_t first_action = response.actions_taken.size();
    for (const evidence::EntryView e : output.evidence)
      response.evidence.push_back(
          ResponseEvidence{std::string(e.tag), std::string(e.detail), e.timestamp_ms, std::string(e.details)});
    for (auto& [module, calls] : output.actions)
      for (auto& call : calls) response.actions_taken.push_back(ActionRecord{entry.name, module, std::move(call), true});
    // An act that did not complete is shown as failed, never as done.
    for (const run::FailedAct& f : ran.failed_acts) {
      auto it = std::find_if(response.actions_taken.begin() + static_cast<std::ptrdiff_t>(first_action),
                             response.actions_taken.end(), [&](const ActionRecord& a) {
                               return a.success && a.action == f.module && a.target == f.call;
                             });
      if (it != response.actions_taken.end())
        it->success = false;
      else
        response.actions_taken.push_back(ActionRecord{entry.name, f.module, f.call, false});
    }
    if (!ran.error && !ran.failed_acts.empty())
      ran.error = fmt::format("{}.{} failed: {}", ran.failed_acts.front().module, ran.failed_acts.front().call,
                              ran.failed_acts.front().why);
    if (ran.error)
      response.playbooks_failed.push_back(FailedPlaybook{entry.name, std::move(*ran.error)});
    else
      response.playbooks_matched.push_back(entry.name);
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  response.execution_time_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return response;
}

}  // namespace qorv::daemon
