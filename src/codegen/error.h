#pragma once
// Failures the compiler can report. No compilation step produces one today;
// the type lets callers show a compiler failure ("codegen error: {}").
#include <string>

namespace qorv::codegen {

struct CodegenError {
  enum class Kind { Unsupported, Internal };
  Kind kind = Kind::Internal;
  std::string text;

  // "unsupported IR construct: {}" / "internal codegen error: {}"
  std::string message() const;

  friend bool operator==(const CodegenError&, const CodegenError&) = default;
};

}  // namespace qorv::codegen
