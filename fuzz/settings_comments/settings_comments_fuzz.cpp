// Settings texts read in one pass with their `--` comments against the
// same texts stripped and read as plain TOML: trees, errors and records
// must agree.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "same_reading.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  if (const std::string d = qorv::config::same_reading::diff(raw); !d.empty()) {
    std::fprintf(stderr, "readings differ: %s\n", d.c_str());
    __builtin_trap();
  }
  return 0;
}
