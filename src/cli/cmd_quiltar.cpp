// `quiltar`: writes an incident report page for a playbook: one timeline
// event per covered control and the coverage of each framework.
#include <algorithm>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/map_playbook.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "compliance/gap.h"
#include "incident/builder.h"

namespace qorv::cli {

namespace {

// Counts distinct control ids per framework, so mappings with ids A, A and B under one framework
// count as 2 covered. Mappings are matched to a framework by its display name, so both sides must
// use the same text.
incident::ComplianceSummary summary_of(const compliance::MappingReport& mapping, const compliance::GapReport& gaps) {
  incident::ComplianceSummary s;
  for (compliance::ComplianceFramework f : compliance::kFrameworks) {
    const std::string_view name = compliance::display_name(f);
    std::vector<std::string_view> ids;
    for (const auto& m : mapping.mappings)
      if (m.framework == name && std::ranges::find(ids, m.control_id) == ids.end()) ids.push_back(m.control_id);
    const std::size_t total = compliance::control_count(f);
    s.frameworks.push_back({std::string(name), ids.size(), total, compliance::percent_of(ids.size(), total)});
  }
  // The gap count and overall percentage come from the gap report; they are not derived from the
  // rows above.
  s.gap_count = gaps.items.size();
  s.overall_percent = gaps.coverage_percent;
  return s;
}

}  // namespace

Result<> cmd_quiltar(const Context& ctx, const QuiltarCmd& cmd) {
  auto mapping = map_playbook(cmd.file);
  if (!mapping) return std::unexpected(mapping.error());
  const auto gaps = compliance::GapReport::from_mapping(*mapping);

  using incident::ReportBuilder;
  // Each builder step takes the builder by value and returns the new one, so the result must be
  // assigned back or the step is lost.
  ReportBuilder b = ReportBuilder::set_compliance(ReportBuilder(cmd.title), summary_of(*mapping, gaps));
  // Event times are made up from mapping order, not read from a clock: 0, 1000, 2000 and so on.
  std::uint64_t at = 0;
  for (const auto& m : mapping->mappings) {
    b = ReportBuilder::add_event(
        std::move(b), incident::IncidentEvent{"action", ::fmt::format("[{}] {} \u2014 {}", m.control_id, m.title, m.action_key),
                                              m.check_name, at});
    at += 1000;
  }
  // The whole page exists before the output file is touched; `b` is moved from here and must not
  // be used afterwards.
  const std::string page = ReportBuilder::build_html(std::move(b));
  if (auto w = write_output_file(cmd.output, page); !w) return std::unexpected(w.error());

  out("{} Quiltar report: {}\n", ctx.colors.paint("\u2713", Tint::Green), path_text(cmd.output));
  out("  {} Controls covered: {}/{}\n", ctx.colors.paint("\u2139", Tint::Cyan), mapping->mappings.size(),
      compliance::kControlCount);
  return {};
}

}  // namespace qorv::cli
