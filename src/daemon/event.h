#pragma once
// The security event that sources post to the daemon, its closed set of
// kinds and its strict JSON reader.
#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "ast/types.h"
#include "support/json.h"
#include "support/rfc3339.h"

namespace qorv::daemon {

// In declaration order: the order of the names listed in refusals.
enum class EventKind : std::uint8_t {
  BruteForce,
  RansomwareDetected,
  MalwareDetected,
  DataExfiltration,
  PrivilegeEscalation,
  LateralMovement,
  AccessKeyLeak,
  SecretLeak,
  PhishingDetected,
  SuspiciousLogin,
  ImpossibleTravel,
  DDoS,
  ConfigChange,
  ComplianceDrift,
  VulnerabilityFound,
  SupplyChainAlert,
  CustomSignal,
};
inline constexpr std::size_t kEventKinds = 17;

struct EventType {
  EventKind kind = EventKind::BruteForce;
  std::string custom;  // the carried text of a CustomSignal

  // A fixed name (exact case, untrimmed) gives that kind; any other text a
  // custom signal carrying it.
  static EventType from_str(std::string_view text);
  // The fixed kind's name, or the custom signal's text.
  std::string_view name() const;
  friend bool operator==(const EventType&, const EventType&) = default;
};

std::string_view kind_name(EventKind k);

// The language's own severities: an event's "High" is the playbook's `high`
// (ast::display), one table for both.
using Severity = ast::Severity;

// An IPv4 or IPv6 address in its standard text form (dotted decimal, or
// the compressed IPv6 form).
struct IpAddress {
  std::string text;
};
// The address a text holds, written in standard form; none when it holds none.
std::optional<IpAddress> parse_ip(std::string_view text);

struct OstrelEvent {
  std::string id;
  support::Instant timestamp;  // UTC
  EventType event_type;
  std::string source;
  Severity severity = Severity::Critical;
  std::optional<std::string> hostname;
  std::optional<IpAddress> source_ip;
  std::optional<IpAddress> dest_ip;
  std::optional<std::string> username;
  std::optional<std::string> file_path;
  std::optional<std::string> file_hash;
  std::optional<std::string> process_name;
  std::optional<std::uint32_t> process_pid;
  support::JsonValue raw_payload;
};

// The longest event id, in bytes: an id names an event, and the record of
// handled events keeps each one it acted on.
inline constexpr std::size_t kMaxEventIdBytes = 256;
// Why a text is no event id: empty, longer than kMaxEventIdBytes, not
// UTF-8, or holding a control character. None when it is one.
std::optional<std::string> id_refusal(std::string_view id);

// The whole body as one event (an object, or an array of its 14 fields in
// order), with the refusal's path and position.
std::expected<OstrelEvent, support::JsonError> read_event(std::string_view body);

}  // namespace qorv::daemon
