// Compiler-tooling phrases: logging, diagnostics, lint and code output. An
// argument left out before a closing token (or a line end) is the empty text.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kToolingRows = {
    // form, exact, result, args
    PhraseRow{"show info A@close", "info", "log_info", "A|\"\""},
    PhraseRow{"show warning A@close", "warning", "log_warn", "A|\"\""},
    PhraseRow{"show error A@close", "error", "log_error", "A|\"\""},
    PhraseRow{"show trace A@close", "trace", "log_trace", "A|\"\""},
    PhraseRow{"show note A@close", "note", "compiler_note", "A|\"\""},
    PhraseRow{"show hint A@close", "hint", "compiler_hint", "A|\"\""},
    PhraseRow{"show tokens A@close", "tokens", "tokens", "A|\"\""},
    PhraseRow{"show syntax [tree] A@close", "syntax tree", "ast", "A|\"\""},
    PhraseRow{"show lowered [code] A@close", "lowered code", "ir", "A|\"\""},
    PhraseRow{"mark span A B", "span", "diagnostic_span", "A B"},
    PhraseRow{"run lint A@line", "lint", "lint", "A|\"\""},
    PhraseRow{"fix lint A@line", "lint", "fix_lint", "A|\"\""},
    PhraseRow{"format code A@line", "code", "rustfmt", "A|\"\""},
    PhraseRow{"build code A@line", "code", "build", "A|\"\""},
    PhraseRow{"emit code A@line", "code", "emit", "A|\"\""},
};

}  // namespace

std::span<const PhraseRow> tooling_phrase_rows() { return kToolingRows; }

}  // namespace qorv::parser
