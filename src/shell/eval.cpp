#include "shell/eval.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "codegen/codegen.h"
#include "intent/validator.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "support/terminal_safe.h"

namespace qorv::shell {

std::string_view label(ExecErrorKind kind) {
  switch (kind) {
    case ExecErrorKind::Lex: return "lex error";
    case ExecErrorKind::Parse: return "parse error";
    case ExecErrorKind::Type: return "type error";
    case ExecErrorKind::Intent: return "intent error";
    case ExecErrorKind::Codegen: return "codegen error";
    case ExecErrorKind::Runtime: return "runtime error";
  }
  return "error";
}

namespace {

constexpr std::string_view kJoin = "\n        ";

std::unexpected<ExecError> failure(ExecErrorKind kind, std::string message) {
  return std::unexpected(ExecError{kind, std::move(message), 0});
}

template <class E>
void join_into(std::string& out, const std::vector<E>& items) {
  for (const auto& e : items) {
    if (!out.empty()) out += kJoin;
    out += e.message();
  }
}

struct Compiled {
  ast::Program program;
  ir::IRModule module;
};

// Every stage before the guard. Warnings go to `warn` when it is given.
std::expected<Compiled, ExecError> front(std::string_view source, const RunRules& rules,
                                         const std::function<void(std::string_view)>& warn) {
  auto tokens = lexer::lex(source);
  if (!tokens) return failure(ExecErrorKind::Lex, tokens.error().message());
  auto program = parser::parse(std::move(*tokens));
  if (!program) return failure(ExecErrorKind::Parse, program.error().message());
  auto report = sema::SemanticAnalyzer{}.analyze(*program);
  if (!report.errors.empty() || (rules.strict_taint && !report.warnings.empty())) {
    std::string text;
    join_into(text, report.errors);
    if (rules.strict_taint) join_into(text, report.warnings);
    return failure(ExecErrorKind::Type, std::move(text));
  }
  if (warn)
    for (const auto& w : report.warnings) warn(w.message());
  if (auto r = intent::validate(*program, intent::ProjectLimits{rules.max_blast_radius}); !r) {
    std::string text;
    join_into(text, r.error());
    return failure(ExecErrorKind::Intent, std::move(text));
  }
  auto module = codegen::compile(*program);
  if (!module) return failure(ExecErrorKind::Codegen, module.error().message());
  return Compiled{std::move(*program), std::move(*module)};
}

// Each module's action count so far, by the name the output lists it under.
std::map<std::string, std::size_t> action_counts(const vm::Guard& guard) {
  std::map<std::string, std::size_t> counts;
  for (const auto& [code, list] : guard.adapters().actions()) counts[std::string(vm::module_name(code))] += list.size();
  return counts;
}

}  // namespace

std::expected<void, ExecError> check_source(std::string_view source, const RunRules& rules) {
  auto compiled = front(source, rules, {});
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  return {};
}

std::expected<RunOutput, ExecError> exec_source(std::string_view source, const RunRules& rules, const Style& style,
                                                const Io& io) {
  const std::string warning = style.paint("warning:", Ink::Yellow, true);
  auto compiled = front(source, rules, [&](std::string_view w) { io.out(fmt::format("  {} {}\n", warning, w)); });
  if (!compiled) return std::unexpected(std::move(compiled.error()));

  // Where each check starts, in module order (one function per check block).
  std::vector<std::uint32_t> starts;
  for (const auto& item : compiled->program.items)
    if (const auto* check = std::get_if<ast::CheckBlock>(&item)) starts.push_back(check->span.start);

  vm::GuardOptions options;
  options.out = [&io](std::string_view line) {
    std::string text(line);
    text += '\n';
    io.out(text);
  };
  options.interrupt = rules.interrupt;
  options.builtins.protected_paths = rules.protected_paths;
  vm::Guard guard = vm::Guard::with_config(rules.guard, std::move(options));

  RunOutput run;
  std::expected<void, vm::VmError> result;
  const auto body = [&] {
    const ir::IRModule& module = compiled->module;
    guard.begin_module(module);
    for (std::size_t i = 0; i < module.functions.size(); ++i) {
      auto more = guard.run_function(i);
      if (!more) {
        result = std::unexpected(std::move(more.error()));
        return;
      }
      run.parts.push_back(RunOutput::Part{i < starts.size() ? starts[i] : 0, guard.evidence().size(),
                                          action_counts(guard)});
      if (!*more) break;
      if (rules.yield) rules.yield();
    }
  };
  if (rules.around_run)
    rules.around_run(body);
  else
    body();
  if (!result) {
    const vm::VmError& e = result.error();
    ExecError error{ExecErrorKind::Runtime, e.message(), 0};
    if (e.kind == vm::VmError::Kind::Interrupted) error.signal = static_cast<int>(e.depth);
    return std::unexpected(std::move(error));
  }
  // A signal that came after the last instruction still stops the evaluation.
  if (rules.interrupt)
    if (const int sig = rules.interrupt->load(); sig != 0)
      return std::unexpected(ExecError{ExecErrorKind::Runtime, vm::VmError::interrupted(sig).message(), sig});
  run.output = guard.take_output();
  return run;
}

void print_exec_error(const ExecError& error, const Style& style, const Io& io) {
  io.err(fmt::format("  {} {}: {}\n", style.paint("\u2717", Ink::Red), style.paint(label(error.kind), Ink::Red, true),
                     error.message));
}

std::string color_tag(std::string_view tag, const Style& style) {
  std::string safe;
  support::append_terminal_safe(safe, tag);
  if (tag == "alert") return style.paint(safe, Ink::Red, true);
  if (tag == "audit") return style.paint(safe, Ink::Yellow);
  if (tag == "notify" || tag == "veltrix_anchor") return style.paint(safe, Ink::Magenta);
  if (tag == "domain_call") return style.paint(safe, Ink::Cyan);
  if (tag == "evidence_record") return style.paint(safe, Ink::Green);
  return style.paint(safe, Ink::White, false, true);
}

std::string evidence_line(std::string_view tag, std::string_view detail, const Style& style) {
  std::string safe;
  support::append_terminal_safe(safe, detail);
  return fmt::format("  {} {}\n", color_tag(tag, style), style.dim(safe));
}

std::string action_line(std::string_view module, std::string_view action, const Style& style) {
  std::string text = fmt::format("  {} [", style.paint("\u2192 action", Ink::Cyan));
  support::append_terminal_safe(text, module);
  text += "] ";
  support::append_terminal_safe(text, action);
  text += '\n';
  return text;
}

NewItem last_entry(const ReplState& state, bool statement) {
  std::size_t defs = 0;
  for (std::size_t i = 0; i < state.definitions.size(); ++i) defs += state.definitions[i].size() + (i ? 2 : 0);
  NewItem item;
  item.statement = statement;
  if (!state.statements.empty()) item.repl_start = static_cast<std::uint32_t>(defs == 0 ? 0 : defs + 2);
  if (statement) {
    item.item_begin = item.repl_start.value_or(0);
    item.item_end = UINT32_MAX;
  } else {
    item.item_begin = static_cast<std::uint32_t>(state.definitions.empty() ? 0 : defs - state.definitions.back().size());
    item.item_end = item.repl_start ? *item.repl_start : UINT32_MAX;
  }
  return item;
}

void show_new_output(const RunOutput& run, const NewItem& item, ReplState& state, const Style& style,
                     const Io& io) {
  const auto& evidence = run.output.evidence;
  const auto& actions = run.output.actions;
  // Shown actions of each module as [from, to) ranges into its list.
  std::map<std::string, std::vector<std::pair<std::size_t, std::size_t>>> shown;
  std::string text;
  const RunOutput::Part* repl = nullptr;
  const RunOutput::Part* before_repl = nullptr;
  for (std::size_t i = 0; i < run.parts.size(); ++i) {
    const RunOutput::Part& part = run.parts[i];
    const RunOutput::Part* prev = i == 0 ? nullptr : &run.parts[i - 1];
    const bool is_repl = item.repl_start && part.source_start >= *item.repl_start;  // the last block
    if (is_repl) {
      repl = &part;
      before_repl = prev;
    }
    if (part.source_start < item.item_begin || part.source_start >= item.item_end) continue;
    std::size_t from = prev ? prev->evidence_end : 0;
    // Of the statements' block, only what goes beyond what was shown of it.
    if (item.statement && is_repl) from += state.shown_evidence;
    for (std::size_t e = from; e < part.evidence_end && e < evidence.size(); ++e) {
      text += evidence_line(evidence[e].tag, evidence[e].detail, style);
      state.evidence_log.push_back(EvidenceLine{evidence[e].tag, evidence[e].detail});
    }
    for (const auto& [module, end] : part.actions_end) {
      std::size_t begin = 0;
      if (prev)
        if (auto it = prev->actions_end.find(module); it != prev->actions_end.end()) begin = it->second;
      if (item.statement && is_repl)
        if (auto it = state.shown_actions.find(module); it != state.shown_actions.end()) begin += it->second;
      if (begin < end) shown[module].emplace_back(begin, end);
    }
  }
  for (const auto& [module, ranges] : shown) {
    auto it = actions.find(module);
    if (it == actions.end()) continue;
    for (const auto& [from, to] : ranges)
      for (std::size_t a = from; a < to && a < it->second.size(); ++a) text += action_line(module, it->second[a], style);
  }
  if (!text.empty()) io.out(text);

  // The statements' block counts become this run's.
  const std::size_t repl_begin = before_repl ? before_repl->evidence_end : 0;
  state.shown_evidence = repl ? repl->evidence_end - repl_begin : 0;
  if (repl)
    for (const auto& [module, end] : repl->actions_end) {
      std::size_t begin = 0;
      if (before_repl)
        if (auto it = before_repl->actions_end.find(module); it != before_repl->actions_end.end()) begin = it->second;
      if (end > begin) state.shown_actions[module] = end - begin;  // absent modules keep theirs
    }
}

}  // namespace qorv::shell
