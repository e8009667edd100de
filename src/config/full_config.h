#pragma once
// The loaded configuration of one project: the manifest and one section per
// integration, present exactly when the manifest's flag of that name is true.
#include <array>
#include <optional>
#include <string_view>

#include "config/records.h"
#include "config/records_cloud.h"
#include "config/records_security.h"

namespace qorv::config {

struct FullConfig {
  ProjectConfig project;
#define QORV_INTEGRATION(name, Record) std::optional<Record> name;
#include "config/integrations.def"
#undef QORV_INTEGRATION
  friend bool operator==(const FullConfig&, const FullConfig&) = default;
};

// The 22 integration names in flag order.
inline constexpr std::array<std::string_view, 22> kIntegrationNames = {
#define QORV_INTEGRATION(name, Record) #name,
#include "config/integrations.def"
#undef QORV_INTEGRATION
};

}  // namespace qorv::config
