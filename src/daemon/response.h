#pragma once
// The daemon's answer to one event: the playbooks that completed, those
// that failed (with their errors), those that had handled the event's id
// before (and when), and the actions and evidence of the runs, written as
// compact JSON.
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
  std::string details = {};  // the statement's details as compact JSON; empty: none
};

// A playbook whose run ended in an error; its actions and evidence up to
// the error are in the reply with the others'.
struct FailedPlaybook {
  std::string playbook;
  std::string error;
};

// A playbook that did not run for this event because the pair (event id,
// playbook) was handled before (or runs now), and when it was.
struct HandledBefore {
  std::string playbook;
  std::uint64_t at_ms = 0;
};

struct OstrelResponse {
  std::string event_id;
  std::vector<std::string> playbooks_matched;  // the playbooks that completed
  std::vector<FailedPlaybook> playbooks_failed;
  std::vector<HandledBefore> already_handled;
  std::vector<ActionRecord> actions_taken;
  std::vector<ResponseEvidence> evidence;
  std::uint64_t execution_time_ms = 0;
};

void append_json(std::string& out, const OstrelResponse& r);
std::string to_json(const OstrelResponse& r);

}  // namespace qorv::daemon
