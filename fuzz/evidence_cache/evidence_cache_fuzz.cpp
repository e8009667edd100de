// The evidence cache as `export` reads it: any content gives the export text
// or the "corrupted" report, never a crash; an export is itself a cache that
// exports to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cli/evidence_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view cached(reinterpret_cast<const char*>(data), size);
  auto exported = qorv::cli::export_text(cached);
  if (!exported) {
    if (!exported.error().message.starts_with("Evidence cache is corrupted: ")) std::abort();
    return 0;
  }
  auto again = qorv::cli::export_text(*exported);
  if (!again || *again != *exported) std::abort();
  return 0;
}
