#pragma once
// Entries of an incident report's timelines.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qorv::incident {

struct IncidentEvent {
  std::string kind;  // "alert", "action", "evidence", "error"; anything else shows as information
  std::string message;
  std::optional<std::string> reference;  // check name (timeline) or chain hash (evidence)
  std::uint64_t timestamp_ms = 0;        // origin is the caller's choice
  friend bool operator==(const IncidentEvent&, const IncidentEvent&) = default;
};

struct Timeline {
  std::vector<IncidentEvent> events;
  friend bool operator==(const Timeline&, const Timeline&) = default;
};

}  // namespace qorv::incident
