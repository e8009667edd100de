#include "sema/checker.h"

#include <iterator>
#include <utility>
#include <variant>

#include "ast/walk.h"
#include "sema/pass1_types.h"
#include "sema/pass2_kinetic.h"
#include "sema/pass3_taint.h"

namespace qorv::sema {

// The three passes take each item in turn while its statements are still in
// the cache, rather than each walking the whole tree; every pass keeps its
// own findings in source order, so the report reads as if they had run one
// after another.
struct ItemAnalysis::Passes {
  TypeChecker types;
  KineticSafetyChecker kinetic;
  TaintTracker taint;
};

ItemAnalysis::ItemAnalysis() : passes_(std::make_unique<Passes>()) { passes_->types.env.push_scope(); }

ItemAnalysis::~ItemAnalysis() = default;

namespace {
// The kinetic and taint passes look at the same statements, at every depth
// and in source order (actions; assignments, which taint follows with no
// scopes): one walk feeds both.
void walk_actions(const std::vector<ast::Statement>& body, KineticSafetyChecker& kinetic, TaintTracker& taint) {
  for (const auto& stmt : body) {
    taint.statement(stmt);
    if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) {
      kinetic.action(*a);
    } else if (const auto* d = std::get_if<ast::DoBlock>(&stmt.kind)) {
      const bool was = kinetic.in_do;
      kinetic.in_do = true;
      walk_actions(d->body, kinetic, taint);
      kinetic.in_do = was;
    } else {
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) {
        walk_actions(nested, kinetic, taint);
      });
    }
  }
}
}  // namespace

void ItemAnalysis::add(const ast::TopLevelItem& item) {
  Passes& p = *passes_;
  p.types.check_item(item);
  const std::vector<ast::Statement>* body = nullptr;
  if (const auto* c = std::get_if<ast::CheckBlock>(&item)) body = &c->body;
  else if (const auto* fn = std::get_if<ast::FunctionDef>(&item)) body = &fn->body;
  if (body) walk_actions(*body, p.kinetic, p.taint);
}

AnalysisReport ItemAnalysis::finish() {
  Passes& p = *passes_;
  p.types.env.pop_scope();
  AnalysisReport report;
  report.errors = std::move(p.types.errors);
  report.errors.insert(report.errors.end(), std::make_move_iterator(p.kinetic.errors.begin()),
                       std::make_move_iterator(p.kinetic.errors.end()));
  report.warnings = std::move(p.taint.warnings);
  return report;
}

AnalysisReport SemanticAnalyzer::analyze(const ast::Program& program) const {
  ItemAnalysis analysis;
  for (const auto& item : program.items) analysis.add(item);
  return analysis.finish();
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
