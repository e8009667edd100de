// `rust`: translates a playbook into one Rust source file. The front end
// runs first with the project's settings, as for `run`: what `run` refuses
// before acting is refused here too, with its words, and nothing is
// written. The program generated judges at run time what only a run knows.
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"

#include <cmath>
#include <functional>

#include <fmt/format.h>
#include "analysis/static_reading.h"
#include "frontend/frontend.h"
#include "rustgen/rustgen.h"
#include "rustgen/templates.h"

namespace qorv::cli {
namespace {

// What the source fixes of the actions' targets and of each check's count,
// as the front end reads it: the program judges it again where it runs.
rustgen::FixedTargets fixed_targets(std::string_view source) {
  rustgen::FixedTargets fixed;
  auto program = frontend::parse(source);
  if (!program) return fixed;
  const analysis::StaticReading reading = analysis::read_statically(*program);
  for (const analysis::StaticArgument& a : reading.arguments) {
    const auto& args = a.action->positional_args;
    if (a.arg < args.data() || a.arg >= args.data() + args.size()) continue;
    const std::size_t index = static_cast<std::size_t>(a.arg - args.data());
    auto& out = fixed.actions[a.action->span.start];
    // A list's texts and numbers each stand for a target, as the gate reads them.
    const std::function<void(const vm::Value&, int)> add = [&](const vm::Value& v, int depth) {
      if (const auto* t = v.get_if<std::string>()) {
        out.push_back({index, rustgen::FixedValue{*t, std::nullopt}});
      } else if (const auto* n = v.get_if<double>()) {
        if (std::isfinite(*n)) out.push_back({index, rustgen::FixedValue{{}, *n}});
      } else if (const auto* l = v.get_if<vm::List>(); l && depth < 64) {
        for (const vm::Value& item : l->items()) add(item, depth + 1);
      }
    };
    for (const vm::Value& v : a.values) add(v, 0);
  }
  for (const analysis::CheckTargets& c : reading.checks)
    if (c.acts && c.gap.complete()) fixed.counts.push_back(c.count);
  return fixed;
}

}  // namespace

Result<> cmd_rust(const Context& ctx, const RustCmd& cmd) {
  if (auto r = require_qor_extension(cmd.file); !r) return r;
  // One item at a time, as `guard` reads: a large playbook's tree never
  // exists whole, here nor in the front end.
  auto source = read_source(cmd.file, Holds::Item);
  if (!source) return std::unexpected(source.error());
  auto read_rules = reading_rules(ctx);
  if (!read_rules) return std::unexpected(read_rules.error());
  frontend::Rules& rules = *read_rules;
  // The generator looks at every item first (what outlives an item) while
  // the front end reads it, then writes each; the file is about three times
  // the playbook.
  rustgen::Writer writer(/*line_comments=*/true, /*with_main=*/true);
  writer.reserve(source->size() * 7 / 2);
  rules.on_item = [&](const ast::TopLevelItem& item) { writer.look(item); };
  rules.road_defines = &rustgen::call_has_template;
  frontend::Output front = frontend::run_stages(*source, path_text(cmd.file), rules);
  if (auto refused = frontend::refusal(front)) return fail(frontend::report(*refused));
  if (!front.parsed) return fail("the front end read no program");
  writer.fix(fixed_targets(*source));
  auto refused = frontend::for_each_item(*source, [&](ast::TopLevelItem& item) { writer.write(item); });
  if (refused) return fail(frontend::report(*refused));
  rustgen::Generated generated = writer.finish();
  std::string& text = generated.text;
  // Each place without a Rust form compiles to a stop; the user hears of it.
  for (const auto& w : generated.warnings) err("warning: {}\n", w);
  if (!cmd.output) {
    text += '\n';
    write_out(text);
    return {};
  }
  if (auto w = write_output_file(*cmd.output, text); !w) {
    // The output rule's refusal says why; a failed write only that it failed.
    if (refused_output(*cmd.output)) return std::unexpected(w.error());
    return fail(::fmt::format("could not write '{}'", path_text(*cmd.output)));
  }
  out("Wrote {}\n", path_text(*cmd.output));
  return {};
}

}  // namespace qorv::cli
