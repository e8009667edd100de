#pragma once
// Phrase expressions: fixed English word sequences led by an identifier that
// stand for builtin calls (`random bytes 16`, `time zone tz`). Rows are data;
// the matcher in phrase_expr.cpp reads them.
//
// A row's form is a space-separated sequence; its first word is the leading
// identifier, compared ignoring ASCII case:
//   word        a required word (the word of the current token), consumed when
//               it matches; a mismatch leaves the row untaken, with the words
//               already matched still consumed
//   [ ... ]     an optional group, entered when its first word matches
//   A B C D     an argument: one full expression
//   A@close     an argument that is absent when the current token closes
//               something (`,` `)` `}` `]` end, or the end of input)
//   A@line      an argument that is absent at `end` or the end of input
//   A@or        an argument that stops before `or`, so `or` can follow it
//   ~A          an expression read and thrown away, its error ignored
//   ?           the current token must be able to start an expression,
//               otherwise the row is untaken
//   ?w          the current token must have a word, otherwise the row is
//               untaken
// Words listed in `exact` are compared byte for byte (the first word too).
// `args` lists the call's arguments in order: A-D, a quoted text such as `""`,
// `null` (the identifier null), or X|"text" / X|null for an argument that may
// be absent.
// Rows of one first word are tried by ascending `rank`; an `always` row ends
// the search once its `?` tests pass, taken or not. A row whose leading steps
// equal those the row tried just before it had already passed goes on from
// there: the words and arguments that one consumed are not read again, so
// `read file bytes A`, `read file lines A` and `read file A` share `file`.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "ast/expr.h"

namespace qorv::parser {

using PhraseArgs = std::array<std::optional<ast::Expr>, 4>;
// Builds a result that is not a plain call (an empty list, ...).
using PhraseBuilder = ast::Expr (*)(const ast::Span& lead, PhraseArgs& args);

struct PhraseRow {
  std::string_view form;
  std::string_view exact;
  std::string_view result;  // call name; ignored when `build` is set
  std::string_view args;
  int rank = 0;
  bool always = false;
  PhraseBuilder build = nullptr;
};

// Each family of rows lives in a file of its own and is listed in
// phrase_tables.def.
#define QORV_PHRASE_ROWS(fn) std::span<const PhraseRow> fn();
#include "parser/phrase_tables.def"
#undef QORV_PHRASE_ROWS

}  // namespace qorv::parser
