// Any request body is read as a transaction or refused. An accepted one's
// canonical text reads back to itself; a refusal's text is UTF-8 with a
// position.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/bind.h"
#include "support/utf8.h"
#include "veltrix/types.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto tx = qorv::veltrix::read_tx(body);
  if (!tx) {
    const auto r = qorv::net::refuse_body(tx.error());
    if (r.status != 400 && r.status != 422) std::abort();
    if (tx.error().line == 0 || !qorv::support::is_valid_utf8(r.text)) std::abort();
    return 0;
  }
  const std::string canon = qorv::veltrix::canonical_json(*tx);
  auto again = qorv::veltrix::read_tx(canon);
  if (!again || qorv::veltrix::canonical_json(*again) != canon) std::abort();
  return 0;
}
