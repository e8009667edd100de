// `rust`: translates a playbook into one Rust source file. The front end
// runs first with the project's settings, as for `run`: what `run` refuses
// before acting is refused here too, with its words, and nothing is
// written. The program generated judges at run time what only a run knows.
#include "cli/commands.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"

#include <fmt/format.h>
#include "frontend/frontend.h"
#include "rustgen/rustgen.h"

namespace qorv::cli {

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
  frontend::Output front = frontend::run_stages(*source, path_text(cmd.file), rules);
  if (auto refused = frontend::refusal(front)) return fail(frontend::report(*refused));
  if (!front.parsed) return fail("the front end read no program");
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
