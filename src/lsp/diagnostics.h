#pragma once
// The findings of the front end and the analysis on one document, placed
// for the editor.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lexer/lexer.h"
#include "lsp/text.h"
#include "sema/report.h"

namespace qorv::lsp {

enum class Severity { Error = 1, Warning = 2 };

struct Diagnostic {
  Range range;
  Severity severity = Severity::Error;
  std::string source;   // "qorv-lex", "qorv-parse", "qorv-sema"
  std::string message;
  std::optional<std::string> data;  // the fix-it hint of a semantic error
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// The findings on a document: lexes, parses and analyses (no intents, no
// compiling). A lexical or syntax error gives one diagnostic; otherwise one
// per semantic error, then one per warning. Linear in the text: lexing and
// parsing go together (the token list never exists whole) and findings are
// placed in one pass over the lines they sit on. Analysed once and handed
// over one at a time as often as asked (a message is written twice: once to
// learn its size). Kept as the analysis reports them and sixteen bytes of
// place each; a large document's findings never exist as a list of
// Diagnostics.
class Findings {
 public:
  explicit Findings(const Lines& lines);
  // Each finding, in the order above.
  void each(const std::function<void(const Diagnostic&)>& take) const;

 private:
  const Lines& lines_;
  std::optional<Diagnostic> front_end_;  // a lexical or syntax error
  sema::AnalysisReport report_;
  std::vector<Range> ranges_;
};

// First occurrence of `needle` not touching an ASCII letter or digit on
// either side: (line, byte offset within the line). Used where a finding
// carries no position.
std::optional<std::pair<std::size_t, std::size_t>> find_in_source(const Lines& lines, std::string_view needle);

Diagnostic from_lex_error(const lexer::LexError& e, const Lines& lines);

}  // namespace qorv::lsp
