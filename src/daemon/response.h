#pragma once
// The daemon's answer to one event: the playbooks that completed, their
// actions and their evidence, written as compact JSON.
#include <cstdint>
#include <string>
#include <vector>

namespace qorv::daemon {

struct ActionRecord {
  std::string playbook;
  std::string action;  // the adapter module, e.g. "firewall"
  std::string target;  // the logged call: action word and arguments
  bool success = true;
};

struct ResponseEvidence {
  std::string tag;
  std::string detail;
  std::uint64_t timestamp_ms = 0;
};

struct OstrelResponse {
  std::string event_id;
  std::vector<std::string> playbooks_matched;
  std::vector<ActionRecord> actions_taken;
  std::vector<ResponseEvidence> evidence;
  std::uint64_t execution_time_ms = 0;
};

void append_json(std::string& out, const OstrelResponse& r);
std::string to_json(const OstrelResponse& r);

}  // namespace qorv::daemon
