#pragma once
// The agent's records: an incident, its indicators, the agent's settings, a
// decision and its action, the outcome of carrying a decision out, and the
// agent's error with its display texts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "evidence/clock.h"

namespace qorv::nerith {

enum class IocType : std::uint8_t { Ipv4, Ipv6, Domain, Sha256, Md5, Cve, Url, Email };

// The variant's name: "Ipv4", "Sha256", ...
std::string_view ioc_type_name(IocType t);

struct Ioc {
  IocType ioc_type;
  std::string value;  // the matched text, unchanged
  bool operator==(const Ioc&) const = default;
};

struct NerithContext {
  std::string incident_id;
  std::string summary;
  std::string severity;
  std::string raw_text;
  std::vector<Ioc> iocs;
};

struct NerithConfig {
  std::string model = "mock";
  std::optional<std::string> api_url;
  std::optional<std::string> api_key_env;
  double min_confidence = 0.7;
  std::size_t max_actions = 20;
};

struct ExecutePlaybook {
  std::string name;
  std::string source;
  bool operator==(const ExecutePlaybook&) const = default;
};
struct AlertOnly {
  std::string message;
  bool operator==(const AlertOnly&) const = default;
};
struct Investigate {
  std::vector<std::string> targets;
  bool operator==(const Investigate&) const = default;
};
struct Escalate {
  std::string reason;
  std::string urgency;
  bool operator==(const Escalate&) const = default;
};
struct NoAction {
  bool operator==(const NoAction&) const = default;
};
using NerithAction = std::variant<ExecutePlaybook, AlertOnly, Investigate, Escalate, NoAction>;

using Timestamp = evidence::Timestamp;

struct NerithDecision {
  NerithAction action;
  double confidence = 0;
  std::string reasoning;
  Timestamp decided_at;
};

struct ExecutionResult {
  NerithAction action;
  std::string reasoning;
  double confidence = 0;
  Timestamp decided_at;
  std::vector<std::string> actions;
  std::optional<std::string> output;
  std::size_t evidence_count = 0;
};

struct NerithError {
  enum class Kind : std::uint8_t {
    LlmQueryFailed,
    ResponseParse,
    LowConfidence,
    UnsafePrompt,
    SessionLimit,
    PlaybookValidation,
    GuardrailViolation,
    HttpError,
  };
  Kind kind;
  std::string text;          // the payload of the text kinds
  double confidence = 0;     // LowConfidence
  double threshold = 0;      // LowConfidence
  std::size_t limit = 0;     // SessionLimit

  static NerithError of(Kind k, std::string text) { return {k, std::move(text)}; }
  static NerithError low_confidence(double confidence, double threshold) {
    return {Kind::LowConfidence, {}, confidence, threshold};
  }
  static NerithError session_limit(std::size_t limit) { return {Kind::SessionLimit, {}, 0, 0, limit}; }

  // The one-line display text ("response parse error: ...", ...).
  std::string message() const;
};

// The decision as pretty JSON (two spaces a level, keys in fixed order, no
// final line break).
std::string decision_json(const NerithDecision& d);

// A float in the shortest form that reads back to the same value, with ".0"
// on whole numbers ("0.92", "1.0"); "null" when it is not finite.
std::string json_number(double v);

}  // namespace qorv::nerith
