#pragma once
// The exact chart library file the incident page loads, and the hash the
// browser checks it against before running it. scripts/chart-sri computes
// the hash for a version; change both lines together.
#include <string_view>

namespace qorv::incident {

inline constexpr std::string_view kChartVersion = "4.6.3";
inline constexpr std::string_view kChartUrl = "https://cdn.jsdelivr.net/npm/chart.js@4.6.3/dist/chart.umd.min.js";
inline constexpr std::string_view kChartIntegrity =
    "sha384-15+MaZPOQzB6LgzespevqKOM2SRE6r5627BhWsFOtm0OQQS0adbw35Gsmt3mxPVE";

}  // namespace qorv::incident
