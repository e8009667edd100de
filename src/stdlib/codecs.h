#pragma once
// Text codecs behind the codec, Base64 and byte-file builtins. Pure functions:
// a decoder that cannot decode gives an empty text or nothing, never an error.
// "Bytes" are carried in std::string.
#include <optional>
#include <string>
#include <string_view>

#include "stdlib/pace.h"

namespace qorv::stdlib {

bool is_valid_utf8(std::string_view bytes);
// Invalid bytes become U+FFFD, one per byte.
std::string lossy_utf8(std::string_view bytes);

std::string hex_encode(std::string_view text);
std::optional<std::string> hex_decode_to_bytes(std::string_view text);
std::string hex_decode(std::string_view text);

std::string base32_encode(std::string_view text);
std::string base32_decode(std::string_view text);

std::string base58_encode(std::string_view text);
std::string base58_decode(std::string_view text);
// The same, asking `pace` as they go: nothing when it said stop.
std::optional<std::string> base58_encode(std::string_view text, const Pace& pace);
std::optional<std::string> base58_decode(std::string_view text, const Pace& pace);

std::string base64_encode_bytes(std::string_view bytes);
std::string base64_encode(std::string_view text);
std::optional<std::string> base64_decode_to_string(std::string_view text);
std::optional<std::string> base64_decode_to_bytes(std::string_view text);
std::string base64_decode(std::string_view text);

std::string utf8_decode_b64(std::string_view text);
std::string ascii_encode_b64(std::string_view text);
std::string ascii_decode_b64(std::string_view text);
std::string utf16_encode_b64(std::string_view text);
std::string utf16_decode_b64(std::string_view text);

std::string url_encode(std::string_view text);
std::string url_decode(std::string_view text);

std::string html_escape_simple(std::string_view text);
std::string html_unescape_simple(std::string_view text);

}  // namespace qorv::stdlib
