#pragma once
// The error report: the single failure value of every command. Printed after
// "Error: " on standard error by the entry, which then exits with status 1.
#include <expected>
#include <string>

namespace qorv::cli {

struct Report {
  enum class Kind : unsigned char { Message, Wrapped } kind = Kind::Message;
  std::string message;  // the report's own text, or the wrapped error's display text
  int status = 1;       // the process's exit status (128 + n for a run stopped by signal n)

  static Report msg(std::string text) { return Report{Kind::Message, std::move(text)}; }
  static Report wrap(std::string error_text) { return Report{Kind::Wrapped, std::move(error_text)}; }
};

template <class T = void>
using Result = std::expected<T, Report>;

inline std::unexpected<Report> fail(std::string text) { return std::unexpected(Report::msg(std::move(text))); }

}  // namespace qorv::cli
