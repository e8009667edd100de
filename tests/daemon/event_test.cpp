// The event reader: what a body becomes, and the exact refusal of each
// body that is not an event.
#include <gtest/gtest.h>

#include <string>

#include "daemon/daemon.h"
#include "daemon/event.h"
#include "net/bind.h"

namespace qorv::daemon {
namespace {

// A complete event in object form with `extra` spliced in after the
// required fields (which a test may repeat or override through it).
std::string event_with(std::string_view fields) {
  return std::string(R"({"id":"e1","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"BruteForce"},)") +
         std::string(fields) + "}";
}
// Completes what event_with leaves open. raw_payload has to be present even when it is null: null
// is accepted, while a body without the field is refused as missing it.
const std::string kRest = R"("source":"edr","severity":"High","raw_payload":null)";

// Status 200 with empty text stands for a body that was read as an event, so accepted and refused
// bodies can share one table.
struct Refusal {
  unsigned status;
  std::string text;
};

// Runs the body through the reader and turns its error into a reply with net::refuse_body, so the
// tests pin the status and text of that reply rather than the reader's error value.
Refusal refusal_of(std::string_view body) {
  auto ev = read_event(body);
  if (ev) return {200, ""};
  auto r = net::refuse_body(ev.error());
  return {r.status, r.text};
}

constexpr std::string_view k422 = "Failed to deserialize the JSON body into the target type: ";
// Broken syntax is not the only way here: a severity of 1 and an array of 15 elements also get a
// 400, although both are well-formed JSON. Moving such a case between the two statuses changes
// what these tables expect.
constexpr std::string_view k400 = "Failed to parse the request body as JSON: ";

// A severity is one of five names, exactly as written.
TEST(EventReader, SeverityNamesAreExact) {
  const std::pair<const char*, Severity> names[] = {
      {"Critical", Severity::Critical}, {"High", Severity::High},       {"Medium", Severity::Medium},
      {"Low", Severity::Low},           {"Warning", Severity::Warning},
  };
  for (const auto& [text, severity] : names) {
    // severity comes last because the raw string stops just after its opening quote: the name is
    // appended, then the closing quote. The order of the fields does not matter to the reader.
    auto ev = read_event(event_with(std::string(R"("source":"edr","raw_payload":null,"severity":")") + text + "\""));
    ASSERT_TRUE(ev) << text;
    EXPECT_EQ(ev->severity, severity) << text;
  }
  // Near misses of real names: another case, a trailing blank, nothing at all, and a word outside
  // the five. A reader that trimmed or folded case would accept some of them.
  for (const char* text : {"critical", "CRITICAL", "Critical ", "", "Info", "warning"}) {
    const Refusal r =
        refusal_of(event_with(std::string(R"("source":"edr","raw_payload":null,"severity":")") + text + "\""));
    EXPECT_EQ(r.status, 422u) << text;
    // The rejected text is echoed unaltered between backquotes, so the empty name gives two
    // backquotes side by side. Only the start is compared, since the position follows.
    EXPECT_TRUE(r.text.starts_with(std::string(k422) + "severity: unknown variant `" + text +
                                   "`, expected one of `Critical`, `High`, `Medium`, `Low`, `Warning`"))
        << r.text;
  }
}

TEST(EventReader, RefusalsCarryStatusPathAndMessage) {
  struct Case {
    std::string body;
    unsigned status;
    std::string text_prefix;  // the refusal up to its position
  };
  // Shared tail of the unknown-kind message. The order of the names is part of the expected text,
  // so adding or reordering a kind in the reader's list means changing it here too.
  const std::string kinds =
      "one of `BruteForce`, `RansomwareDetected`, `MalwareDetected`, `DataExfiltration`, `PrivilegeEscalation`, "
      "`LateralMovement`, `AccessKeyLeak`, `SecretLeak`, `PhishingDetected`, `SuspiciousLogin`, "
      "`ImpossibleTravel`, `DDoS`, `ConfigChange`, `ComplianceDrift`, `VulnerabilityFound`, `SupplyChainAlert`, "
      "`CustomSignal`";
  // Refusals name the place by field name in the object form and by zero-based index in the array
  // form, as in [3] for the fourth element. The second row lacks both id and source, and id is the
  // one reported. The array rows bracket the required 14 elements with 13 and 15. 4294967296 is
  // one past the largest u32. The last row nests 130 arrays in an unknown field: skipped fields
  // are still held to the depth limit.
  const Case cases[] = {
      {event_with(R"("source":"edr","severity":"High")"), 422, std::string(k422) + "missing field `raw_payload`"},
      {R"({"timestamp":"2024-05-01T12:00:00Z","event_type":["DDoS",null],"severity":"Low","raw_payload":1})", 422,
       std::string(k422) + "missing field `id`"},
      {event_with(R"("id":"again",)" + kRest), 422, std::string(k422) + "duplicate field `id`"},
      {event_with(R"("source":"edr","severity":"High","raw_payload":null,"event_type":{"type":"DDoS"})"), 422,
       std::string(k422) + "duplicate field `event_type`"},
      {R"({"id":"e","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"bruteforce"},)" + kRest + "}", 422,
       std::string(k422) + "event_type.type: unknown variant `bruteforce`, expected " + kinds},
      {R"({"id":"e","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"CustomSignal"},)" + kRest + "}", 422,
       std::string(k422) + "event_type: missing field `value`"},
      {R"({"id":"e","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"DDoS","value":"x"},)" + kRest + "}", 422,
       std::string(k422) + "event_type.value: invalid type: string \"x\", expected unit variant EventType::DDoS"},
      {R"({"id":"e","timestamp":"2024-05-01T12:00:00Z","event_type":{"value":null},)" + kRest + "}", 422,
       std::string(k422) + "event_type: missing field `type`"},
      {R"({"id":"e","timestamp":"2024-05-01T12:00:00Z","event_type":["DDoS"],)" + kRest + "}", 422,
       std::string(k422) + "event_type: invalid length 1, expected adjacently tagged enum EventType"},
      {event_with(R"("source":"edr","severity":"Severe","raw_payload":null)"), 422,
       std::string(k422) + "severity: unknown variant `Severe`, expected one of `Critical`, `High`, `Medium`, `Low`, "
                           "`Warning`"},
      {event_with(R"("source":"edr","severity":1,"raw_payload":null)"), 400, std::string(k400)},
      {event_with(kRest + R"(,"process_pid":-1)"), 422,
       std::string(k422) + "process_pid: invalid value: integer `-1`, expected u32"},
      {event_with(kRest + R"(,"process_pid":4294967296)"), 422,
       std::string(k422) + "process_pid: invalid value: integer `4294967296`, expected u32"},
      {event_with(kRest + R"(,"process_pid":1.5)"), 422,
       std::string(k422) + "process_pid: invalid type: floating point `1.5`, expected u32"},
      {event_with(kRest + R"(,"source_ip":"db01.example")"), 422,
       std::string(k422) + "source_ip: invalid IP address syntax"},
      {event_with(kRest + R"(,"dest_ip":7)"), 422,
       std::string(k422) + "dest_ip: invalid type: integer `7`, expected IP address"},
      {event_with(kRest + R"(,"hostname":true)"), 422,
       std::string(k422) + "hostname: invalid type: boolean `true`, expected a string"},
      {R"({"id":"e","timestamp":12,"event_type":["DDoS",null],)" + kRest + "}", 422,
       std::string(k422) + "timestamp: invalid type: integer `12`, expected an RFC 3339 formatted date and time string"},
      {R"(["e","2024-05-01T12:00:00Z",["DDoS",null],"s","Low",null,null,null,null,null,null,null,null])", 422,
       std::string(k422) + "invalid length 13, expected struct OstrelEvent with 14 elements"},
      {R"(["e","2024-05-01T12:00:00Z",["DDoS",null],"s","Low",null,null,null,null,null,null,null,null,1,2])", 400,
       std::string(k400)},
      {R"(["e","2024-05-01T12:00:00Z",["DDoS",null],7,"Low",null,null,null,null,null,null,null,null,1])", 422,
       std::string(k422) + "[3]: invalid type: integer `7`, expected a string"},
      {"\"just text\"", 422, std::string(k422) + "invalid type: string \"just text\", expected struct OstrelEvent"},
      {event_with(kRest) + " x", 400, std::string(k400) + "trailing characters"},
      {event_with(kRest + R"(,"raw_payload2":)" + std::string(130, '[') + std::string(130, ']')), 400,
       std::string(k400) + "raw_payload2[0][0][0]"},
  };
  for (const auto& c : cases) {
    const Refusal r = refusal_of(c.body);
    EXPECT_EQ(r.status, c.status) << c.body << "\n" << r.text;
    EXPECT_TRUE(r.text.starts_with(c.text_prefix)) << c.body << "\n got: " << r.text << "\nwant: " << c.text_prefix;
    // A 200 carries no text, so looking for a position there would only add a second failure to
    // the status mismatch. Each body is a single line, so the line is 1; the column varies by case
    // and is left open.
    if (r.status != 200) {
      EXPECT_NE(r.text.find(" at line 1 column "), std::string::npos) << r.text;
    }
  }
}

// The four bodies differ in form but must give equal events, so one set of checks serves them all.
// Severity may also be written as a map from the name to null, and members with unknown names are
// skipped, inside event_type as well.
TEST(EventReader, AcceptedFormsReadTheSameEvent) {
  // Object with optional fields absent, with them null, the array form, the
  // kind as an array and with "value" first.
  const std::string bodies[] = {
      event_with(kRest),
      event_with(kRest + R"(,"hostname":null,"source_ip":null,"dest_ip":null,"username":null,"file_path":null,)"
                         R"("file_hash":null,"process_name":null,"process_pid":null,"unknown":{"a":[1]})"),
      R"(["e1","2024-05-01T14:00:00+02:00",["BruteForce",null],"edr",{"High":null},null,null,null,null,null,null,null,null,null])",
      R"({"id":"e1","timestamp":"2024-05-01T12:00:00Z","event_type":{"value":null,"x":1,"type":"BruteForce"},)" + kRest +
          "}",
  };
  for (const auto& body : bodies) {
    auto ev = read_event(body);
    ASSERT_TRUE(ev) << body << "\n" << ev.error().detail();
    EXPECT_EQ(ev->id, "e1");
    // A kind other than CustomSignal carries no value, so the second member stays empty whether
    // "value" was null or absent.
    EXPECT_EQ(ev->event_type, (EventType{EventKind::BruteForce, {}}));
    EXPECT_EQ(ev->severity, Severity::High);
    // The array body gives 14:00:00+02:00; two hours off leaves 12:00:00Z, the same instant as the
    // other three. The offset it was written with is not kept in the output.
    EXPECT_EQ(support::rfc3339(ev->timestamp), "2024-05-01T12:00:00Z");
    // An optional field sent as null and one left out both end as an empty optional; code using
    // the event cannot tell them apart.
    EXPECT_FALSE(ev->hostname || ev->source_ip || ev->dest_ip || ev->username || ev->file_path || ev->file_hash ||
                 ev->process_name || ev->process_pid);
  }
}

TEST(EventReader, FieldValues) {
  // Values at their edges: 4294967295 is the largest u32, and 100 nested arrays in raw_payload are
  // within the depth limit that the 130 of the refusal table exceed.
  auto ev = read_event(
      R"({"id":"e","timestamp":"2024-05-01T12:00:00.5Z","event_type":{"type":"CustomSignal","value":"honeypot"},)"
      R"("source":"s","severity":"Warning","source_ip":"2001:0db8:0000:0000:0000:0000:0000:0001","dest_ip":"10.0.0.1",)"
      R"("process_pid":4294967295,"raw_payload":)" +
      std::string(100, '[') + std::string(100, ']') + "}");
  ASSERT_TRUE(ev) << ev.error().detail();
  // A CustomSignal with a value equals what from_str makes of the same text, so a kind from a body
  // and one built from a plain name compare alike.
  EXPECT_EQ(ev->event_type, EventType::from_str("honeypot"));
  // The address is kept in its short form, not as sent: leading zeros go and the run of zero
  // groups becomes "::".
  EXPECT_EQ(ev->source_ip->text, "2001:db8::1");
  EXPECT_EQ(ev->dest_ip->text, "10.0.0.1");
  EXPECT_EQ(ev->process_pid, 4294967295u);
  EXPECT_EQ(ev->severity, Severity::Warning);
}

// An id names one event for good (the record keeps every id that acted):
// empty, overlong, non-text and control-character ids are refused, in both
// forms, before anything runs; every id up to the limit is read as it is.
TEST(EventReader, EventIdsAreTextOfBoundedLength) {
  // Takes the id as raw JSON, quotes included, so that a case can also put a number, a map or null
  // in its place.
  const auto body = [](std::string_view id_json) {
    return std::string(R"({"id":)") + std::string(id_json) +
           R"(,"timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"BruteForce"},)" + kRest + "}";
  };
  // The longest id allowed. One more 'x' makes 257 bytes, and the expected message spells out 257
  // and 256, so changing the constant means changing that text as well.
  const std::string max(kMaxEventIdBytes, 'x');
  const struct {
    std::string id_json;
    unsigned status;
    std::string text_prefix;
  } cases[] = {
      {R"("")", 422, std::string(k422) + "id: invalid event id: an id must not be empty at line 1 column"},
      {'"' + max + 'x' + '"', 422,
       std::string(k422) + "id: invalid event id: 257 bytes, longer than the 256 an id may have at line 1"},
      {"\"" + std::string(300000, 'y') + "\"", 422, std::string(k422) + "id: invalid event id: 300000 bytes"},
      {R"("ab\u0000c")", 422, std::string(k422) + "id: invalid event id: a control character at byte 2"},
      {R"("line\nfeed")", 422, std::string(k422) + "id: invalid event id: a control character at byte 4"},
      {R"("c1\u0085")", 422, std::string(k422) + "id: invalid event id: a control character at byte 2"},
      {"\"bad\xff\"", 400, std::string(k400)},
      {R"("\ud800")", 400, std::string(k400)},
      {"7", 422, std::string(k422) + "id: invalid type: integer `7`, expected a string"},
      {R"({"id":"x"})", 422, std::string(k422) + "id: invalid type: map, expected a string"},
      {"null", 422, std::string(k422) + "id: invalid type: null, expected a string"},
      {'"' + max + '"', 200, ""},
      {R"("ev-1 \u00e9\u4e2d")", 200, ""},
  };
  for (const auto& c : cases) {
    const Refusal r = refusal_of(body(c.id_json));
    // Cut to 40 characters, since one case holds an id of 300000 bytes that would flood the
    // failure output.
    EXPECT_EQ(r.status, c.status) << c.id_json.substr(0, 40) << " " << r.text;
    EXPECT_TRUE(r.text.starts_with(c.text_prefix)) << r.text;
  }
  // The array form reads the id by the same rule.
  const Refusal arr = refusal_of(R"(["","2024-05-01T12:00:00Z",["DDoS",null],"edr","Low",null,null,null,null,null,null,null,null,1])");
  EXPECT_EQ(arr.status, 422u);
  // Same message as in the object form; just the path differs, [0] in place of id.
  EXPECT_TRUE(arr.text.starts_with(std::string(k422) + "[0]: invalid event id: an id must not be empty")) << arr.text;
  // The left side is a JSON escape decoded by the reader, the right side a C++ one: the id must
  // come out as the real character, with its blank kept.
  EXPECT_EQ(read_event(body(R"("ev-1 \u00e9")"))->id, "ev-1 \u00e9");
}

TEST(EventType, FromStrComparesExactly) {
  EXPECT_EQ(EventType::from_str("DDoS"), (EventType{EventKind::DDoS, {}}));
  // None of these is matched as a built-in kind, so each becomes a custom signal whose name is the
  // text untouched. Even "CustomSignal" and the empty text take this path.
  for (std::string_view text : {"CustomSignal", "", "ddos", " DDoS"}) {
    const auto t = EventType::from_str(text);
    EXPECT_EQ(t.kind, EventKind::CustomSignal) << text;
    EXPECT_EQ(t.name(), text);
  }
  // Equality covers the custom text and not just the kind: both sides are CustomSignal and differ
  // only in case.
  EXPECT_NE(EventType::from_str("x"), EventType::from_str("X"));
}

}  // namespace
}  // namespace qorv::daemon

namespace qorv::daemon {
namespace {

// An event's address is read by the one address reader the guard uses: what
// it reads as one address is kept in its plain form, anything else refused.
TEST(EventReader, AddressesReadByTheOneReader) {
  // Fullwidth digits and ideographic full stops read as their ASCII forms, and an IPv4 address
  // mapped into IPv6 comes out as plain IPv4. In the short form "10.1" the last number fills the
  // three remaining bytes, hence 10.0.0.1.
  const std::pair<const char*, const char*> read[] = {
      {"\uff11\uff10\u3002\uff11\u3002\uff12\u3002\uff13", "10.1.2.3"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"10.1", "10.0.0.1"},
      {"2001:0db8::0001", "2001:db8::1"},
  };
  for (const auto& [text, plain] : read) {
    const auto ip = parse_ip(text);
    ASSERT_TRUE(ip) << text;
    EXPECT_EQ(ip->text, plain);
  }
  // A port, a prefix length, a leading zero, a host name and a trailing dot each make the text
  // something other than one plain address, and none is trimmed to fit.
  for (const char* text : {"10.1.2.3:80", "10.0.0.0/8", "010.1.2.3", "db01.example", "10.1.2.3."})
    EXPECT_FALSE(parse_ip(text)) << text;
}

TEST(DaemonBind, LoopbackByTheOneReader) {
  for (const char* host : {"127.0.0.1", "127.1", "::1", "::ffff:127.0.0.1", "\uff11\uff12\uff17.0.0.1"})
    EXPECT_FALSE(bind_refusal(host, std::nullopt)) << host;
  for (const char* host : {"0.0.0.0", "10.1.2.3", "::"}) EXPECT_TRUE(bind_refusal(host, std::nullopt)) << host;
  EXPECT_TRUE(bind_refusal("localhost", std::nullopt));  // a name, not an address
}

}  // namespace
}  // namespace qorv::daemon
