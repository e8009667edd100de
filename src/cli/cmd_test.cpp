// `test`: runs every check block alone, under a fresh guard, and reports each.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "cli/project.h"
#include "cli/term.h"
#include "support/debug_writer.h"
#include "vm/guard.h"

namespace qorv::cli {

// One check in a module of its own; the full name tables keep its global and
// verb indexes valid, and the procedures keep its calls of `define`s working.
ir::IRModule build_mini_module(const ir::IRModule& module, const ir::IRFunction& fn) {
  ir::IRModule mini;
  mini.name = fn.name;
  mini.functions.push_back(fn);
  mini.globals = module.globals;
  mini.verbs = module.verbs;
  mini.procedures = module.procedures;
  return mini;
}

Result<> cmd_test(const Context& ctx, const TestCmd& cmd) {
  const Palette& c = ctx.colors;
  if (auto r = require_qor_extension(cmd.file); !r) return r;
  // Inside a project the checks run under its settings, as `run` would run
  // them; settings that do not load stop the command before any check runs.
  auto config = project_config(ctx.project_root, ctx.env_error, true);
  if (!config) return std::unexpected(config.error());
  vm::GuardOptions options;
  options.builtins.protected_paths = guard_rail_paths(ctx.project_root);
  const std::string name = path_text(cmd.file);
  out("{} {}\n", c.paint("Testing", Tint::Cyan, true), name);

  auto source = read_source(cmd.file);
  if (!source) return std::unexpected(source.error());
  auto program = lex_and_parse(*source);
  if (!program) return std::unexpected(program.error());
  auto module = compile_program(*program);
  if (!module) return std::unexpected(module.error());

  if (module->functions.empty()) {
    out("  No check blocks found in {}\n", name);
    return {};
  }
  const bool filtering = cmd.filter && !cmd.filter->empty();
  std::size_t passed = 0, failed = 0, skipped = 0;
  for (const ir::IRFunction& fn : module->functions) {
    if (filtering && fn.name.find(*cmd.filter) == std::string::npos) {
      ++skipped;
      continue;
    }
    const ir::IRModule mini = build_mini_module(*module, fn);
    vm::Guard guard = *config ? vm::Guard::with_config((*config)->guard_config(), options) : vm::Guard(options);
    auto result = guard.execute_module(mini, ctx.yield);
    if (result) {
      out("  {} {}\n", c.paint("PASS", Tint::Green, true), fn.name);
      ++passed;
    } else {
      out("  {} {} \u2014 {}\n", c.paint("FAIL", Tint::Red, true), fn.name, result.error().message());
      ++failed;
    }
  }
  out("\n");
  if (skipped > 0)
    out("  {} {} check(s) skipped (filter: {})\n", c.paint("\u2139", Tint::Cyan), skipped,
        support::quoted_text(*cmd.filter));
  const std::size_t total = passed + failed;
  if (failed > 0) {
    out("{} {}/{} checks failed\n", c.paint("\u274c", Tint::Red), failed, total);
    return fail(fmt::format("{} check(s) failed", failed));
  }
  out("{} {}/{} checks passed\n", c.paint("\u2705", Tint::Green), passed, total);
  return {};
}

}  // namespace qorv::cli
