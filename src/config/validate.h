#pragma once
// Checks of a loaded configuration against the process environment.
#include <string>
#include <vector>

#include "config/full_config.h"

namespace qorv::config {

// A warning of the configuration check: one message text.
struct ConfigWarning {
  std::string message;
  friend bool operator==(const ConfigWarning&, const ConfigWarning&) = default;
};

// Warnings for secrets that the settings name but the environment lacks,
// firewall first, then SIEM. Changes nothing and never fails.
std::vector<ConfigWarning> validate(const FullConfig& config);

}  // namespace qorv::config
