// Text encodings: the format word is exact and lower case; "base16" is
// another name for hex, and html gives the escaping builtins.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

// Turns `encode` and `decode` phrases into one-argument builtin calls. Only the format word is
// listed as exact, so `Encode base16 x` becomes hex_encode(x) while `encode HEX x` matches no row
// here. All rows keep rank 0 and differ in their second word, so at most one can match and their
// order does not matter.
constexpr std::array kCodecsRows = {
    // form, exact, result, args
    PhraseRow{"encode hex A", "hex", "hex_encode", "A"},
    PhraseRow{"encode base16 A", "base16", "hex_encode", "A"},
    PhraseRow{"encode url A", "url", "url_encode", "A"},
    PhraseRow{"encode html A", "html", "html_escape", "A"},
    PhraseRow{"encode utf8 A", "utf8", "utf8_encode", "A"},
    PhraseRow{"encode utf16 A", "utf16", "utf16_encode", "A"},
    PhraseRow{"encode ascii A", "ascii", "ascii_encode", "A"},
    PhraseRow{"encode base32 A", "base32", "base32_encode", "A"},
    PhraseRow{"encode base58 A", "base58", "base58_encode", "A"},
    PhraseRow{"encode base64 A", "base64", "base64_encode", "A"},
    PhraseRow{"decode hex A", "hex", "hex_decode", "A"},
    PhraseRow{"decode base16 A", "base16", "hex_decode", "A"},
    PhraseRow{"decode url A", "url", "url_decode", "A"},
    PhraseRow{"decode html A", "html", "html_unescape", "A"},
    PhraseRow{"decode utf8 A", "utf8", "utf8_decode", "A"},
    PhraseRow{"decode utf16 A", "utf16", "utf16_decode", "A"},
    PhraseRow{"decode ascii A", "ascii", "ascii_decode", "A"},
    PhraseRow{"decode base32 A", "base32", "base32_decode", "A"},
    PhraseRow{"decode base58 A", "base58", "base58_decode", "A"},
    PhraseRow{"decode base64 A", "base64", "base64_decode", "A"},
};

}  // namespace

// The span refers to an array with static storage, so it stays valid after the return. Its length
// follows the table, and a new row needs no count changed here.
std::span<const PhraseRow> codec_phrase_rows() { return kCodecsRows; }

}  // namespace qorv::parser
