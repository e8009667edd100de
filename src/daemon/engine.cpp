#include "daemon/engine.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "codegen/codegen.h"
#include "evidence/digest.h"
#include "intent/validator.h"
#include "parser/parser.h"
#include "sema/checker.h"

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

template <class E>
std::string join_messages(const std::vector<E>& errors) {
  std::string out;
  for (const auto& e : errors) {
    if (!out.empty()) out += '\n';
    out += e.message();
  }
  return out;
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

// One write per line: runs of several events print side by side.
void print_stdout(std::string_view line) {
  std::string text;
  text.reserve(line.size() + 1);
  text += line;
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
}

evidence::Digest executed_key(std::string_view id, std::string_view playbook) {
  evidence::Sha256 h;
  h.update(std::to_string(id.size()));
  h.update(":");
  h.update(id);
  h.update(playbook);
  return h.finish();
}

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
  std::string stamp = net::rfc3339_utc(e.timestamp);
  // A numeric offset of zero, never the letter Z.
  if (stamp.ends_with('Z')) stamp.replace(stamp.size() - 1, 1, "+00:00");
  return {
      e.id,
      std::string(e.event_type.name()),
      e.source,
      std::string(severity_word(e.severity)),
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

std::shared_ptr<const CompiledPlaybook> compile_playbook(std::string_view name, std::string_view source,
                                                         bool strict_taint, std::uint64_t max_blast_radius) {
  std::string full(context_template());
  full += '\n';
  full += source;
  auto program = parser::parse_source(full);
  if (!program) {
    if (const auto* lex = std::get_if<lexer::LexError>(&program.error().error))
      return failed(fmt::format("lex error in {}: {}", name, lex->message()));
    return failed(fmt::format("parse error in {}: {}", name, program.error().message()));
  }
  if (strict_taint) {
    auto report = sema::SemanticAnalyzer{}.analyze(*program);
    if (!report.errors.empty() || !report.warnings.empty()) {
      std::string text = join_messages(report.errors);
      for (const auto& w : report.warnings) {
        if (!text.empty()) text += '\n';
        text += w.message();
      }
      return failed(fmt::format("semantic error in {}: {}", name, text));
    }
  } else if (auto r = sema::analyse(*program); !r) {
    return failed(fmt::format("semantic error in {}: {}", name, join_messages(r.error())));
  }
  if (auto r = intent::validate(*program, intent::ProjectLimits{max_blast_radius}); !r)
    return failed(fmt::format("intent error in {}: {}", name, join_messages(r.error())));
  auto module = codegen::compile(*program);
  if (!module) return failed(fmt::format("codegen error in {}: {}", name, module.error().message()));
  if (!context_layout(*module)) return failed(fmt::format("codegen error in {}: the event context did not compile", name));
  auto c = std::make_shared<CompiledPlaybook>();
  c->module = std::make_shared<const ir::IRModule>(std::move(*module));
  return c;
}

OstrelEngine::OstrelEngine(EngineOptions options) : options_(std::move(options)) {
  const bool strict = options_.strict_taint;
  const std::uint64_t bound = options_.max_blast_radius;
  registry_ = std::make_shared<const PlaybookRegistry>(
      [strict, bound](std::string_view name, std::string_view source) {
        return compile_playbook(name, source, strict, bound);
      },
      options_.notices);
}

std::shared_ptr<const PlaybookRegistry> OstrelEngine::snapshot() const {
  std::lock_guard g(snapshot_lock_);
  return registry_;
}

template <class F>
auto OstrelEngine::change_registry(F change) {
  // Reading and compiling the files happens on a copy: events go on with
  // the current registry meanwhile and see the new one once it is whole.
  std::lock_guard reload(reload_lock_);
  auto next = std::make_shared<PlaybookRegistry>(*snapshot());
  auto result = change(*next);
  std::shared_ptr<const PlaybookRegistry> published = std::move(next);
  {
    std::lock_guard g(snapshot_lock_);
    registry_.swap(published);
  }
  return result;  // the old registry goes here, outside every lock
}

std::expected<std::size_t, RegistryError> OstrelEngine::load_playbooks_from_dir(const Path& dir) {
  return change_registry([&](PlaybookRegistry& r) { return r.load_directory(dir); });
}

std::size_t OstrelEngine::hot_reload() {
  return change_registry([](PlaybookRegistry& r) { return r.reload_changed(); });
}

std::vector<std::string> OstrelEngine::playbook_names() const { return snapshot()->all_names(); }
std::size_t OstrelEngine::playbook_count() const { return snapshot()->size(); }

bool OstrelEngine::executed(const ExecutedKey& key) const {
  std::lock_guard g(executed_lock_);
  return part_of(key).contains(key);
}

void OstrelEngine::record_executed(const ExecutedKey& key) {
  std::lock_guard g(executed_lock_);
  if (options_.executed_cap == 0) return;
  const auto [at, added] = part_of(key).insert(key);
  if (!added) return;
  executed_order_.push_back(&*at);  // elements of a set keep their address
  while (executed_order_.size() > options_.executed_cap) {
    const ExecutedKey oldest = *executed_order_.front();
    executed_order_.pop_front();
    part_of(oldest).erase(oldest);
  }
}

std::optional<vm::VmOutput> OstrelEngine::run_playbook(const PlaybookEntry& entry, const OstrelEvent& event,
                                                      const std::atomic<int>* stop) const {
  const CompiledPlaybook* compiled = entry.compiled.get();
  std::shared_ptr<const CompiledPlaybook> local;
  if (!compiled) {
    local = compile_playbook(entry.name, entry.source, options_.strict_taint, options_.max_blast_radius);
    compiled = local.get();
  }
  if (!compiled->module) {
    options_.notices.failure(fmt::format("[ostrel] {}\n", compiled->failure));
    return std::nullopt;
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

  vm::GuardOptions go;
  go.builtins.protected_paths = options_.protected_paths;
  go.interrupt = stop ? stop : options_.interrupt;
  go.instruction_budget = options_.instruction_budget;
  go.memory_limit = options_.memory_limit;
  go.time_limit = options_.time_limit;
  go.yield_after = std::chrono::milliseconds(50);  // long runs give way to short ones
  go.hand_over = true;
  go.out = options_.out ? options_.out : vm::OutputSink(print_stdout);
  vm::Guard guard = options_.guard_config ? vm::Guard::with_config(*options_.guard_config, std::move(go))
                                          : vm::Guard(std::move(go));
  guard.begin_module(module);
  auto r = guard.execute_function(context);
  for (std::size_t i = 1; r && !guard.halted() && i < module.functions.size(); ++i) {
    auto more = guard.run_function(i);
    if (!more) r = std::unexpected(std::move(more.error()));
  }
  if (!r) {
    options_.notices.failure(fmt::format("[ostrel] vm error in {}: {}\n", entry.name, r.error().message()));
    return std::nullopt;
  }
  return guard.take_output();
}

OstrelResponse OstrelEngine::process_event(const OstrelEvent& event, const std::atomic<int>* stop) {
  const auto start = std::chrono::steady_clock::now();
  OstrelResponse response;
  response.event_id = event.id;
  // The matched entries are shared, immutable: a reload meanwhile changes
  // nothing of this event.
  const auto matched = snapshot()->get_matching(event.event_type);
  for (const auto& entry : matched) {
    const ExecutedKey key = executed_key(event.id, entry->name);
    if (executed(key)) continue;
    auto output = run_playbook(*entry, event, stop);
    if (!output) continue;
    record_executed(key);
    response.playbooks_matched.push_back(entry->name);
    for (auto& e : output->evidence)
      response.evidence.push_back(ResponseEvidence{std::move(e.tag), std::move(e.detail), e.timestamp_ms});
    for (auto& [module, calls] : output->actions)
      for (auto& call : calls) response.actions_taken.push_back(ActionRecord{entry->name, module, std::move(call), true});
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  response.execution_time_ms =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  return response;
}

}  // namespace qorv::daemon
