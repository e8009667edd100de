#pragma once
// Canonical source layout of a parsed program, with its comments put back
// by source line. Pure functions: any thread may format at any time.
//
// The text written reads back (lex, parse) as the same program: types in
// the parser's bracket forms, numbers the lexer reads back exactly, text
// escaped, parentheses wherever the tree's grouping needs them, and phrase
// statements in a phrase that parses back to them.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "lexer/token.h"

namespace qorv::fmt {

// The comments of one source line, each as "--" followed by the comment
// token's text, in token order.
struct CommentLine {
  std::uint64_t line = 0;
  std::vector<std::string> texts;
  friend bool operator==(const CommentLine&, const CommentLine&) = default;
};
// Ordered by ascending line; lines without comments have no entry.
using CommentMap = std::vector<CommentLine>;

// Comment tokens of a token list from lexer::tokenize; every other token is
// ignored, so a list without comments gives an empty map.
CommentMap collect_comments(std::span<const lexer::Token> tokens);

// The whole program in canonical layout, comments placed; never fails.
std::string format_program(const ast::Program& program, const CommentMap& comments);

// Why a source was not formatted. `message` is the report's text: "lex error:
// ...", "parse error: ..." (the source itself), or "formatted text does not
// parse (...)" / "formatted text does not read back as the same program".
struct FormatError {
  enum class Kind { Lex, Parse, ReadBack };
  Kind kind = Kind::Parse;
  std::string message;
};

// The source in canonical layout, comments placed, only when that text reads
// back as the same program: each item's text is parsed back on its own as it
// is written and compared with the item read from the source, then both are
// dropped, so no whole tree is ever held. Items never share tokens or lines,
// so the whole text reads back as the items do one by one. A lexical or
// parse error of the source wins over a text that does not read back.
std::expected<std::string, FormatError> format_source(std::string_view source);

// Display form of a type: "Text", "List<Text>", "Result<Number,Text>".
std::string fmt_type(const ast::QorvType& type);

}  // namespace qorv::fmt
