#pragma once
// The incident report: filled step by step in a builder, finished into a
// report stamped with its time, and rendered as one HTML page.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "incident/timeline.h"

namespace qorv::incident {

struct FrameworkCoverage {
  std::string framework;
  std::size_t covered = 0;
  std::size_t total = 0;
  std::uint8_t percent = 0;
  friend bool operator==(const FrameworkCoverage&, const FrameworkCoverage&) = default;
};

struct ComplianceSummary {
  std::vector<FrameworkCoverage> frameworks;  // in chart order
  std::size_t gap_count = 0;
  std::uint8_t overall_percent = 0;
  friend bool operator==(const ComplianceSummary&, const ComplianceSummary&) = default;
};

struct QuiltarReport {
  std::string title;
  std::string incident_id;
  Timeline timeline;
  Timeline evidence;
  std::string generated_at;  // RFC 3339, offset written +00:00
  std::optional<ComplianceSummary> compliance;
};

using Clock = std::chrono::system_clock;

// Every operation takes the builder by value and hands it back, so a builder
// lives in one chain of calls and is never shared.
struct ReportBuilder {
  std::string title;
  std::string incident_id;
  Timeline timeline;
  Timeline evidence;
  std::optional<ComplianceSummary> compliance;

  explicit ReportBuilder(std::string t) : title(std::move(t)) {}

  static ReportBuilder add_event(ReportBuilder b, IncidentEvent event);
  static ReportBuilder set_compliance(ReportBuilder b, ComplianceSummary summary);
  // Sorts the timeline by time (stable) and stamps the report with `now`.
  static QuiltarReport finish(ReportBuilder b, Clock::time_point now = Clock::now());
  static std::string build_html(ReportBuilder b, Clock::time_point now = Clock::now());
};

}  // namespace qorv::incident
