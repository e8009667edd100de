#include "frontend/frontend.h"

#include <fmt/format.h>

#include "codegen/codegen.h"
#include "intent/validator.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "vm/exclusion.h"
#include "vm/exclusion_static.h"

namespace qorv::frontend {

namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

std::string hint(const sema::SemaError& e) {
  return std::visit(
      Overload{
          [](const sema::UndefinedName& k) {
            return fmt::format("Did you forget to declare '{}' with `set` or `keep`?", k.name);
          },
          [](const sema::TypeMismatch&) { return std::string("Check that your operand types are compatible"); },
          [](const sema::ImmutableAssign& k) {
            return fmt::format("Use `set` instead of `keep` if '{}' needs to change", k.name);
          },
          [](const sema::DuplicateDefinition& k) {
            return fmt::format("Remove or rename the duplicate definition of '{}'", k.name);
          },
          [](const sema::MissingReturn& k) {
            return fmt::format("Add a `return` statement at the end of function '{}'", k.function);
          },
          [](const sema::KineticOutsideDo&) {
            return std::string("Wrap state-changing actions in a `do ... end` block for safety");
          },
      },
      e.kind);
}

std::string hint(const intent::IntentError& e) {
  return std::visit(
      Overload{
          [](const intent::Violation&) { return std::string("Review your intent constraints"); },
          [](const intent::UnknownIntent&) {
            return std::string("Declare the intent with `intent Name { ... }` before referencing it");
          },
          [](const intent::UnknownKey&) {
            return std::string(
                "An intent takes max_targets, allowed_actions, prohibited_actions, requires_approval, "
                "time_limit, exclude_scope, risk_level and category");
          },
          [](const intent::PhysicsViolation& p) {
            return std::visit(
                Overload{
                    [](const intent::BlastRadius& k) {
                      return std::string(k.project
                                             ? "Reduce the loop collection size or raise max_blast_radius in qorv.toml"
                                             : "Reduce the loop collection size or raise max_targets in your intent");
                    },
                    [](const intent::Prohibited&) {
                      return std::string("Remove this action or update prohibited_actions in your intent");
                    },
                    [](const intent::NotAllowed&) {
                      return std::string("Add this action to allowed_actions in your intent declaration");
                    },
                    [](const intent::UndeclaredIntent&) {
                      return std::string("Declare the intent with `intent Name { ... }` at the top of the file");
                    },
                },
                p.kind);
          },
      },
      e.kind);
}

constexpr std::string_view kTaintHint =
    "Check or clean event data before a kinetic action uses it (taint_tracking is strict)";
constexpr std::string_view kExclusionHint =
    "Leave protected addresses out of the action, or change exclude_ranges in integrations/firewall.toml";

// Each target of a restricting action that the guard's own test finds in a
// protected range, labelled at its argument: literals, and what the source
// fixes through names, loops, functions and computing builtins.
void find_exclusions(const ast::Program& program, std::span<const vm::ExclusionRange> ranges,
                     std::vector<Finding>& out) {
  vm::for_each_static_argument(program, [&](const ast::DomainAction& a, const ast::Expr& arg,
                                            std::span<const vm::Value> values) {
    if (values.empty() || !vm::is_restricting_verb(a.verb)) return;
    if (auto hit = vm::find_excluded(values, ranges))
      out.push_back(Finding{Stage::Exclusions, true, vm::exclusion_message(a.verb, *hit), arg.span,
                            std::string(kExclusionHint)});
  });
}

void analysis_and_after(Output& out, const Rules& rules) {
  const ast::Program& program = *out.program;
  sema::AnalysisReport report = sema::SemanticAnalyzer{}.analyze(program);
  for (const auto& e : report.errors) out.findings.push_back(Finding{Stage::Analysis, true, e.message(), e.span, hint(e)});
  for (const auto& w : report.warnings)
    out.findings.push_back(Finding{Stage::Analysis, rules.strict_taint, w.message(), w.span,
                                   rules.strict_taint ? std::string(kTaintHint) : std::string()});

  if (auto r = intent::validate(program, intent::ProjectLimits{rules.max_blast_radius}); !r)
    for (const auto& e : r.error()) out.findings.push_back(Finding{Stage::Intents, true, e.message(), e.span, hint(e)});

  if (rules.project && rules.project->firewall) {
    const auto ranges = vm::read_exclusions(rules.project->firewall->exclude_ranges);
    if (!ranges.empty()) find_exclusions(program, ranges, out.findings);
  }

  if (rules.compile == Rules::Compile::Never || (rules.compile == Rules::Compile::WhenClean && refusal(out))) return;
  auto module = compile(program);
  if (!module) {
    out.findings.push_back(Finding{Stage::Compile, true, std::move(module.error().text), {}, {}});
    return;
  }
  out.module = std::move(*module);
}

bool refuses(const Finding& f) { return f.error && f.stage != Stage::Exclusions; }

}  // namespace

Rules project_rules(const std::optional<LoadedConfig>& config, const std::optional<Path>& root) {
  Rules r;
  if (config) {
    const SafetySettings s = config->safety();
    r.strict_taint = s.strict_taint;
    r.max_blast_radius = s.max_blast_radius;
    r.project = config->guard_config();
  }
  r.guard.builtins.protected_paths = guard_rail_paths(root);
  return r;
}

std::expected<ast::Program, Refusal> parse(std::string_view source) {
  // The parser reads the tokens as the lexer makes them: the whole token
  // list never exists.
  auto program = parser::parse_source(source);
  if (program) return std::move(*program);
  if (const auto* lex = std::get_if<lexer::LexError>(&program.error().error))
    return std::unexpected(Refusal{Stage::Lex, lex->message()});
  return std::unexpected(Refusal{Stage::Parse, program.error().message()});
}

std::expected<ir::IRModule, Refusal> compile(const ast::Program& program) {
  auto module = codegen::compile(program);
  if (!module) return std::unexpected(Refusal{Stage::Compile, module.error().message()});
  return std::move(*module);
}

Output run_stages(std::string_view source, std::string_view file_name, const Rules& rules) {
  Output out;
  out.file_name = std::string(file_name);
  auto program = parse(source);
  if (!program) {
    out.findings.push_back(Finding{program.error().stage, true, std::move(program.error().text), {}, {}});
    return out;
  }
  out.program = std::move(*program);
  analysis_and_after(out, rules);
  return out;
}

Output run_stages(ast::Program program, std::string_view file_name, const Rules& rules) {
  Output out;
  out.file_name = std::string(file_name);
  out.program = std::move(program);
  analysis_and_after(out, rules);
  return out;
}

std::optional<Refusal> refusal(const Output& out, std::string_view separator) {
  std::optional<Refusal> r;
  for (const auto& f : out.findings) {
    if (!refuses(f)) continue;
    if (!r) {
      r = Refusal{f.stage, f.message};
    } else if (f.stage == r->stage) {
      r->text += separator;
      r->text += f.message;
    }
  }
  return r;
}

std::string report(const Refusal& r) {
  switch (r.stage) {
    case Stage::Lex: return fmt::format("lex error: {}", r.text);
    case Stage::Parse: return fmt::format("parse error: {}", r.text);
    case Stage::Analysis: return fmt::format("semantic errors:\n{}", r.text);
    case Stage::Intents: return fmt::format("intent errors:\n{}", r.text);
    case Stage::Exclusions: return r.text;
    case Stage::Compile: return fmt::format("codegen error: {}", r.text);
  }
  return r.text;
}

vm::Guard make_guard(const Rules& rules) {
  return rules.project ? vm::Guard::with_config(*rules.project, rules.guard) : vm::Guard(rules.guard);
}

}  // namespace qorv::frontend
