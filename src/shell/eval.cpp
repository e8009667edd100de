#include "shell/eval.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <utility>

#include <fmt/format.h>

#include "run/run.h"
#include "sema/names.h"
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

ExecErrorKind kind_of(frontend::Stage stage) {
  switch (stage) {
    case frontend::Stage::Lex: return ExecErrorKind::Lex;
    case frontend::Stage::Parse: return ExecErrorKind::Parse;
    case frontend::Stage::Analysis: return ExecErrorKind::Type;
    case frontend::Stage::Intents: return ExecErrorKind::Intent;
    case frontend::Stage::Exclusions: return ExecErrorKind::Runtime;  // the guard's own refusal, found early
    case frontend::Stage::Compile: break;
  }
  return ExecErrorKind::Codegen;
}

std::unexpected<ExecError> refused(const frontend::Refusal& r) {
  return std::unexpected(ExecError{kind_of(r.stage), r.text, 0, std::nullopt});
}

// The stages before the guard; the warnings from `from` on go to `warn`.
std::expected<frontend::Output, ExecError> front(std::string_view source, const RunRules& rules,
                                                 frontend::Rules::Compile compile, std::size_t from,
                                                 const std::function<void(std::string_view)>& warn) {
  frontend::Rules r = rules.front;
  r.compile = compile;
  // A value typed at the prompt is shown, not dropped.
  r.shown_check = kReplBlock;
  frontend::Output out = frontend::run_stages(source, "<shell>", r);
  if (auto refusal = frontend::refusal(out, kJoin)) return refused(*refusal);
  if (warn)
    for (const auto& f : out.findings)
      if (!f.error && f.span.start >= from) warn(f.message);
  return out;
}

// Runs function `index` of the module under a guard of the rules, the
// variables first set to the kept values; the module's globals afterwards.
struct Ran {
  vm::VmOutput output;
  std::vector<std::pair<std::string, vm::Value>> globals;
};

std::expected<Ran, ExecError> run(const ir::IRModule& module, std::optional<std::size_t> index,
                                  const std::map<std::string, vm::Value, std::less<>>& kept, const RunRules& rules,
                                  const Io& io) {
  frontend::Rules r = rules.front;
  r.guard.out = [&io](std::string_view line) {
    std::string text(line);
    text += '\n';
    io.out(text);
  };
  // Journaled as `run` is, each input's chain going on from the last; the
  // directory's recorder taken before the first act, or nothing runs.
  if (rules.record) {
    if (auto refused = rules.record->claim()) return std::unexpected(ExecError{ExecErrorKind::Runtime, *refused, 0, {}});
    r.guard.chain_from = rules.record->links();
    r.guard.chain_head = rules.record->head();
  }
  run::Run session(run::Road{std::move(r), rules.record, rules.yield});
  std::vector<std::pair<std::string, vm::Value>> globals;
  const auto body = [&] {
    session.begin(module);
    vm::Guard& guard = session.guard();
    // The kept values reach their globals through the stack: values are
    // never turned back into source.
    ir::IRFunction restore("__restore");
    for (std::size_t g = 0; g < module.globals.size(); ++g) {
      auto it = kept.find(module.globals[g]);
      if (it == kept.end()) continue;
      if (auto pushed = guard.stack_push(it->second); !pushed) {
        session.fail(std::move(pushed.error()));
        return;
      }
      restore.code.push_back(ir::Instr::with_index(ir::Opcode::StoreGlobal, static_cast<std::uint16_t>(g)));
    }
    std::reverse(restore.code.begin(), restore.code.end());
    restore.code.push_back(ir::Instr::simple(ir::Opcode::Return));
    if (!session.step(restore) && !guard.halted()) return;
    const std::size_t first = index ? *index : 0;
    const std::size_t last = index ? *index + 1 : module.functions.size();
    for (std::size_t i = first; i < last; ++i) {
      if (!session.step(i)) break;
      if (rules.yield) rules.yield();
    }
    for (std::size_t g = 0; g < module.globals.size() && g < guard.globals().size(); ++g)
      globals.emplace_back(module.globals[g], guard.globals()[g]);
  };
  if (rules.around_run)
    rules.around_run(body);
  else
    body();
  run::Result ran = session.finish();
  if (!ran.ok()) {
    // What was done before the error happened: its record is kept. A
    // signal that came after the last instruction still stops the evaluation.
    ExecError error{ExecErrorKind::Runtime, ran.error_text(), ran.signal, std::nullopt};
    error.done = std::move(ran.output);
    return std::unexpected(std::move(error));
  }
  return Ran{std::move(ran.output), std::move(globals)};
}

// A statement's `set` keeps its variable for later inputs: at the top of
// the block it assigns the kept global instead of a local.
std::vector<ast::Statement> kept_assignments(std::vector<ast::Statement> body) {
  for (auto& stmt : body)
    if (auto* set = std::get_if<ast::SetVar>(&stmt.kind))
      stmt.kind = ast::ChangeVar{std::move(set->name), std::move(set->value), set->span};
  return body;
}

// A value alone at the prompt is printed: the statement a user types to
// see what an expression gives.
std::vector<ast::Statement> shown_values(std::vector<ast::Statement> body) {
  for (auto& stmt : body)
    if (auto* e = std::get_if<ast::ExprStmt>(&stmt.kind); e && sema::only_a_value(e->expr)) {
      const ast::Span at = e->expr.span;
      std::vector<ast::Expr> args;
      args.push_back(std::move(e->expr));
      e->expr = ast::Expr::call("print", std::move(args), at);
    }
  return body;
}

ast::Statement keep_decl(std::string name) {
  ast::Statement s{ast::KeepConst{std::move(name), std::nullopt, ast::Expr::string("", {}), {}}, {}};
  return s;
}

}  // namespace

std::expected<void, ExecError> check_source(std::string_view source, const RunRules& rules) {
  auto out = front(source, rules, frontend::Rules::Compile::WhenClean, 0, {});
  if (!out) return std::unexpected(std::move(out.error()));
  return {};
}

std::expected<vm::VmOutput, ExecError> exec_source(std::string_view source, const RunRules& rules, const Style& style,
                                                   const Io& io) {
  const std::string warning = style.paint("warning:", Ink::Yellow, true);
  auto out = front(source, rules, frontend::Rules::Compile::WhenClean, 0,
                   [&](std::string_view w) { io.out(fmt::format("  {} {}\n", warning, w)); });
  if (!out) return std::unexpected(std::move(out.error()));
  auto ran = run(*out->module, std::nullopt, {}, rules, io);
  if (!ran) return std::unexpected(std::move(ran.error()));
  return std::move(ran->output);
}

std::expected<vm::VmOutput, ExecError> exec_entry(ReplState& state, bool statement, const RunRules& rules,
                                                  const Style& style, const Io& io) {
  const std::string source = state.build_source();
  const std::size_t start = state.entry_start(statement);
  const std::string warning = style.paint("warning:", Ink::Yellow, true);
  // The whole stored program is checked, so later input meets the names and
  // intents declared before; only the new entry's warnings are shown.
  auto out = front(source, rules, frontend::Rules::Compile::Never, start,
                   [&](std::string_view w) { io.out(fmt::format("  {} {}\n", warning, w)); });
  if (!out) return std::unexpected(std::move(out.error()));

  // What runs: the definitions, the block declaring the kept variables
  // (never run), and the new entry alone.
  ast::Program program;
  ast::CheckBlock carry{kCarryBlock, std::nullopt, {}, {}};
  std::optional<ast::CheckBlock> entry;
  for (auto& item : out->program->items) {
    auto* check = std::get_if<ast::CheckBlock>(&item);
    if (!check) {
      program.items.push_back(std::move(item));
      continue;
    }
    if (entry) continue;
    if (statement && check->name == kReplBlock) {
      std::vector<ast::Statement> body;
      for (auto& stmt : check->body)
        if (stmt.span.start >= start) body.push_back(std::move(stmt));
      for (const auto& stmt : body)
        if (const auto* set = std::get_if<ast::SetVar>(&stmt.kind)) carry.body.push_back(keep_decl(set->name));
      check->body = shown_values(kept_assignments(std::move(body)));
      entry = std::move(*check);
    } else if (!statement && check->span.start >= start) {
      entry = std::move(*check);
    }
  }
  if (!entry) return {};
  for (const auto& [name, value] : state.variables) carry.body.push_back(keep_decl(name));
  program.items.emplace_back(std::move(carry));
  program.items.emplace_back(std::move(*entry));
  auto module = frontend::compile(program);
  if (!module) return refused(module.error());

  auto ran = run(*module, module->functions.size() - 1, state.variables, rules, io);
  if (!ran) return std::unexpected(std::move(ran.error()));
  for (auto& [name, value] : ran->globals) state.variables.insert_or_assign(std::move(name), std::move(value));
  return std::move(ran->output);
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

void show_output(const vm::VmOutput& output, ReplState& state, const Style& style, const Io& io) {
  std::string text;
  for (const auto& e : output.evidence) {
    text += evidence_line(e.tag, e.detail, style);
    state.evidence_log.push_back(EvidenceLine{std::string(e.tag), std::string(e.detail)});
  }
  // The action log's map keeps its modules in byte order.
  for (const auto& [module, actions] : output.actions)
    for (const auto& a : actions) text += action_line(module, a, style);
  if (!text.empty()) io.out(text);
}

}  // namespace qorv::shell
