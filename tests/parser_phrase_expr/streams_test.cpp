// Streams and buffers, text encodings and process locations.
#include "phrase_cases.h"

namespace qorv::parser::test {
namespace {

// Stateless as well; the table mixes phrases that take operands with phrases that take none, such
// as `standard input`.
class StreamsEncodingsLocations : public testing::TestWithParam<Case> {};
// With the leftover tokens in the result, a phrase without operands proves that it leaves the next
// word alone: `current folder x` must give `current_dir()` and still have `x` unread.
TEST_P(StreamsEncodingsLocations, Parses) { EXPECT_EQ(phrase_of(GetParam().src), GetParam().want); }
// `base16` and `hex` give the same calls, and `html` maps to escape and unescape. The first word
// matches in capitals, as in `ENCODE base64 x`, but the encoding name does not, so `Encode BASE64
// x` stays a plain name. In `read exact n from s` the count is written first and passed second.
// One `from` or `in` is skipped: with `in from s`, `from` becomes the stream and `s` is left over.
// `relative path a` fails because two operands are required.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamsEncodingsLocations,
    testing::Values(
        // streams and buffers
        Case{"write stream s d", "stream_write(s, d)"}, Case{"write stream s", kEof},
        Case{"flush stream s", "stream_flush(s)"}, Case{"stream copy a b", "stream_copy(a, b)"},
        Case{"Stream copy a b", "stream_copy(a, b)"}, Case{"stream copy a", kEof},
        Case{"stream pipe a", "stream_pipe() | Identifier(\"a\")"},
        Case{"stream Pipe", "stream | Identifier(\"Pipe\")"},
        Case{"buffer input s", "buf_reader(s)"}, Case{"buffer input", kEof},
        Case{"read exact n from s", "stream_read_exact(s, n)"}, Case{"read exact n in s", "stream_read_exact(s, n)"},
        Case{"read exact n s", "stream_read_exact(s, n)"}, Case{"read exact n", kEof},
        Case{"read exact n in from s", "stream_read_exact(from, n) | Identifier(\"s\")"},
        Case{"read Exact n s", "read | Identifier(\"Exact\") Identifier(\"n\") Identifier(\"s\")"},
        // encodings
        Case{"encode hex x", "hex_encode(x)"}, Case{"encode base16 x", "hex_encode(x)"},
        Case{"encode url x", "url_encode(x)"}, Case{"encode html x", "html_escape(x)"},
        Case{"encode utf8 x", "utf8_encode(x)"}, Case{"encode utf16 x", "utf16_encode(x)"},
        Case{"encode ascii x", "ascii_encode(x)"}, Case{"encode base32 x", "base32_encode(x)"},
        Case{"encode base58 x", "base58_encode(x)"}, Case{"ENCODE base64 x", "base64_encode(x)"},
        Case{"decode hex x", "hex_decode(x)"}, Case{"decode base16 x", "hex_decode(x)"},
        Case{"decode url x", "url_decode(x)"}, Case{"decode html x", "html_unescape(x)"},
        Case{"decode utf8 x", "utf8_decode(x)"}, Case{"decode utf16 x", "utf16_decode(x)"},
        Case{"decode ascii x", "ascii_decode(x)"}, Case{"decode base32 x", "base32_decode(x)"},
        Case{"decode base58 x", "base58_decode(x)"}, Case{"decode base64 x", "base64_decode(x)"},
        Case{"encode zzz x", "encode | Identifier(\"zzz\") Identifier(\"x\")"},
        Case{"Encode BASE64 x", "Encode | Identifier(\"BASE64\") Identifier(\"x\")"},
        Case{"decode 5", "decode | IntLit(5)"},
        // process locations
        Case{"current folder x", "current_dir() | Identifier(\"x\")"},
        Case{"standard input x", "stdin() | Identifier(\"x\")"}, Case{"STANDARD error", "stderr()"},
        Case{"standard Error", "standard | Identifier(\"Error\")"},
        Case{"relative path p b", "path_relative(p, b)"}, Case{"relative path a", kEof}));

}  // namespace
}  // namespace qorv::parser::test
