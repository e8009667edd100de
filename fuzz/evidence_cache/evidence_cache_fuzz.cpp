// The evidence cache as `export` reads it: any content gives the export text
// or a report ("corrupted", or no cache for text that is not UTF-8), never a
// crash; an export is itself a cache that exports to the same text.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "evidence/cache_file.h"
#include "support/fd_io.h"

namespace {

std::optional<std::string> export_of(std::string_view cached) {
  const int fd = ::memfd_create("cache", MFD_CLOEXEC);
  if (fd < 0 || !qorv::support::write_all(fd, cached)) std::abort();
  ::lseek(fd, 0, SEEK_SET);
  std::string out;
  auto exported = qorv::evidence::export_cache(fd, [&](std::string_view piece) -> qorv::evidence::ExportResult {
    out += piece;
    return {};
  });
  ::close(fd);
  if (exported) return out;
  const std::string& m = exported.error();
  if (!m.starts_with("Evidence cache is corrupted: ") && !m.starts_with("No evidence cache found.")) std::abort();
  if (!out.empty()) std::abort();  // nothing is written before the cache verified
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto exported = export_of(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!exported) return 0;
  auto again = export_of(*exported);
  if (!again || *again != *exported) std::abort();
  return 0;
}
