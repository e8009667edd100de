// A model's reply and an incident's text are outside input. Any reply is a
// decision or a parse error; every extracted indicator is a piece of the
// text; a decision always writes its JSON.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "nerith/ioc.h"
#include "nerith/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const auto& ioc : qorv::nerith::extract_iocs(text))
    if (ioc.value.empty() || text.find(ioc.value) == std::string_view::npos) std::abort();
  static auto runtime = qorv::nerith::NerithRuntime::new_mock();
  auto decision = runtime.parse_response(text);
  if (!decision) {
    if (decision.error().kind != qorv::nerith::NerithError::Kind::ResponseParse) std::abort();
    return 0;
  }
  if (qorv::nerith::decision_json(*decision).empty()) std::abort();
  (void)runtime.validate_playbook(text);
  return 0;
}
