// `guard`: checks a playbook without running it and reports every finding.
#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/diagnostics.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "frontend/frontend.h"
#include "support/json.h"
#include "support/utf8.h"

namespace qorv::cli {

namespace {

// The JSON form's one object: the status, and the violations' texts.
void json_report(const std::vector<std::string>& violations) {
  support::JsonArray list;
  for (const auto& v : violations) list.emplace_back(support::lossy_utf8(v));
  support::JsonObject report;
  report.emplace("status", violations.empty() ? "ok" : "fail");
  report.emplace("violations", std::move(list));
  out("{}\n", support::json_text(support::JsonValue(std::move(report))));
}

// A failure before any finding: in the JSON form it is the one violation
// of a "fail" object, so a reader of standard output never takes an empty
// line for a pass.
Result<> refuse(bool json, Report report) {
  if (json) json_report({report.message});
  return std::unexpected(std::move(report));
}

// Where a top-level item starts in the source.
std::size_t item_start(const ast::TopLevelItem& item) {
  return std::visit(
      [](const auto& i) -> std::size_t {
        if constexpr (requires { i.span; })
          return i.span.start;
        else
          return 0;
      },
      item);
}

// The stages over the file's text, its pages let go behind the items read.
// A file that changed while it was read is copied whole and judged again
// from the copy, so a verdict is never about a text that was half one
// version and half another.
Result<frontend::Output> read_stages(const Path& file, support::PlaybookText& text, std::string_view name,
                                     frontend::Rules& rules) {
  rules.on_item = [&text](const ast::TopLevelItem& item) { text.release_before(item_start(item)); };
  frontend::Output front = frontend::run_stages(text.view(), name, rules);
  rules.on_item = nullptr;
  if (text.unchanged()) return front;
  if (auto r = copy_source_text(file, text); !r) return std::unexpected(std::move(r.error()));
  return frontend::run_stages(text.view(), name, rules);
}

}  // namespace

Result<> cmd_guard(const Context& ctx, const GuardCmd& cmd) {
  const Palette& c = ctx.colors;
  if (auto r = require_qor_extension(cmd.file); !r) return refuse(cmd.json, std::move(r.error()));
  const std::string name = path_text(cmd.file);
  if (!cmd.json) out("{} guard check on {}\n", c.paint("Running", Tint::Cyan, true), c.bold(name));

  auto text = read_source_text(cmd.file);
  if (!text) return refuse(cmd.json, std::move(text.error()));
  auto rules = reading_rules(ctx);
  if (!rules) return refuse(cmd.json, std::move(rules.error()));
  auto front = read_stages(cmd.file, *text, name, *rules);
  if (!front) return refuse(cmd.json, std::move(front.error()));
  const std::string_view source = text->view();
  release_at_exit(front->read_trees, source.size());
  if (!front->parsed) return refuse(cmd.json, Report::msg(frontend::report(*frontend::refusal(*front))));

  // Every error is a violation: what `run` refuses before running and what
  // its guard refuses at the action. Taint outside strict mode only warns.
  std::vector<const frontend::Finding*> violations, warnings;
  for (const auto& f : front->findings) (f.error ? violations : warnings).push_back(&f);

  if (cmd.json) {
    std::vector<std::string> texts;
    texts.reserve(violations.size());
    for (const auto* f : violations) texts.push_back(f->message);
    json_report(texts);
    // A gate that reads the JSON must also see the failure in the status.
    if (violations.empty()) return {};
    return fail(::fmt::format("{} guard violation(s) found", violations.size()));
  }

  // Each finding is labelled at its node; one without a place at the start.
  for (const auto* f : violations) {
    const ast::Span& at = f->span;
    const bool placed = at.line != 0 && at.end <= source.size() && at.start <= at.end;
    const SourceSpan span = placed ? SourceSpan{at.start, at.end - at.start} : SourceSpan{};
    err("{}\n", render_diag(QorvDiag{f->message, name, source, span, f->help, placed ? at.line : 0}, c));
  }

  if (!warnings.empty()) {
    out("\n{} {} warning(s):\n", c.paint("Warnings", Tint::Yellow, true), warnings.size());
    for (const auto* w : warnings) out("  {} {}\n", c.paint("\u26a0", Tint::Yellow), w->message);
  }
  if (!violations.empty()) {
    out("\n{} {} violation(s) found\n", c.paint("\u274c", Tint::Red), violations.size());
    return fail(::fmt::format("{} guard violation(s) found", violations.size()));
  }
  const std::string tick = c.paint("\u2713", Tint::Green);
  out("\n{} Playbook is safe\n", c.paint("\u2705", Tint::Green));
  out("  {} No kinetic safety violations\n", tick);
  out("  {} No type errors\n", tick);
  out("  {} No intent violations\n", tick);
  if (!warnings.empty()) out("  {} {} taint warning(s)\n", c.paint("\u26a0", Tint::Yellow), warnings.size());
  return {};
}

}  // namespace qorv::cli
