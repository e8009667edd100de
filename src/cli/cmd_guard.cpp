// `guard`: checks a playbook without running it and reports every finding.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "cli/commands.h"
#include "cli/diagnostics.h"
#include "cli/guard_scan.h"
#include "cli/pipeline.h"
#include "cli/project.h"
#include "cli/term.h"
#include "intent/validator.h"
#include "sema/checker.h"

namespace qorv::cli {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

struct Finding {
  std::string needle;
  std::string help;
};

Finding finding_of(const sema::SemaError& e) {
  return std::visit(
      Overload{
          [](const sema::UndefinedName& k) {
            return Finding{k.name, fmt::format("Did you forget to declare '{}' with `set` or `keep`?", k.name)};
          },
          [](const sema::TypeMismatch&) { return Finding{"", "Check that your operand types are compatible"}; },
          [](const sema::ImmutableAssign& k) {
            return Finding{k.name, fmt::format("Use `set` instead of `keep` if '{}' needs to change", k.name)};
          },
          [](const sema::DuplicateDefinition& k) {
            return Finding{k.name, fmt::format("Remove or rename the duplicate definition of '{}'", k.name)};
          },
          [](const sema::MissingReturn& k) {
            return Finding{k.function,
                           fmt::format("Add a `return` statement at the end of function '{}'", k.function)};
          },
          [](const sema::KineticOutsideDo& k) {
            return Finding{k.action, "Wrap state-changing actions in a `do ... end` block for safety"};
          },
      },
      e.kind);
}

Finding finding_of(const intent::IntentError& e) {
  return std::visit(
      Overload{
          [](const intent::Violation& k) { return Finding{k.operation, "Review your intent constraints"}; },
          [](const intent::UnknownIntent& k) {
            return Finding{k.intent, "Declare the intent with `intent Name { ... }` before referencing it"};
          },
          [](const intent::UnknownKey& k) {
            return Finding{k.key,
                           "An intent takes max_targets, allowed_actions, prohibited_actions, requires_approval, "
                           "time_limit, exclude_scope, risk_level and category"};
          },
          [](const intent::PhysicsViolation& p) {
            return std::visit(
                Overload{
                    [](const intent::BlastRadius& k) {
                      if (k.project)
                        return Finding{"each", "Reduce the loop collection size or raise max_blast_radius in qorv.toml"};
                      return Finding{"each", "Reduce the loop collection size or raise max_targets in your intent"};
                    },
                    [](const intent::Prohibited& k) {
                      return Finding{k.action, "Remove this action or update prohibited_actions in your intent"};
                    },
                    [](const intent::NotAllowed& k) {
                      return Finding{k.action, "Add this action to allowed_actions in your intent declaration"};
                    },
                    [](const intent::UndeclaredIntent& k) {
                      return Finding{k.intent,
                                     "Declare the intent with `intent Name { ... }` at the top of the file"};
                    },
                },
                p.kind);
          },
      },
      e.kind);
}

}  // namespace

Result<> cmd_guard(const Context& ctx, const GuardCmd& cmd) {
  const Palette& c = ctx.colors;
  if (auto r = require_qor_extension(cmd.file); !r) return r;
  const std::string name = path_text(cmd.file);
  if (!cmd.json) out("{} guard check on {}\n", c.paint("Running", Tint::Cyan, true), c.bold(name));

  auto source = read_source(cmd.file);
  if (!source) return std::unexpected(source.error());
  // The project's safety settings hold here as in `run`; they are read once
  // the playbook is known to parse.
  SafetySettings safety;
  auto scan = guard_scan(*source, [&]() -> Result<std::uint64_t> {
    if (auto root = ctx.project_root ? ctx.project_root : find_project_root()) {
      auto loaded = load_safety(*root);
      if (!loaded) return fail(fmt::format("could not load config: {}", loaded.error()));
      safety = *loaded;
    }
    return safety.max_blast_radius;
  });
  if (!scan) return std::unexpected(scan.error());
  sema::AnalysisReport& report = scan->report;
  const auto& intent_errors = scan->intent_errors;
  // Under strict taint tracking a taint finding is a violation, as `run` refuses it.
  std::vector<sema::SemaWarning> tainted;
  if (safety.strict_taint) tainted = std::move(report.warnings), report.warnings.clear();
  const std::size_t violations = report.errors.size() + tainted.size() + intent_errors.size();

  if (cmd.json) {
    if (violations == 0) {
      out("{{\"status\":\"ok\",\"violations\":[]}}\n");
      return {};
    }
    nlohmann::json list = nlohmann::json::array();
    for (const auto& e : report.errors) list.push_back(e.message());
    for (const auto& w : tainted) list.push_back(w.message());
    for (const auto& e : intent_errors) list.push_back(e.message());
    std::string array;
    try {
      array = list.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception&) {
    }
    out("{{\"status\":\"fail\",\"violations\":{}}}\n", array);
    // A gate that reads the JSON must also see the failure in the status.
    return fail(fmt::format("{} guard violation(s) found", violations));
  }

  // A finding is labelled at the node it is about; one that carries no
  // place falls back to the first occurrence of its needle.
  auto show = [&](const std::string& msg, const Finding& f, const ast::Span& at) {
    const bool placed = at.line != 0 && at.end <= source->size() && at.start <= at.end;
    const SourceSpan span = placed ? SourceSpan{at.start, at.end - at.start} : find_span(*source, f.needle);
    QorvDiag d{msg, name, *source, span, f.help};
    err("{}\n", render_diag(d, c));
  };
  for (const auto& e : report.errors) show(e.message(), finding_of(e), e.span);
  for (const auto& w : tainted)
    show(w.message(), Finding{w.value, "Check or clean event data before a kinetic action uses it (taint_tracking is strict)"}, w.span);
  for (const auto& e : intent_errors) show(e.message(), finding_of(e), e.span);

  const std::size_t warnings = report.warnings.size();
  if (warnings > 0) {
    out("\n{} {} warning(s):\n", c.paint("Warnings", Tint::Yellow, true), warnings);
    for (const auto& w : report.warnings) out("  {} {}\n", c.paint("\u26a0", Tint::Yellow), w.message());
  }
  if (violations > 0) {
    out("\n{} {} violation(s) found\n", c.paint("\u274c", Tint::Red), violations);
    return fail(fmt::format("{} guard violation(s) found", violations));
  }
  const std::string tick = c.paint("\u2713", Tint::Green);
  out("\n{} Playbook is safe\n", c.paint("\u2705", Tint::Green));
  out("  {} No kinetic safety violations\n", tick);
  out("  {} No type errors\n", tick);
  out("  {} No intent violations\n", tick);
  if (warnings > 0) out("  {} {} taint warning(s)\n", c.paint("\u26a0", Tint::Yellow), warnings);
  return {};
}

}  // namespace qorv::cli
