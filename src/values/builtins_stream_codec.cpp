// Stream builtins (ids 184-199) and text codec builtins (200-215). Only
// writing to standard output and standard error does anything real; the other
// stream operations say what was requested and answer a fixed value.
#include <cstdio>
#include <limits>
#include <string>

#include "stdlib/codecs.h"
#include "values/stdlib.h"

namespace qorv::vm::stdlib {
namespace {

namespace lib = qorv::stdlib;
using Args = std::span<const Value>;

// Standard error has no sink in Context: the line goes straight out.
void write_stderr_line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

// The number cut to a whole unsigned 64-bit count (negatives and NaN give 0).
std::string count_text(double x) {
  std::uint64_t n = !(x > 0)                       ? 0
                    : x >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max()
                                                   : static_cast<std::uint64_t>(x);
  return std::to_string(n);
}

Value stdin_(Args, const Context&) { return Value("stdin"); }
Value stdout_(Args, const Context&) { return Value("stdout"); }
Value stderr_(Args, const Context&) { return Value("stderr"); }

Value stream_read(Args a, const Context& ctx) {
  ctx.print_line("[read] " + text_arg(a, 0));
  return Value("");
}

Value stream_read_all(Args a, const Context& ctx) {
  ctx.print_line("[read_all] " + text_arg(a, 0));
  return Value("");
}

Value stream_read_exact(Args a, const Context& ctx) {
  ctx.print_line("[read_exact] " + text_arg(a, 0) + " " + count_text(number_arg(a, 1)));
  return Value("");
}

Value stream_read_line(Args a, const Context& ctx) {
  ctx.print_line("[read_line] " + text_arg(a, 0));
  return Value("");
}

Value stream_write(Args a, const Context& ctx) {
  std::string_view target = text_view_arg(a, 0);
  std::string_view data = text_view_arg(a, 1);
  if (target == "stdout") ctx.print_line(data);
  else if (target == "stderr") write_stderr_line(data);
  else ctx.print_line("[write " + std::string(target) + "] " + std::string(data));
  return Value(true);
}

Value stream_flush(Args a, const Context& ctx) {
  ctx.print_line("[flush] " + text_arg(a, 0));
  return Value(true);
}

Value stream_seek(Args a, const Context& ctx) {
  ctx.print_line("[seek] " + text_arg(a, 0) + " -> " + count_text(number_arg(a, 1)));
  return Value(false);
}

Value stream_tell(Args a, const Context& ctx) {
  ctx.print_line("[tell] " + text_arg(a, 0));
  return Value(0.0);
}

Value stream_copy(Args a, const Context& ctx) {
  ctx.print_line("[copy] " + text_arg(a, 0) + " -> " + text_arg(a, 1));
  return Value(0.0);
}

Value stream_pipe(Args, const Context&) { return Value::list({Value("pipe:r"), Value("pipe:w")}); }
Value buf_reader(Args a, const Context&) { return Value("bufin:" + text_arg(a, 0)); }
Value buf_writer(Args a, const Context&) { return Value("bufout:" + text_arg(a, 0)); }

// One case per codec: the first argument by the text rule, the library's
// result as a Text.
template <std::string (*Fn)(std::string_view)>
Value codec(Args a, const Context&) {
  return Value(Fn(text_view_arg(a, 0)));
}

// Base 58, whose work is quadratic in the text: it stops at the run's stop
// flag or deadline (its charge is quadratic too, see the cost table).
template <std::optional<std::string> (*Fn)(std::string_view, const lib::Pace&)>
Value base58(Args a, const Context& ctx) {
  auto r = Fn(text_view_arg(a, 0), ctx.pace());
  return r ? Value(std::move(*r)) : Value();
}

constexpr BuiltinCase kStreamCodecCases[] = {
    {184, stdin_},
    {185, stdout_},
    {186, stderr_},
    {187, stream_read},
    {188, stream_read_all},
    {189, stream_read_exact},
    {190, stream_read_line},
    {191, stream_write},
    {192, stream_write},
    {193, stream_flush},
    {194, stream_seek},
    {195, stream_tell},
    {196, stream_copy},
    {197, stream_pipe},
    {198, buf_reader},
    {199, buf_writer},
    {200, fresh_encoder<lib::hex_encode, 1, 2, 2, 1>},
    {201, codec<lib::hex_decode>},
    {202, fresh_encoder<lib::base32_encode, 5, 2, 8, 5>},
    {203, codec<lib::base32_decode>},
    {204, base58<lib::base58_encode>},
    {205, base58<lib::base58_decode>},
    {206, fresh_encoder<lib::url_encode, 1, 3, 1, 1>},
    {207, codec<lib::url_decode>},
    {208, fresh_encoder<lib::html_escape_simple, 1, 6, 1, 1>},
    {209, codec<lib::html_unescape_simple>},
    {210, fresh_encoder<lib::base64_encode, 3, 2, 4, 3>},
    {211, codec<lib::utf8_decode_b64>},
    {212, codec<lib::utf16_encode_b64>},
    {213, codec<lib::utf16_decode_b64>},
    {214, codec<lib::ascii_encode_b64>},
    {215, codec<lib::ascii_decode_b64>},
};

}  // namespace

std::span<const BuiltinCase> stream_codec_cases() { return kStreamCodecCases; }

}  // namespace qorv::vm::stdlib
