#pragma once
// The one JSON string writer shared by the evidence records, the evidence
// cache and the HTTP services, so that all of them escape alike; and the
// one writer of whole numbers' decimal digits.
#include <charconv>
#include <concepts>
#include <string>
#include <string_view>

namespace qorv::support {

// Appends the decimal digits of `n` (a '-' first when negative).
template <std::integral T>
void append_decimal(std::string& out, T n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out.append(buf, r.ptr);
}

// Appends `text` as a JSON string: '"', '\\' and bytes below 0x20 escaped
// (\b \t \n \f \r or \u00xx), every other byte as it is.
void append_json_string(std::string& out, std::string_view text);
// The same for a text that should be UTF-8: each ill-formed piece is
// replaced by one U+FFFD first (lossy_utf8), as the evidence files hold it.
void append_json_utf8_string(std::string& out, std::string_view text);

}  // namespace qorv::support
