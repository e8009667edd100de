// The run route: the posted playbook through the front end under the
// playground's rules, then a fresh guard that cannot reach the machine. Builtins that would read or change
// files, the environment or processes answer their failure value; the fs
// module's changes are refused without acting (reported as refused, never
// as done) and its paths resolve under a throwaway directory; a budget of instructions and of
// output ends a run that would otherwise hold its request forever.
#include <stdlib.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

#include "facts/builtins.h"
#include "playground/routes.h"
#include "run/run.h"
#include "vm/guard.h"

namespace qorv::playground {

namespace {

namespace fs = std::filesystem;

// Every builtin that looks at or changes the world outside the process, as
// the facts table says.
const std::vector<std::uint16_t>& outside_ids() {
  static const std::vector<std::uint16_t> ids = [] {
    std::vector<std::uint16_t> v;
    for (const facts::Builtin& b : facts::kBuiltins)
      if (facts::reaches_outside(b.effect)) v.push_back(b.id);
    return v;  // the table is in id order
  }();
  return ids;
}

// Where the runs' directories go: a memory file system when there is one
// and TMPDIR names no other place. On a disk file system making and
// removing a directory waits on its journal (and on discards): 4 ms a run
// at the median on a busy machine, and every run queued on the temporary
// directory's lock behind the others (up to 95 ms beside heavy posts).
const fs::path& scratch_parent() {
  static const fs::path parent = [] {
    if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK | X_OK) == 0) {
      std::error_code ec;
      if (fs::is_directory("/dev/shm", ec)) return fs::path("/dev/shm");
    }
    std::error_code ec;
    return fs::temp_directory_path(ec);
  }();
  return parent;
}

// An empty directory of its own for one run, removed with everything in it.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (scratch_parent() / "qorv-playground-XXXXXX").string();
    if (::mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~Scratch() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

RunResponse failed(std::string text) {
  RunResponse r;
  r.errors.push_back(std::move(text));
  return r;
}

}  // namespace

RunResponse run_source(std::string_view source, const RunLimits& limits, const std::atomic<int>* stop) {
  // The same stages and rules as `run`, then the sandbox below.
  frontend::Output front = frontend::run_stages(source, "playground", limits.rules);
  if (auto refused = frontend::refusal(front)) {
    RunResponse r;
    for (const auto& f : front.findings)
      if (f.error && f.stage == refused->stage) r.errors.push_back(std::string(finding_prefix(f.stage)) + f.message);
    return r;
  }
  const ir::IRModule* module = &*front.module;
  // From here the guard's own bounds hold (its meter, its deadline, the
  // stop flag): the front end's meter lets go, so the run's epilogue and
  // its record are never refused half-way.
  const vm::MemoryMeter::Attach run_bounds_only(nullptr);

  Scratch scratch;
  if (scratch.path().empty()) return failed("Runtime error: no scratch directory for the run");
  frontend::Rules rules = limits.rules;
  vm::GuardOptions& opts = rules.guard;
  // The lines come back in the reply; the server's terminal is not the
  // posting user's to fill.
  opts.out = [](std::string_view) {};
  opts.fs_root = scratch.path();
  opts.builtins.files = false;
  opts.builtins.processes = false;
  opts.builtins.environment = false;
  opts.builtins.file_reads = false;
  opts.builtins.denied = outside_ids();
  opts.interrupt = stop;
  if (limits.instructions) opts.bounds.instruction_budget = limits.instructions;
  opts.bounds.memory_limit = limits.memory_bytes;
  opts.bounds.memory_pool = limits.pool.get();
  opts.bounds.time_limit = limits.time;
  opts.yield_after = std::chrono::milliseconds(50);  // long runs give way to short ones
  // The guard counts a little more than a reply holds: the run goes on until
  // the reply is surely full, and the reply then says what it left out.
  opts.bounds.output_limit = limits.output_bytes + limits.output_bytes / 2;
  const run::Result ran = run::execute(*module, run::Road{std::move(rules), nullptr, {}});
  vm::VmOutput out = std::move(ran.output);
  RunResponse r;
  r.success = ran.ok();
  const bool over_output = ran.ending == run::Ending::Bound && ran.error &&
                           ran.error->kind == vm::VmError::Kind::LimitExceeded &&
                           ran.error->text.starts_with("output limit");
  // A run that acted and then failed (a refusal, a bound) still shows what
  // it did before: its actions happened.
  if (over_output)
    r.errors.push_back("Runtime error: output limit of " + std::to_string(limits.output_bytes) + " bytes exceeded");
  else if (!r.success)
    r.errors.push_back("Runtime error: " + ran.error_text());
  r.evidence.reserve(out.evidence.size());
  for (const evidence::EntryView e : out.evidence)
    r.evidence.push_back({std::string(e.tag), std::string(e.detail), e.timestamp_ms});
  std::vector<std::string> refused;
  for (auto& [name, entries] : out.actions)
    for (auto& entry : entries) {
      // Files are not changed here: the fs module answered false without
      // acting, so its changes are no action done.
      if (name == "fs" && (entry == "write" || entry == "append" || entry == "delete" || entry.starts_with("write ") ||
                           entry.starts_with("append ") || entry.starts_with("delete "))) {
        refused.push_back("[fs] " + entry + ": refused, the playground changes no files");
        continue;
      }
      r.actions.push_back({name, std::move(entry)});
    }
  r.output.reserve(out.output.size() + r.evidence.size() + r.actions.size() + refused.size());
  for (auto& line : out.output) r.output.push_back({"console", std::move(line)});
  for (auto& line : refused) r.output.push_back({"notice", std::move(line)});
  for (const auto& e : r.evidence) r.output.push_back({e.tag, e.detail});
  for (const auto& a : r.actions) r.output.push_back({"action", "[" + a.module + "] " + a.entry});
  if (!bound_reply(r, limits.output_bytes) && over_output)
    r.output.push_back({"notice", "output limit of " + std::to_string(limits.output_bytes) +
                                      " bytes reached: the run was stopped there, and what it did after is left out"});
  return r;
}

net::Response run_bound_met(std::string text) {
  return net::Response::json(run_json(failed("Runtime error: " + text)));
}

net::Response run(std::string_view source, const RunLimits& limits, const std::atomic<int>* stop) {
  return net::Response::json(run_json(run_source(source, limits, stop)));
}

}  // namespace qorv::playground
