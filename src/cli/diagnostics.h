#pragma once
// Rich diagnostics: a message with a code, a named source excerpt with one
// labelled span, and a help text, drawn for the terminal.
#include <cstddef>
#include <string>
#include <string_view>

#include "cli/color.h"

namespace qorv::cli {

struct SourceSpan {
  std::size_t offset = 0;  // bytes
  std::size_t length = 0;  // bytes
  friend bool operator==(const SourceSpan&, const SourceSpan&) = default;
};

// One guard finding.
struct QorvDiag {
  std::string msg;
  std::string src_name;
  std::string_view src;  // the whole source text
  SourceSpan span;
  std::string help;
  std::size_t line = 0;  // of the span's start, 1-based; 0: counted from the source
};

inline constexpr std::string_view kDiagCode = "qorv::safety";
inline constexpr std::string_view kDiagLabel = "here";

// The drawn diagnostic, ending with a newline.
std::string render_diag(const QorvDiag& d, const Palette& colors);

}  // namespace qorv::cli
