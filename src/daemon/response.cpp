#include "daemon/response.h"

#include "support/json.h"

namespace qorv::daemon {

namespace {

void key(std::string& out, std::string_view k, bool first = false) {
  if (!first) out += ',';
  out += '"';
  out += k;
  out += "\":";
}

void text(std::string& out, std::string_view k, std::string_view v, bool first = false) {
  key(out, k, first);
  support::append_json_string(out, v);
}

}  // namespace

void append_json(std::string& out, const OstrelResponse& r) {
  out += '{';
  text(out, "event_id", r.event_id, true);
  key(out, "playbooks_matched");
  out += '[';
  for (std::size_t k = 0; k < r.playbooks_matched.size(); ++k) {
    if (k) out += ',';
    support::append_json_string(out, r.playbooks_matched[k]);
  }
  out += ']';
  key(out, "playbooks_failed");
  out += '[';
  for (std::size_t k = 0; k < r.playbooks_failed.size(); ++k) {
    if (k) out += ',';
    out += '{';
    text(out, "playbook", r.playbooks_failed[k].playbook, true);
    text(out, "error", r.playbooks_failed[k].error);
    out += '}';
  }
  out += ']';
  key(out, "actions_taken");
  out += '[';
  for (std::size_t k = 0; k < r.actions_taken.size(); ++k) {
    const ActionRecord& a = r.actions_taken[k];
    if (k) out += ',';
    out += '{';
    text(out, "playbook", a.playbook, true);
    text(out, "action", a.action);
    text(out, "target", a.target);
    key(out, "success");
    out += a.success ? "true" : "false";
    out += '}';
  }
  out += ']';
  key(out, "evidence");
  out += '[';
  for (std::size_t k = 0; k < r.evidence.size(); ++k) {
    const ResponseEvidence& e = r.evidence[k];
    if (k) out += ',';
    out += '{';
    text(out, "tag", e.tag, true);
    text(out, "detail", e.detail);
    key(out, "timestamp_ms");
    out += std::to_string(e.timestamp_ms);
    out += '}';
  }
  out += ']';
  key(out, "execution_time_ms");
  out += std::to_string(r.execution_time_ms);
  out += '}';
}

std::string to_json(const OstrelResponse& r) {
  std::string out;
  out.reserve(128);
  append_json(out, r);
  return out;
}

}  // namespace qorv::daemon
