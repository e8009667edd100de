/*
 * Writes a response as one JSON object, appending to the caller's string through a chained writer.
 * Each array is closed by the end() that opens the next statement, so the order of the statements
 * is also the nesting of the output.
 */
#include "daemon/response.h"

#include <chrono>

#include "support/json.h"
#include "support/rfc3339.h"

namespace qorv::daemon {

void append_json(std::string& out, const OstrelResponse& r) {
  support::JsonWriter w(out);
  w.object().key("event_id").text(r.event_id).key("playbooks_matched").array();
  for (const auto& name : r.playbooks_matched) w.text(name);
  w.end().key("playbooks_failed").array();
  for (const auto& f : r.playbooks_failed) w.object().key("playbook").text(f.playbook).key("error").text(f.error).end();
  w.end().key("already_handled").array();
  for (const auto& h : r.already_handled) {
    std::string at;
    // at_ms counts milliseconds from the Unix epoch, the origin of system_clock; the same instant
    // goes out as text and as the plain number.
    support::append_rfc3339(at, support::instant_of(std::chrono::system_clock::time_point(std::chrono::milliseconds(h.at_ms))));
    w.object().key("playbook").text(h.playbook).key("handled_at").text(at).key("handled_at_ms").number(h.at_ms).end();
  }
  w.end().key("actions_taken").array();
  for (const ActionRecord& a : r.actions_taken)
    w.object()
        .key("playbook")
        .text(a.playbook)
        .key("action")
        .text(a.action)
        .key("target")
        .text(a.target)
        .key("success")
        .boolean(a.success)
        .end();
  w.end().key("evidence").array();
  for (const ResponseEvidence& e : r.evidence) {
    w.object().key("tag").text(e.tag).key("detail").text(e.detail);
    // The details go in unquoted, so they must already be one valid JSON value. When empty, the
    // key is left out, as a key without a value would break the object.
    if (!e.details.empty()) w.key("details").raw(e.details);
    w.key("timestamp_ms").number(e.timestamp_ms).end();
  }
  w.end().key("execution_time_ms").number(r.execution_time_ms).end();
}

std::string to_json(const OstrelResponse& r) {
  std::string out;
  out.reserve(128);
  append_json(out, r);
  return out;
}

}  // namespace qorv::daemon
