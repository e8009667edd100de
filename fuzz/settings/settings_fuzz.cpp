// Settings texts through the TOML reader and the manifest and firewall
// readers, as the loader hands them over (comments stripped) and raw.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/records.h"
#include "config/strip_comments.h"
#include "config/toml_reader.h"

using namespace qorv::config;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string text = strip_qor_comments(raw);
  for (std::string_view t : {raw, std::string_view(text)}) {
    if (auto doc = parse_toml(t); !doc) {
      // A reader error always lies inside the text.
      if (doc.error().pos.start > t.size() || doc.error().pos.end > t.size()) __builtin_trap();
    }
    if (auto r = read_record_text<ProjectConfig>(t); !r) (void)r.error().render();
    if (auto r = read_record_text<FirewallConfig>(t); !r) (void)r.error().render();
  }
  return 0;
}
