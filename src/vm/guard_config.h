#pragma once
// What the guard reads of the project configuration: the firewall section's
// exclusion ranges, present when the firewall integration is enabled, and
// the other safety nets of the enabled integrations (vm/exclusion.h). The
// front end fills it from the loaded configuration. A header of its own, so
// the settings readers need not include the whole guard.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vm/exclusion.h"

namespace qorv::vm {

struct FirewallSection {
  std::vector<std::string> exclude_ranges;
};
struct GuardConfig {
  std::optional<FirewallSection> firewall;
  // The project's bound on the distinct targets of every check; 0: none.
  std::uint64_t max_blast_radius = 0;
  std::vector<SafetyList> safety_lists;
};

}  // namespace qorv::vm
