// `ycf`: maps a playbook's actions onto the compliance controls and prints
// the coverage and the gaps, or writes them as an HTML page.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/map_playbook.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "compliance/engine.h"
#include "compliance/gap.h"
#include "compliance/report.h"

namespace qorv::cli {

// Stops at the first step that fails and hands that step's error on. The extension is checked
// before the file is read, and a report comes back only when the whole source has parsed.
Result<compliance::MappingReport> map_playbook(const Path& file) {
  if (auto r = require_qor_extension(file); !r) return std::unexpected(r.error());
  auto source = read_source(file);
  if (!source) return std::unexpected(source.error());
  auto program = lex_and_parse(*source);
  if (!program) return std::unexpected(program.error());
  auto report = compliance::YcfEngine{}.map_program(*program);
  // Stays after map_program, the last step here that reads the program.
  release_at_exit(*program, source->size());
  return report;
}

// Gaps are a finding, not a failure: the command succeeds at any coverage and returns an error
// only when the playbook cannot be mapped or the page cannot be written. Both output forms draw on
// the same mapping and the gap report derived from it.
Result<> cmd_ycf(const Context& ctx, const YcfCmd& cmd) {
  auto mapping = map_playbook(cmd.file);
  if (!mapping) return std::unexpected(mapping.error());
  const auto gaps = compliance::GapReport::from_mapping(*mapping);
  const std::string path = path_text(cmd.file);

  if (cmd.html) {
    const std::string page =
        compliance::generate_html_report(::fmt::format("YCF Report \u2014 {}", path), *mapping, gaps);
    // With no output path the page alone goes to standard output, so it can be redirected into a
    // file as it is. The confirmation below is printed only once a named file has been written.
    if (!cmd.output) {
      write_out(page);
      return {};
    }
    if (auto w = write_output_file(*cmd.output, page); !w) return std::unexpected(w.error());
    out("{} YCF HTML report: {}\n", ctx.colors.paint("\u2713", Tint::Green), path_text(*cmd.output));
    return {};
  }

  const Palette& c = ctx.colors;
  std::string text = ::fmt::format("{} YCF Compliance Analysis \u2014 {}\n", c.paint("YCF", Tint::Cyan, true), path);
  ::fmt::format_to(std::back_inserter(text), "  Controls mapped  : {}\n  Gaps             : {}\n  Coverage         : {}%\n",
                 mapping->mappings.size(), gaps.items.size(), gaps.coverage_percent);
  // An empty list drops its heading as well; the counts above still show the zero.
  if (!mapping->mappings.empty()) {
    ::fmt::format_to(std::back_inserter(text), "\n{} Satisfied Controls:\n", c.paint("\u2713", Tint::Green, true));
    const std::string tick = c.paint("\u2713", Tint::Green);
    for (const auto& m : mapping->mappings)
      ::fmt::format_to(std::back_inserter(text), "  {} [{}] {} \u2014 matched by `{}`\n", tick, m.control_id, m.title,
                     m.action_key);
  }
  if (!gaps.items.empty()) {
    ::fmt::format_to(std::back_inserter(text), "\n{} Gaps:\n", c.paint("\u26a0", Tint::Yellow, true));
    const std::string warn = c.paint("\u26a0", Tint::Yellow);
    for (const auto& g : gaps.items)
      ::fmt::format_to(std::back_inserter(text), "  {} [{}] {} ({}) \u2014 {}\n", warn, g.control_id, g.title,
                     g.framework, g.recommendation);
  }
  write_out(text);
  return {};
}

}  // namespace qorv::cli
