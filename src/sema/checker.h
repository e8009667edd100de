#pragma once
// Entry points of the semantic analysis.
#include <expected>
#include <vector>

#include "ast/item.h"
#include "sema/error.h"
#include "sema/report.h"

namespace qorv::sema {

// Errors and warnings; never fails, never stops early.
class SemanticAnalyzer {
 public:
  AnalysisReport analyze(const ast::Program& program) const;
};

// Errors only; warnings are dropped.
class SemanticChecker {
 public:
  std::expected<void, std::vector<SemaError>> check(const ast::Program& program) const;
};

// What `run` uses: the errors, or nothing when there are none.
std::expected<void, std::vector<SemaError>> analyse(const ast::Program& program);

}  // namespace qorv::sema
