// Settings texts read in one pass with their `--` comments against the
// same texts stripped and read as plain TOML: trees, errors and records
// must agree. The whole-text UTF-8 check, which the reading trusts, must
// agree with the one-character decoder.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "same_reading.h"
#include "support/utf8.h"

namespace {

bool decodes(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = qorv::support::decode_utf8(s, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (qorv::support::is_valid_utf8(raw) != decodes(raw)) {
    std::fprintf(stderr, "UTF-8 checks differ\n");
    __builtin_trap();
  }
  if (const std::string d = qorv::config::same_reading::diff(raw); !d.empty()) {
    std::fprintf(stderr, "readings differ: %s\n", d.c_str());
    __builtin_trap();
  }
  return 0;
}
