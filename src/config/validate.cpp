/*
 * Warns about environment variables that the firewall and SIEM settings name for their keys but
 * that are unset or not valid UTF-8.
 */
#include "config/validate.h"

#include <cstdlib>
#include <string_view>

#include "support/utf8.h"

namespace qorv::config {
namespace {

// Set (even to the empty text) and valid UTF-8.
bool available(const std::string& name) {
  // getenv stops at the first zero byte, so such a name would look up a different, shorter
  // variable.
  if (name.find('\0') != std::string::npos) return false;
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return false;
  const std::string_view v(value);
  for (std::size_t i = 0; i < v.size();) {
    const auto d = support::decode_utf8(v, i);
    if (!d.valid) return false;
    i += d.length;
  }
  return true;
}

}  // namespace

std::vector<ConfigWarning> validate(const FullConfig& config) {
  std::vector<ConfigWarning> out;
  // A paloalto section counts only while paloalto is also the chosen provider.
  if (const auto& fw = config.firewall; fw && fw->provider == "paloalto" && fw->paloalto) {
    if (const auto& var = fw->paloalto->api_key_env; var && !available(*var))
      out.push_back({"Missing env var " + *var + " for firewall.paloalto"});
  }
  if (const auto& siem = config.siem; siem && siem->splunk) {
    // An empty name means no variable was named, so nothing is missing.
    if (const auto& var = siem->splunk->api_key_env; !var.empty() && !available(var))
      out.push_back({"Missing env var for siem.splunk"});
  }
  return out;
}

}  // namespace qorv::config
