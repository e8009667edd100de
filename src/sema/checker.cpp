#include "sema/checker.h"

#include <variant>

#include "sema/pass1_types.h"
#include "sema/pass2_kinetic.h"
#include "sema/pass3_taint.h"

namespace qorv::sema {
namespace {

template <class F>
void for_each_body(const ast::Program& program, F&& f) {
  for (const auto& item : program.items) {
    if (const auto* c = std::get_if<ast::CheckBlock>(&item)) f(c->body);
    else if (const auto* fn = std::get_if<ast::FunctionDef>(&item)) f(fn->body);
  }
}

}  // namespace

AnalysisReport SemanticAnalyzer::analyze(const ast::Program& program) const {
  AnalysisReport report;

  TypeChecker types;
  types.check_program(program);
  report.errors = std::move(types.errors);

  KineticSafetyChecker kinetic;
  for_each_body(program, [&](const auto& body) { kinetic.check_body(body); });
  report.errors.insert(report.errors.end(), std::make_move_iterator(kinetic.errors.begin()),
                       std::make_move_iterator(kinetic.errors.end()));

  TaintTracker taint;
  for_each_body(program, [&](const auto& body) { taint.check_body(body); });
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
