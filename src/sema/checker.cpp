#include "sema/checker.h"

#include <variant>

#include "sema/pass1_types.h"
#include "sema/pass2_kinetic.h"
#include "sema/pass3_taint.h"

namespace qorv::sema {

AnalysisReport SemanticAnalyzer::analyze(const ast::Program& program) const {
  // The three passes take each item in turn while its statements are still
  // in the cache, rather than each walking the whole tree; every pass keeps
  // its own findings in source order, so the report reads as if they had
  // run one after another.
  TypeChecker types;
  KineticSafetyChecker kinetic;
  TaintTracker taint;
  types.env.push_scope();
  for (const auto& item : program.items) {
    types.check_item(item);
    const std::vector<ast::Statement>* body = nullptr;
    if (const auto* c = std::get_if<ast::CheckBlock>(&item)) body = &c->body;
    else if (const auto* fn = std::get_if<ast::FunctionDef>(&item)) body = &fn->body;
    if (!body) continue;
    kinetic.check_body(*body);
    taint.check_body(*body);
  }
  types.env.pop_scope();

  AnalysisReport report;
  report.errors = std::move(types.errors);
  report.errors.insert(report.errors.end(), std::make_move_iterator(kinetic.errors.begin()),
                       std::make_move_iterator(kinetic.errors.end()));
  report.warnings = std::move(taint.warnings);
  return report;
}

std::expected<void, std::vector<SemaError>> SemanticChecker::check(
    const ast::Program& program) const {
  auto report = SemanticAnalyzer{}.analyze(program);
  if (report.errors.empty()) return {};
  return std::unexpected(std::move(report.errors));
}

std::expected<void, std::vector<SemaError>> analyse(const ast::Program& program) {
  return SemanticChecker{}.check(program);
}

}  // namespace qorv::sema
