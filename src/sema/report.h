#pragma once
#include <vector>

#include "sema/error.h"

namespace qorv::sema {

struct AnalysisReport {
  std::vector<SemaError> errors;  // type errors, then kinetic-safety errors
  std::vector<SemaWarning> warnings;  // taint warnings

  friend bool operator==(const AnalysisReport&, const AnalysisReport&) = default;
};

}  // namespace qorv::sema
