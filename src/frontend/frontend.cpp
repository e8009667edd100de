#include "frontend/frontend.h"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_map>

#include "codegen/codegen.h"
#include "intent/targets.h"
#include "intent/validator.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "vm/exclusion.h"
#include "vm/builtin_policy.h"
#include "vm/exclusion_static.h"
#include "vm/file_rails.h"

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

// What a reading of the source knows of each action argument (vm/exclusion_static.h).
struct KnownArgument {
  const ast::DomainAction* action;
  std::vector<vm::Value> values;
  bool exact;
};
using KnownArguments = std::unordered_map<const ast::Expr*, KnownArgument>;

KnownArguments known_arguments(vm::StaticReading& reading) {
  KnownArguments known;
  for (auto& a : reading.arguments)
    if (!a.values.empty()) known.emplace(a.arg, KnownArgument{a.action, std::move(a.values), a.exact});
  return known;
}

// An argument's targets where the reading knows its value exactly: of its
// alternatives, the one with the most targets.
intent::KnownTargetsFn known_targets(const KnownArguments& known) {
  return [&known](const ast::Expr& arg, const intent::TargetWordFn& on_word) {
    auto it = known.find(&arg);
    if (it == known.end() || !it->second.exact) return false;
    std::vector<std::pair<std::string, std::uint64_t>> most, words;
    std::uint64_t most_count = 0;
    for (const auto& v : it->second.values) {
      words.clear();
      std::uint64_t n = 0;
      vm::for_each_value_target(std::span<const vm::Value>(&v, 1), [&](std::string_view w, std::uint64_t c) {
        words.emplace_back(w, c);
        n = intent::add_targets(n, c);
      });
      if (n >= most_count) {
        most_count = n;
        most.swap(words);
      }
    }
    for (const auto& [w, c] : most) on_word(w, c);
    return true;
  };
}

// Each target of a restricting action that the guard's own test finds in a
// protected range, labelled at its argument: literals, and what the source
// fixes through names, loops, functions and computing builtins.
void find_exclusions(const KnownArguments& known, std::span<const vm::ExclusionRange> ranges,
                     std::vector<Finding>& out) {
  std::vector<std::pair<const ast::Expr*, const KnownArgument*>> in_order;
  for (const auto& [arg, k] : known)
    if (vm::is_restricting_verb(k.action->verb)) in_order.emplace_back(arg, &k);
  std::sort(in_order.begin(), in_order.end(),
            [](const auto& a, const auto& b) { return a.first->span.start < b.first->span.start; });
  for (const auto& [arg, k] : in_order)
    if (auto hit = vm::find_excluded(k->values, ranges))
      out.push_back(Finding{Stage::Exclusions, true, vm::exclusion_message(k->action->verb, *hit), arg->span,
                            std::string(kExclusionHint)});
}

constexpr std::string_view kGuardRailHint =
    "The project's settings and evidence cache are the user's to change: write elsewhere";

// Each change of a guard-rail file the reading of the source finds (a file
// builtin or the fs module with a path it knows), labelled at the path.
void find_guard_rail_changes(const vm::StaticReading& reading, const KnownArguments& known,
                             std::span<const Path> protected_paths, std::vector<Finding>& out) {
  if (protected_paths.empty()) return;
  const vm::ProtectedPaths paths(protected_paths);
  const vm::FileRails rails(protected_paths);
  auto add = [&](std::string refusal, const ast::Expr& at) {
    out.push_back(Finding{Stage::Exclusions, true, std::move(refusal), at.span, std::string(kGuardRailHint)});
  };
  for (const auto& fc : reading.file_calls)
    for (std::size_t i = 0; i < fc.args.size() && i < fc.call->args.size(); ++i) {
      std::vector<vm::Value> probe(fc.args.size());
      for (std::size_t j = 0; j < fc.args.size(); ++j)
        if (j != i && !fc.args[j].empty()) probe[j] = fc.args[j].front();
      for (const auto& v : fc.args[i]) {
        probe[i] = v;
        if (auto refusal = vm::named_change_refusal(fc.builtin, i, probe, paths, rails)) {
          add(std::move(*refusal), fc.call->args[i]);
          break;
        }
      }
    }
  for (const auto& [arg, k] : known) {
    if (ast::display(k.action->module) != "fs" || k.action->positional_args.empty() ||
        arg != &k.action->positional_args.front())
      continue;
    for (const auto& v : k.values)
      if (const auto* path = v.text())
        if (auto refusal = vm::named_fs_action_refusal(k.action->verb, *path, paths, rails)) {
          add(std::move(*refusal), *arg);
          break;
        }
  }
}

void analysis_and_after(Output& out, const Rules& rules) {
  const ast::Program& program = *out.program;
  sema::AnalysisReport report = sema::SemanticAnalyzer{}.analyze(program);
  for (const auto& e : report.errors) out.findings.push_back(Finding{Stage::Analysis, true, e.message(), e.span, hint(e)});
  for (const auto& w : report.warnings)
    out.findings.push_back(Finding{Stage::Analysis, rules.strict_taint, w.message(), w.span,
                                   rules.strict_taint ? std::string(kTaintHint) : std::string()});

  // One reading of the source serves the count of targets, the exclusions
  // and the guard-rail files.
  vm::StaticReading reading = vm::read_statically(program);
  const KnownArguments known = known_arguments(reading);
  if (auto r = intent::validate(program, intent::ProjectLimits{rules.max_blast_radius, known_targets(known)}); !r)
    for (const auto& e : r.error()) out.findings.push_back(Finding{Stage::Intents, true, e.message(), e.span, hint(e)});

  if (rules.project && rules.project->firewall) {
    const auto ranges = vm::read_exclusions(rules.project->firewall->exclude_ranges);
    if (!ranges.empty()) find_exclusions(known, ranges, out.findings);
  }
  find_guard_rail_changes(reading, known, rules.guard.builtins.protected_paths, out.findings);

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
