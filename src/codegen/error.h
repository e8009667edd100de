#pragma once
// Failures the compiler reports ("codegen error: {}" in the driver): a
// program beyond the IR's limits.
#include <string>

namespace qorv::codegen {

struct CodegenError {
  // Limit: the program needs more names, arguments or elements than the
  // IR's operands can address.
  enum class Kind { Unsupported, Internal, Limit };
  Kind kind = Kind::Internal;
  std::string text;

  // "unsupported IR construct: {}" / "internal codegen error: {}" / the
  // limit's own text ("line 3: firewall block has 1000 arguments; ...")
  std::string message() const;

  friend bool operator==(const CodegenError&, const CodegenError&) = default;
};

}  // namespace qorv::codegen
