#pragma once
// What the guard reads of the project configuration: the safety lists of
// the enabled integrations (the firewall's ranges among them), read once by
// the gate's readers, and the project's bound on targets. The front end
// fills it from the loaded configuration. A header of its own, so the
// settings readers need not include the whole guard.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gate/judge.h"

namespace qorv::vm {

struct GuardConfig {
  // The lists as written, in the order the settings give them.
  std::vector<gate::ListSpec> lists{};
  // The same lists read by their kinds' readers; null: not read yet (the
  // guard reads them, and refuses every restricting action when one does
  // not read).
  gate::SharedNets nets{};
  // The project's bound on the distinct targets of every check; 0: none.
  std::uint64_t max_blast_radius = 0;

  // The firewall's exclude_ranges as a list that holds on every module.
  static gate::ListSpec ranges(std::vector<std::string> entries) {
    return gate::ListSpec{"", "integrations/firewall.toml", "exclude_ranges", facts::TargetKind::Address,
                          std::move(entries)};
  }
};

}  // namespace qorv::vm
