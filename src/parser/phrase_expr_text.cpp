// Text and list phrases, the second words after "TEXT", and the constructors
// led by "Make" that build no call (an empty list, the empty text, a pattern).
// After "make" the ranks are list 20, map 30, text 40, pattern 50, between
// `make crypto random` and the file phrases; after "list" length 10, has 20;
// after "remove" duplicates 10.
#include <array>
#include <utility>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

ast::Expr empty_list(const ast::Span& lead, PhraseArgs&) { return ast::Expr{ast::ListLiteral{}, lead}; }

ast::Expr empty_text(const ast::Span& lead, PhraseArgs&) { return ast::Expr::string("", lead); }

// The pattern is the argument itself, with its own span.
ast::Expr argument_itself(const ast::Span&, PhraseArgs& args) { return std::move(*args[0]); }

// len(A) == 0
ast::Expr length_is_zero(const ast::Span& lead, PhraseArgs& args) {
  std::vector<ast::Expr> call_args;
  call_args.push_back(std::move(*args[0]));
  return ast::Expr::binary(ast::BinOp::Eq, ast::Expr::call("len", std::move(call_args), lead),
                           ast::Expr::number(0, lead), lead);
}

constexpr std::array kTextRows = {
    // form, exact, result, args, rank, always, build
    PhraseRow{"text length A", "length", "len", "A", 10},
    PhraseRow{"text escape A", "escape", "html_escape", "A", 10},
    PhraseRow{"text unescape A", "unescape", "html_unescape", "A", 10},
    PhraseRow{"text slug A", "slug", "slug", "A", 10},
    PhraseRow{"text lower A", "lower", "lower", "A", 10},
    PhraseRow{"text upper A", "upper", "upper", "A", 10},
    PhraseRow{"text trim A", "trim", "trim", "A", 20},
    PhraseRow{"text title A", "title", "titlecase", "A", 20},
    PhraseRow{"text join A [with] B", "join with", "join", "A B", 20},
    PhraseRow{"text split A [by] B", "split by", "split", "A B", 20},
    PhraseRow{"text replace A B [with] C", "replace with", "replace", "A B C", 20},
    PhraseRow{"text has A [in] B", "has in", "contains", "B A", 20},
    PhraseRow{"text starts [with] A [in] B", "starts with in", "starts_with", "B A", 20},
    PhraseRow{"text ends [with] A [in] B", "ends with in", "ends_with", "B A", 20},
    PhraseRow{"text distance A B", "distance", "levenshtein", "A B", 20},
    PhraseRow{"text is empty A", "is empty", "", "", 30, false, length_is_zero},
    PhraseRow{"lower [text] ? A", "", "lower", "A"},
    PhraseRow{"upper [text] ? A", "", "upper", "A"},
    PhraseRow{"list length A", "", "len", "A", 10},
    PhraseRow{"first [in [list]] A", "", "first", "A", 0, true},
    PhraseRow{"last [in [list]] A", "", "last", "A", 0, true},
    PhraseRow{"sort list A", "", "sort", "A"},
    PhraseRow{"remove duplicates [from] [list] A", "", "unique", "A", 10},
    PhraseRow{"make list [with [room ~A]]", "", "", "", 20, false, empty_list},
    PhraseRow{"title [text] ? A", "", "titlecase", "A"},
    PhraseRow{"trim start A", "", "trim_start", "A", 10},
    PhraseRow{"trim end A", "", "trim_end", "A", 20},
    PhraseRow{"trim [text] ? A", "", "trim", "A", 30},
    PhraseRow{"slug [text] A", "", "slug", "A", 0, true},
    PhraseRow{"escape [text] A", "", "html_escape", "A", 0, true},
    PhraseRow{"unescape [text] A", "", "html_unescape", "A", 0, true},
    PhraseRow{"join [text] A [with] B", "", "join", "A B", 0, true},
    PhraseRow{"split [text] A [by] B", "", "split", "A B", 0, true},
    PhraseRow{"replace [in] [text] A B [with] C", "", "replace", "A B C", 0, true},
    PhraseRow{"list has A [in] B", "", "contains", "B A", 20},
    PhraseRow{"add to list A B", "", "append", "A B"},
    PhraseRow{"make map", "", "map_new", "", 30},
    PhraseRow{"make text", "", "", "", 40, false, empty_text},
    PhraseRow{"make pattern A", "pattern", "", "", 50, false, argument_itself},
};

}  // namespace

std::span<const PhraseRow> text_phrase_rows() { return kTextRows; }

}  // namespace qorv::parser
