// The JSON and TOML readers of the builtins (json_read, toml_read and
// config_load, which tries JSON first and TOML second). Any text reads to a
// value or to nothing; what was read writes as JSON that reads back to the
// same JSON text; a TOML document is always an object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "values/builtins_data_format_convert.h"
#include "values/stdlib.h"

using namespace qorv::vm;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// The JSON text of a value that was read must itself read. Non-finite
// numbers write as the integer 0 and finite ones as floats, so from the
// second write on the text is a fixed point and the value survives.
std::string stable_json(const Value& v) {
  const std::string once = stdlib::json_text_of(&v);
  const auto back = stdlib::value_from_json_text(once);
  require(back.has_value());
  const std::string twice = stdlib::json_text_of(&*back);
  const auto again = stdlib::value_from_json_text(twice);
  require(again.has_value() && *again == *back);
  require(stdlib::json_text_of(&*again) == twice);
  return once;
}

constexpr std::uint16_t kConfigLoad = 249;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto json = stdlib::value_from_json_text(text);
  const auto toml = stdlib::value_from_toml_text(text);
  std::string expected = "null";
  if (toml) {
    require(toml->is<Object>());
    const std::string t = stable_json(*toml);
    if (!json) expected = t;
  }
  if (json) expected = stable_json(*json);

  const Value arg{std::string(text)};
  const Value loaded = stdlib::dispatch(kConfigLoad, std::span<const Value>(&arg, 1));
  require(stdlib::json_text_of(&loaded) == expected);
  return 0;
}
