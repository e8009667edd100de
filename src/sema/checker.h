#pragma once
// Entry points of the semantic analysis.
#include <expected>
#include <memory>
#include <vector>

#include "ast/item.h"
#include "sema/error.h"
#include "sema/names.h"
#include "sema/report.h"

namespace qorv::sema {

// The analysis fed one top-level item at a time, in source order, for a
// caller that lets each item go before it reads the next; the report is the
// one SemanticAnalyzer gives for the whole program.
class ItemAnalysis {
 public:
  explicit ItemAnalysis(AnalysisOptions options = {});
  ~ItemAnalysis();
  ItemAnalysis(const ItemAnalysis&) = delete;
  ItemAnalysis& operator=(const ItemAnalysis&) = delete;

  void add(const ast::TopLevelItem& item);
  // Once, after the last item.
  AnalysisReport finish();

 private:
  struct Passes;
  std::unique_ptr<Passes> passes_;
};

// Errors and warnings; never fails, never stops early.
class SemanticAnalyzer {
 public:
  AnalysisReport analyze(const ast::Program& program, AnalysisOptions options = {}) const;
};

// Errors only; warnings are dropped.
class SemanticChecker {
 public:
  std::expected<void, std::vector<SemaError>> check(const ast::Program& program) const;
};

// What `run` uses: the errors, or nothing when there are none.
std::expected<void, std::vector<SemaError>> analyse(const ast::Program& program);

}  // namespace qorv::sema
