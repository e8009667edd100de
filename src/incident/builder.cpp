/*
 * Orders an incident's events, stamps the report and renders it as one HTML page. build_html runs
 * finish first, then appends to a single string the head with its counts, the timeline rows, the
 * evidence rows and, when a summary was set, the compliance section. Titles, messages, references
 * and framework names are escaped as they are written: html_escape for markup, the JSON array
 * writers for the script. The page templates are fmt format strings, so a literal brace in them is
 * written twice.
 */
#include "incident/builder.h"

#include <algorithm>
#include <iterator>

#include <fmt/format.h>

#include "incident/chart_pin.h"
#include "incident/charts.h"
#include "support/html_escape.h"
#include "support/report_style.h"
#include "support/stable_sort.h"
#include "support/rfc3339.h"

namespace qorv::incident {

namespace {

using support::html_escape;

struct KindStyle {
  std::string_view label;
  std::string_view colour;
};

// The match is exact, so "Alert" falls through to INFO. Whatever kind comes in, only the fixed
// texts below come out, which is why timeline_row writes label and colour without escaping them.
KindStyle kind_style(std::string_view kind) {
  if (kind == "alert") return {"ALERT", "#da3633"};
  if (kind == "action") return {"ACTION", "#58a6ff"};
  if (kind == "evidence") return {"EVIDENCE", "#7ee787"};
  if (kind == "error") return {"ERROR", "#da3633"};
  return {"INFO", "#8b949e"};
}

// Takes the first three arguments of the head: title, script address, integrity hash. With the
// integrity attribute the browser refuses a script whose content does not match the hash.
constexpr std::string_view kHeadStart = R"(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="UTF-8">
<title>{}</title>
<script src="{}" integrity="{}" crossorigin="anonymous" referrerpolicy="no-referrer"></script>
<style>
)";
constexpr std::string_view kTableRule = R"(  table {{ width: 100%; border-collapse: collapse; margin: 0.5rem 0 1.5rem; font-size: 0.85rem; }}
)";
constexpr std::string_view kCellRule = R"(  td {{ padding: 0.5rem 0.8rem; border-bottom: 1px solid #21262d; vertical-align: top; }}
)";
// The timeline's kind dots.
constexpr std::string_view kOwnRules = R"(  .dot {{ display: inline-block; width: 8px; height: 8px; border-radius: 50%; margin-right: 4px; }}
)";
// Its six placeholders carry on after the three of kHeadStart: title again, incident id, time
// stamp, event count, evidence count, duration. Moving one means moving its argument in
// build_html.
constexpr std::string_view kHeadEnd = R"(</style>
</head>
<body>
<h1>{}</h1>
<p>{}</p>
<p style="font-size:0.8rem;color:#484f58">Generated: {}</p>

<div class="summary-grid">
  <div class="card"><div class="num">{}</div><div class="lbl">Timeline Events</div></div>
  <div class="card"><div class="num">{}</div><div class="lbl">Evidence Records</div></div>
  <div class="card"><div class="num">{}s</div><div class="lbl">Incident Duration</div></div>
</div>

<h2>Incident Timeline</h2>
<table>
  <thead><tr><th>Time (s)</th><th>Type</th><th>Check Block</th><th>Message</th></tr></thead>
  <tbody>)";
// The pieces become one format string, so the shared style pieces must double their braces too,
// and a placeholder added to any of them would shift all later arguments.
constexpr std::string_view kHead =
    support::JoinedText<kHeadStart, support::kReportStyleTop, kTableRule, support::kReportStyleHeaderCells, kCellRule,
                        support::kReportStyleRows, kOwnRules, support::kReportStyleFooter, kHeadEnd>::value;

// Left without its closing bracket: each row format ends the tag itself, with or without a style
// attribute.
constexpr std::string_view kCell = "\n              <td";

// Times are cut to whole seconds, so 1999 ms shows as 1. An event without a reference shows a
// hyphen.
void timeline_row(std::string& out, const IncidentEvent& e) {
  const KindStyle k = kind_style(e.kind);
  fmt::format_to(std::back_inserter(out),
                 "<tr>{} style=\"white-space:nowrap;color:#8b949e\">{}</td>"
                 "{}><span class=\"dot\" style=\"background:{}\"></span> "
                 "<span style=\"color:{};font-size:0.75rem;font-weight:600\">{}</span></td>"
                 "{} style=\"color:#8b949e;font-size:0.8rem\">{}</td>"
                 "{}>{}</td>\n            </tr>",
                 kCell, e.timestamp_ms / 1000, kCell, k.colour, k.colour, k.label, kCell,
                 e.reference ? html_escape(*e.reference) : std::string("-"), kCell, html_escape(e.message));
}

// Here the kind is shown as it was given, so it has to be escaped; it does not go through
// kind_style as in the timeline.
void evidence_row(std::string& out, const IncidentEvent& e) {
  fmt::format_to(std::back_inserter(out),
                 "<tr>{}><code>{}</code></td>{}>{}</td>"
                 "{} style=\"color:#8b949e;font-size:0.75rem\">{}</td>"
                 "{}><code style=\"font-size:0.7rem;color:#8b949e\">{}</code></td>\n            </tr>",
                 kCell, html_escape(e.kind), kCell, html_escape(e.message), kCell, e.timestamp_ms / 1000, kCell,
                 e.reference ? html_escape(*e.reference) : std::string("\u2014"));
}

void compliance_section(std::string& out, const ComplianceSummary& s) {
  std::vector<std::string> labels;
  std::vector<double> values;
  for (const FrameworkCoverage& f : s.frameworks) {
    labels.push_back(f.framework);
    values.push_back(f.percent);
  }
  // The vectors moved away are local copies; the summary keeps its frameworks for the table below.
  const ChartData chart = ChartData::compliance_coverage(std::move(labels), std::move(values));
  // compliance_coverage makes exactly one dataset, even for no frameworks, so front() has an
  // element to return.
  const Dataset& d = chart.datasets.front();
  // The three arrays go into a script, where HTML entities are not decoded; they therefore use the
  // JSON writers rather than html_escape. Labels, figures and colours match by position.
  fmt::format_to(std::back_inserter(out),
                 "<h2>Compliance Coverage ({}% overall, {} gaps)</h2>\n"
                 "            <div id=\"compChartWrap\" style=\"max-width:600px;margin-bottom:1.5rem\">\n"
                 "              <canvas id=\"compChart\" width=\"400\" height=\"200\"></canvas>\n"
                 "                <script>\n"
                 "                  new Chart(document.getElementById('compChart'), {{\n"
                 "                    type: 'bar',\n"
                 "                    data: {{\n"
                 "                      labels: {},\n"
                 "                      datasets: [{{\n"
                 "                        label: 'Coverage %',\n"
                 "                        data: {},\n"
                 "                        backgroundColor: {}\n"
                 "                      }}]\n"
                 "                    }},\n"
                 "                    options: {{ responsive: true, plugins: {{ legend: {{ labels: {{ color: "
                 "'#c9d1d9' }} }} }},\n"
                 "                      scales: {{ x: {{ ticks: {{ color: '#8b949e' }}, grid: {{ color: '#21262d' }} "
                 "}},\n"
                 "                                 y: {{ ticks: {{ color: '#8b949e' }}, grid: {{ color: '#21262d' }}, "
                 "max: 100 }} }} }}\n"
                 "                  }});\n"
                 "                </script>\n"
                 "            </div>",
                 s.overall_percent, s.gap_count, json_string_array(chart.labels), json_number_array(d.data),
                 json_string_array(d.background_colors));
  // The chart's figures as text too, so the report is complete without the
  // chart library (offline, or when the browser refuses the script).
  out += "\n<table>\n  <thead><tr><th>Framework</th><th>Controls</th><th>Coverage</th></tr></thead>\n  <tbody>";
  // The percentage is printed as the summary gives it, not worked out from covered and total, so
  // the caller must keep the three in agreement.
  for (const FrameworkCoverage& f : s.frameworks)
    fmt::format_to(std::back_inserter(out), "<tr>{}>{}</td>{}>{}/{}</td>{}>{}%</td>\n            </tr>", kCell,
                   html_escape(f.framework), kCell, f.covered, f.total, kCell, f.percent);
  out += "</tbody>\n</table>";
}

}  // namespace

ReportBuilder ReportBuilder::add_event(ReportBuilder b, IncidentEvent event) {
  b.timeline.events.push_back(std::move(event));
  return b;
}

// A second call replaces the earlier summary; nothing is merged.
ReportBuilder ReportBuilder::set_compliance(ReportBuilder b, ComplianceSummary summary) {
  b.compliance = std::move(summary);
  return b;
}

QuiltarReport ReportBuilder::finish(ReportBuilder b, Clock::time_point now) {
  // Events of the same millisecond stay in the order they were added. Evidence is not sorted and
  // keeps the caller's order.
  support::stable_sort(b.timeline.events,
                       [](const IncidentEvent& x, const IncidentEvent& y) { return x.timestamp_ms < y.timestamp_ms; });
  return QuiltarReport{std::move(b.title),    std::move(b.incident_id), std::move(b.timeline),
                       std::move(b.evidence), support::rfc3339(support::instant_of(now), support::UtcMark::ZeroOffset), std::move(b.compliance)};
}

std::string ReportBuilder::build_html(ReportBuilder b, Clock::time_point now) {
  const QuiltarReport r = finish(std::move(b), now);
  const auto& events = r.timeline.events;
  // Relies on the sort in finish: the last event is never earlier than the first, so the unsigned
  // difference cannot wrap. It is cut to seconds after subtracting: events at 1900 and 4100 ms
  // give 2200 ms, shown as 2, though their rows read 1 and 4.
  const std::uint64_t duration_s = events.empty() ? 0 : (events.back().timestamp_ms - events.front().timestamp_ms) / 1000;
  const std::string title = html_escape(r.title);

  std::string out;
  // An estimate to save reallocations; the string still grows when the texts are longer.
  out.reserve(8192 + 600 * (events.size() + r.evidence.events.size()));
  fmt::format_to(std::back_inserter(out), kHead, title, kChartUrl, kChartIntegrity, title,
                 html_escape(r.incident_id), html_escape(r.generated_at), events.size(), r.evidence.events.size(),
                 duration_s);
  for (const IncidentEvent& e : events) timeline_row(out, e);
  out += "</tbody>\n</table>\n\n<h2>Evidence Records</h2>\n<table>\n"
         "  <thead><tr><th>Tag</th><th>Detail</th><th>Time (s)</th><th>Chain Hash</th></tr></thead>\n  <tbody>";
  for (const IncidentEvent& e : r.evidence.events) evidence_row(out, e);
  out += "</tbody>\n</table>\n\n";
  if (r.compliance) compliance_section(out, *r.compliance);
  out += "\n\n<footer>Generated by qorv-quiltar &mdash; Qorv Reporting Engine</footer>\n</body>\n</html>";
  return out;
}

}  // namespace qorv::incident
