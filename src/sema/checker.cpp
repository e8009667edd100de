#include "sema/checker.h"

#include <iterator>
#include <utility>
#include <variant>

#include "sema/pass1_types.h"
#include "sema/pass2_kinetic.h"
#include "sema/pass3_taint.h"

namespace qorv::sema {

// The three passes take each item in turn while its statements are still in
// the cache, in one walk of its statements (the type pass's, which feeds the
// kinetic and taint passes every statement at every depth in source order),
// rather than each walking the whole tree; every pass keeps its own findings
// in source order, so the report reads as if they had run one after another.
// The names pass keeps what it needs of an item (names, places) and decides
// what later items may still define at the end.
struct ItemAnalysis::Passes {
  explicit Passes(AnalysisOptions options) : names(options) {}
  TypeChecker types;
  KineticSafetyChecker kinetic;
  TaintTracker taint;
  NameChecker names;
};

ItemAnalysis::ItemAnalysis(AnalysisOptions options) : passes_(std::make_unique<Passes>(options)) {
  passes_->types.env.push_scope();
  passes_->types.kinetic = &passes_->kinetic;
  passes_->types.taint = &passes_->taint;
}

ItemAnalysis::~ItemAnalysis() = default;

void ItemAnalysis::add(const ast::TopLevelItem& item) {
  passes_->types.check_item(item);
  passes_->names.add(item);
}

AnalysisReport ItemAnalysis::finish() {
  Passes& p = *passes_;
  p.types.env.pop_scope();
  AnalysisReport report;
  report.errors = std::move(p.types.errors);
  report.errors.insert(report.errors.end(), std::make_move_iterator(p.kinetic.errors.begin()),
                       std::make_move_iterator(p.kinetic.errors.end()));
  auto names = p.names.finish();
  report.errors.insert(report.errors.end(), std::make_move_iterator(names.begin()),
                       std::make_move_iterator(names.end()));
  report.warnings = std::move(p.taint.warnings);
  return report;
}

AnalysisReport SemanticAnalyzer::analyze(const ast::Program& program, AnalysisOptions options) const {
  ItemAnalysis analysis(options);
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
