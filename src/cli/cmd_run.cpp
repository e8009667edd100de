// `run`: compiles one playbook and executes it under the guard, saves its
// evidence and lists the recorded actions and evidence.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <optional>
#include <system_error>
#include <memory>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/evidence_cache.h"
#include "cli/interrupt.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "frontend/frontend.h"
#include "run/run.h"
#include "support/json_text.h"
#include "support/memory.h"
#include "vm/guard.h"

namespace qorv::cli {

// Stores the script arguments as a list of texts in the global `args`; it
// runs before every check.
void insert_init_args(ir::IRModule& module, const std::vector<std::string>& args) {
  auto it = std::find(module.globals.begin(), module.globals.end(), "args");
  std::size_t slot = static_cast<std::size_t>(it - module.globals.begin());
  if (it == module.globals.end()) module.globals.emplace_back("args");
  ir::IRFunction init("_init_args");
  init.code.reserve(args.size() + 3);
  for (const std::string& a : args) init.emit_push(a);
  init.code.push_back(ir::Instr::with_index(ir::Opcode::MakeList, static_cast<std::uint16_t>(args.size())));
  init.code.push_back(ir::Instr::with_index(ir::Opcode::StoreGlobal, static_cast<std::uint16_t>(slot)));
  init.code.push_back(ir::Instr::simple(ir::Opcode::Return));
  module.functions.insert(module.functions.begin(), std::move(init));
}

namespace {

Tint tag_tint(std::string_view tag) {
  if (tag == "alert") return Tint::Red;
  if (tag == "domain_call") return Tint::Cyan;
  if (tag == "evidence_record") return Tint::Green;
  return Tint::White;
}

constexpr std::size_t kListingChunk = 1 << 16;

// Whether `fd` is the null device: output no one reads needs no line-by-line
// flushing (a write per line is most of the cost of a run of many alerts).
// Linux's null device is character device 1:3, whatever /dev holds.
bool discarded(int fd) {
  struct stat out {};
  return ::fstat(fd, &out) == 0 && S_ISCHR(out.st_mode) && major(out.st_rdev) == 1 && minor(out.st_rdev) == 3;
}

// A run stopped by a signal ends with 128 + its number, as a shell reports it.
std::unexpected<Report> interrupted(const vm::VmError& e) {
  Report r = Report::msg(e.message());
  r.status = 128 + static_cast<int>(e.depth);
  return std::unexpected(std::move(r));
}

// What `run` lets a playbook do: the project's rules; a dry run changes
// nothing outside the process (builtins that would answer their failure
// value, actions are only listed) and writes no evidence cache.
frontend::Rules run_rules(const Context& ctx, const std::optional<frontend::LoadedConfig>& config, bool dry_run) {
  frontend::Rules rules = frontend::project_rules(config, ctx.project.root);
  rules.guard.interrupt = &InterruptScope::flag();
  rules.guard.flush_each_slice = !discarded(STDOUT_FILENO);
  rules.guard.hand_over = true;
  rules.evidence_cache = !dry_run;
  if (dry_run) rules.guard.builtins.files = rules.guard.builtins.processes = rules.guard.builtins.environment = false;
  return rules;
}

// The recorded actions and evidence, written in chunks: a run of a million
// alerts never holds its whole listing.
void list_output(const Palette& c, const vm::VmOutput& output) {
  std::string text;
  const auto flush = [&text](std::size_t at_least) {
    if (text.size() < at_least) return;
    write_out(text);
    text.clear();
  };
  const std::string action_mark = c.paint("\u26a1 ACTION", Tint::Cyan, true);
  for (const auto& [module_name, actions] : output.actions)
    for (const auto& a : actions) {
      text += ::fmt::format("{} [{}] ", action_mark, module_name);
      append_terminal_safe(text, a);
      text += '\n';
      flush(kListingChunk);
    }
  // An act begun and not completed is shown as failed, never as done.
  const std::string failed_mark = c.paint("\u2717 FAILED", Tint::Red, true);
  for (const auto& e : output.evidence) {
    if (e.tag != "domain_call_failed") continue;
    const std::string_view d = e.detail;
    const auto dot = d.find('.');
    text += failed_mark;
    text += " [";
    append_terminal_safe(text, dot == std::string_view::npos ? std::string_view("?") : d.substr(0, dot));
    text += "] ";
    append_terminal_safe(text, dot == std::string_view::npos ? d : d.substr(dot + 1));
    text += '\n';
    flush(kListingChunk);
  }
  if (!output.evidence.empty()) {
    text += ::fmt::format("\n{} {} evidence record(s) (chain length: {}):\n", c.paint("Evidence", Tint::Yellow, true),
                          output.evidence.size(), output.chain_len);
    std::string tag, painted;  // painted once per run of equal tags
    for (std::size_t i = 0; i < output.evidence.size(); ++i) {
      const auto& e = output.evidence[i];
      if (i == 0 || e.tag != tag) {
        tag = e.tag;
        std::string safe;
        append_terminal_safe(safe, e.tag);
        painted = c.paint(safe, tag_tint(e.tag));
      }
      // By hand, not by a format string: one line per record of the run.
      text += "  [";
      support::append_decimal(text, i);
      text += "] ";
      text += painted;
      text += ": ";
      append_terminal_safe(text, e.detail);
      text += '\n';
      flush(kListingChunk);
    }
  }
  flush(0);
}

}  // namespace

Result<> cmd_run(const Context& ctx, const RunCmd& cmd) {
  const Palette& c = ctx.colors;

  // .qorv.env was applied at start-up, before the runtime's threads existed.
  // Settings that do not load stop the run: without them no exclusion holds.
  // A dry run writes no missing settings file.
  auto config = frontend::project_config(ctx.project, !cmd.dry_run);
  if (!config) return fail(config.error());
  if (!ctx.project.root)
    err("{} No qorv.toml found. Using mock adapters. Run 'qorv init' to create a project.\n",
        c.paint("\u2139", Tint::Cyan));

  // Output (a terminal, a pipe, a file, a supervisor's log) is written in
  // blocks, flushed by the guard every few milliseconds of work and before
  // anything that may wait: a write(2) per line, with the journal's write
  // before it, was most of the cost of a run of many alerts. On a terminal
  // the lines still come as they are printed, a few milliseconds apart at
  // most, and never held while the run waits. What it shows was journaled
  // first, so a run ended by a signal has recorded all it showed.
  // The block is ours: a buffer the C library allocates itself is sized by
  // the descriptor's block size, asked with an fstat and a terminal check.
  static char out_block[std::size_t{1} << 16];
  std::setvbuf(stdout, out_block, _IOFBF, sizeof out_block);

  if (auto r = require_qor_extension(cmd.file); !r) return r;
  const std::string source_name = path_text(cmd.file);
  if (ctx.verbose >= 1) err("{} {}\n", c.paint("Compiling", Tint::Green, true), source_name);

  auto source = read_source(cmd.file);
  if (!source) return std::unexpected(source.error());
  frontend::Rules rules = run_rules(ctx, *config, cmd.dry_run);
  release_settings_at_exit(*config);
  frontend::Output front = frontend::run_stages(*source, source_name, rules);
  if (front.program) release_at_exit(*front.program, source->size());
  if (auto refused = frontend::refusal(front)) return fail(frontend::report(*refused));
  ir::IRModule& compiled = *front.module;
  struct Release {
    ir::IRModule& module;
    std::size_t bytes;
    ~Release() { release_at_exit(module, bytes); }
  } release{compiled, source->size()};
  ir::IRModule* module = &compiled;

  // The run's values grow the heap from here on: in huge pages.
  support::advise_heap_growth();

  // `args` takes a global slot of its own when the program has none.
  if (module->globals.size() >= ir::kMaxNames &&
      std::find(module->globals.begin(), module->globals.end(), "args") == module->globals.end())
    return fail(::fmt::format("codegen error: more than {} globals in one module with `args`", ir::kMaxNames));
  insert_init_args(*module, cmd.args);
  if (ctx.verbose >= 2)
    err("{} {} function(s), {} global(s)\n", c.paint("Compiled", Tint::Green, true), module->functions.size(),
        module->globals.size());

  // SIGINT, SIGTERM and SIGHUP stop the guard instead of the process, so
  // what it recorded is saved; the scope lasts until the cache is written.
  InterruptScope interrupts;
  if (cmd.dry_run)
    err("{} Dry run: files, processes and the environment are left unchanged; actions are only listed.\n",
        c.paint("\u2139", Tint::Cyan));
  // Each piece of evidence reaches the journal before its act, so whatever
  // ends the process, the record of what it began stands.
  std::unique_ptr<RunJournal> journal;
  if (rules.evidence_cache) {
    auto started = RunJournal::start(source_name);
    if (!started) return std::unexpected(started.error());
    journal = std::move(*started);
  }
  const auto listing = [&](const run::Result& ran) { list_output(c, ran.output); };
  // The rules are the run's from here: handed over, not copied.
  const run::Result ran = run::execute(*module, run::Road{std::move(rules), journal.get(), ctx.yield}, listing);
  if (ran.error && ran.record_error) err("{} {}\n", c.paint("warning:", Tint::Yellow, true), *ran.record_error);
  if (ran.error) {
    if (ran.ending == run::Ending::Stopped) return interrupted(*ran.error);
    return fail(::fmt::format("runtime error: {}", ran.error->message()));
  }
  if (ctx.verbose >= 1)
    err("[{}] Execution complete\n",
        ran.output.halted ? c.paint("HALT", Tint::Green, true) : c.paint("END", Tint::Yellow, true));
  // A cache that could not be written fails the run: `export` would serve stale evidence.
  if (ran.record_error) return fail(*ran.record_error);
  // A stop signal that came after the last instruction still ends the run as stopped.
  if (ran.signal != 0) return interrupted(vm::VmError::interrupted(ran.signal));
  return {};
}

}  // namespace qorv::cli
