// Streams, buffers and process locations; every word after the first is
// exact. After "read" the ranks are all 50, line 60, stream 70 and exact 80
// and 90, behind the date and file rows; after "write" stream 40.
#include <array>

#include "parser/phrase_expr.h"

namespace qorv::parser {
namespace {

constexpr std::array kStreamsRows = {
    // form, exact, result, args, rank
    PhraseRow{"standard output", "output", "stdout", ""},
    PhraseRow{"standard input", "input", "stdin", ""},
    PhraseRow{"standard error", "error", "stderr", ""},
    PhraseRow{"read all A", "all", "stream_read_all", "A", 50},
    PhraseRow{"read line A", "line", "stream_read_line", "A", 60},
    PhraseRow{"read stream A", "stream", "stream_read", "A", 70},
    // `in` or `from` may stand between the count and the stream, not both.
    PhraseRow{"read exact A in B", "exact in", "stream_read_exact", "B A", 80},
    PhraseRow{"read exact A [from] B", "exact from", "stream_read_exact", "B A", 90},
    PhraseRow{"seek stream A B", "stream", "stream_seek", "A B"},
    PhraseRow{"stream position A", "position", "stream_tell", "A"},
    PhraseRow{"stream copy A B", "copy", "stream_copy", "A B"},
    PhraseRow{"stream pipe", "pipe", "stream_pipe", ""},
    PhraseRow{"buffer output A", "output", "buf_writer", "A"},
    PhraseRow{"buffer input A", "input", "buf_reader", "A"},
    PhraseRow{"write stream A B", "stream", "stream_write", "A B", 40},
    PhraseRow{"flush stream A", "stream", "stream_flush", "A"},
    PhraseRow{"current folder", "folder", "current_dir", ""},
    PhraseRow{"relative path A B", "path", "path_relative", "A B"},
};

}  // namespace

std::span<const PhraseRow> stream_phrase_rows() { return kStreamsRows; }

}  // namespace qorv::parser
