#pragma once
// The one JSON string writer shared by the evidence records, the evidence
// cache and the HTTP services, so that all of them escape alike.
#include <string>
#include <string_view>

namespace qorv::support {

// Appends `text` as a JSON string: '"', '\\' and bytes below 0x20 escaped
// (\b \t \n \f \r or \u00xx), every other byte as it is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace qorv::support
