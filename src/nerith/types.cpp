/*
 * Turns the agent's records into text: names for indicator types, display lines for errors, and a
 * decision as indented JSON. The JSON is built by hand: the helpers append to one shared string,
 * so calls must run in the order the members should appear, each saying whether a comma follows.
 * Type names and action tags come from tables indexed by position, tying them to declaration order
 * in the header.
 */
#include "nerith/types.h"

#include <array>
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "support/rfc3339.h"
#include "support/json_text.h"

namespace qorv::nerith {

// The table is indexed by the enum's numeric value, so it must list the names in the enum's order;
// a new type needs an entry here too.
std::string_view ioc_type_name(IocType t) {
  static constexpr std::array<std::string_view, 8> kNames{"Ipv4", "Ipv6", "Domain", "Sha256",
                                                          "Md5",  "Cve",  "Url",    "Email"};
  return kNames[static_cast<std::size_t>(t)];
}

// Each kind reads only the fields its factory fills. A confidence of 0.654 against a threshold of
// 0.7 reads "confidence 0.65 below threshold 0.70".
std::string NerithError::message() const {
  switch (kind) {
    case Kind::LlmQueryFailed: return fmt::format("LLM query failed: {}", text);
    case Kind::ResponseParse: return fmt::format("response parse error: {}", text);
    case Kind::LowConfidence: return fmt::format("confidence {:.2f} below threshold {:.2f}", confidence, threshold);
    case Kind::UnsafePrompt: return fmt::format("unsafe prompt blocked: {}", text);
    case Kind::SessionLimit: return fmt::format("session action limit reached ({})", limit);
    case Kind::PlaybookValidation: return fmt::format("playbook validation failed: {}", text);
    case Kind::GuardrailViolation: return fmt::format("guardrail violation: {}", text);
    case Kind::HttpError: return fmt::format("HTTP error: {}", text);
  }
  return text;
}

std::string json_number(double v) {
  if (!std::isfinite(v)) return "null";
  std::string s = fmt::format("{}", v);
  // Text with a point or an exponent already reads as a float: 1 becomes "1.0", while "0.92" and
  // "1e+20" stay as they are.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

namespace {

void key(std::string& out, int indent, std::string_view name) {
  out.append(static_cast<std::size_t>(indent), ' ');
  support::append_json_string(out, name);
  out += ": ";
}

void string_member(std::string& out, int indent, std::string_view name, std::string_view value, bool last = false) {
  key(out, indent, name);
  support::append_json_string(out, value);
  out += last ? "\n" : ",\n";
}

// Tags follow the order of the variant's alternatives, because index() picks the entry.
std::string_view action_tag(const NerithAction& a) {
  static constexpr std::array<std::string_view, 5> kTags{"execute_playbook", "alert_only", "investigate", "escalate",
                                                         "no_action"};
  return kTags[a.index()];
}

}  // namespace

std::string decision_json(const NerithDecision& d) {
  std::string out = "{\n";
  key(out, 2, "action");
  out += "{\n";
  // NoAction has no further members, so its action_type is the last one and takes no comma.
  const bool bare = std::holds_alternative<NoAction>(d.action);
  string_member(out, 4, "action_type", action_tag(d.action), bare);
  if (const auto* p = std::get_if<ExecutePlaybook>(&d.action)) {
    string_member(out, 4, "name", p->name);
    string_member(out, 4, "source", p->source, true);
  } else if (const auto* a = std::get_if<AlertOnly>(&d.action)) {
    string_member(out, 4, "message", a->message, true);
  } else if (const auto* i = std::get_if<Investigate>(&d.action)) {
    key(out, 4, "targets");
    if (i->targets.empty()) {
      out += "[]\n";
    } else {
      out += "[\n";
      for (std::size_t n = 0; n < i->targets.size(); ++n) {
        out += "      ";
        support::append_json_string(out, i->targets[n]);
        out += n + 1 < i->targets.size() ? ",\n" : "\n";
      }
      out += "    ]\n";
    }
  } else if (const auto* e = std::get_if<Escalate>(&d.action)) {
    string_member(out, 4, "reason", e->reason);
    string_member(out, 4, "urgency", e->urgency, true);
  }
  out += "  },\n";
  key(out, 2, "confidence");
  out += json_number(d.confidence);
  out += ",\n";
  string_member(out, 2, "reasoning", d.reasoning);
  key(out, 2, "decided_at");
  support::append_json_string(out, support::rfc3339(support::instant_of(d.decided_at), support::UtcMark::Z));
  out += "\n}";
  return out;
}

}  // namespace qorv::nerith
