/*
 * Turns a prompt into the model's reply text, either from keyword rules or by one HTTP POST. Both
 * ways hand back a string that is expected to hold a JSON object with an action_type and a
 * confidence; neither looks inside it, which is left to the caller. The HTTP path checks the key,
 * builds the body, posts it, then digs the content string out of the response envelope, stopping
 * at the first step that fails. No state is kept between queries.
 */
#include "nerith/llm.h"

#include <array>

#include <fmt/format.h>

#include "net/client.h"
#include "stdlib/text_algorithms.h"
#include "support/json.h"

namespace qorv::nerith {

namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Goes through the JSON writer because the playbook sources contain line breaks, which a JSON
// string may hold only in escaped form. The fixed replies below have none and are plain literals.
std::string playbook_reply(double confidence, std::string_view reasoning, std::string_view name,
                           std::string_view source) {
  support::JsonObject reply;
  reply.emplace("action_type", "execute_playbook");
  reply.emplace("confidence", confidence);
  reply.emplace("reasoning", reasoning);
  reply.emplace("playbook_name", name);
  reply.emplace("generated_playbook", source);
  return support::json_text(support::JsonValue(std::move(reply)));
}

constexpr std::string_view kSystemPrompt =
    "You are NERITH, a cybersecurity AI analyst for the Yarrowmont Qorv platform. Respond only with a JSON object "
    "containing: action_type, confidence (0.0-1.0), reasoning, and the relevant optional fields (generated_playbook, "
    "playbook_name, targets, escalation_reason, urgency, message).";

}  // namespace

std::string MockLlmClient::query(std::string_view prompt) {
  // The closing instruction of a prompt lists the action names, "investigate" among them, so
  // searching it too would make the scan rule fire on prompts that have nothing to do with
  // scanning. Without the marker, find gives npos and substr keeps the whole prompt.
  const auto cut = prompt.find("Respond with");
  const std::string text = stdlib::str_lower(prompt.substr(0, cut));
  const auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (contains(text, w)) return true;
    return false;
  };
  // Rule order decides when several match: a text with both "port scan" and "failed login" gets
  // the brute-force playbook at 0.92, not the investigation at 0.81.
  if (any({"brute", "ssh_bruteforce", "failed login"}))
    return playbook_reply(0.92,
                          "High-frequency failed SSH logins indicate a brute force attack. Isolating the host is the "
                          "correct immediate response.",
                          "brute_force_response", kPlaybookBruteForce);
  if (any({"ransomware", "ransom"}))
    return playbook_reply(0.95, "Ransomware activity detected. Immediate host isolation and snapshot are required.",
                          "ransomware_response", kPlaybookRansomware);
  if (any({"scan", "enumerat", "investigate"}))
    return R"({"action_type": "investigate", "confidence": 0.81, "reasoning": "Scanning/enumeration pattern detected. Gather more context before taking action.", "targets": ["source_ip", "destination_ports", "user_agent"]})";
  // "critical" alone is not enough; without "escalate" beside it or a zero-day word, the text
  // falls through to the alert.
  if (any({"zero-day", "0-day"}) || (contains(text, "escalate") && contains(text, "critical")))
    return R"({"action_type": "escalate", "confidence": 0.88, "reasoning": "Critical severity incident requires human review and escalation.", "escalation_reason": "Critical severity incident detected", "urgency": "high"})";
  // The lowest confidence of the mock's replies: 0.73 passes the default threshold of 0.7, but a
  // runtime set to 0.8 turns this answer into a low-confidence error.
  return R"({"action_type": "alert_only", "confidence": 0.73, "reasoning": "Incident does not match high-confidence patterns. Generating alert for analyst review.", "message": "Anomalous activity detected — manual review recommended"})";
}

std::string HttpLlmClient::request_body(std::string_view prompt) const {
  const auto message = [](std::string_view content, std::string_view role) {
    support::JsonObject m;
    m.emplace("content", content);
    m.emplace("role", role);
    return support::JsonValue(std::move(m));
  };
  support::JsonObject format;
  format.emplace("type", "json_object");
  support::JsonObject body;
  body.emplace("messages", support::JsonArray{message(kSystemPrompt, "system"), message(prompt, "user")});
  body.emplace("model", model);
  body.emplace("response_format", std::move(format));
  return support::json_text(support::JsonValue(std::move(body)));
}

namespace {

// A header value may not hold line breaks or other control characters:
// such a key would smuggle headers into the request.
bool valid_header_value(std::string_view v) {
  // The unsigned type matters: where plain char is signed, bytes from 0x80 up would be negative
  // and fail the < 0x20 test. Tabs are refused as well.
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

NerithError http_error(std::string text) { return NerithError::of(NerithError::Kind::HttpError, std::move(text)); }

}  // namespace

std::expected<std::string, NerithError> HttpLlmClient::query(std::string_view prompt) const {
  // Tested before the header is assembled, so nothing is sent with a bad key, and the error text
  // does not repeat the key.
  if (!valid_header_value(api_key)) return std::unexpected(http_error("the API key is not a valid header value"));
  const auto answer = net::http_post({
      .url = endpoint,
      .headers = {{"Authorization", "Bearer " + api_key}, {"Content-Type", "application/json"}},
      .body = request_body(prompt),
      .connect_timeout = connect_timeout,
      .total_timeout = total_timeout,
      .max_response_bytes = max_response_bytes,
  });
  if (!answer) return std::unexpected(http_error(answer.error().text));

  support::JsonReader reader(answer->body);
  support::JsonValue reply;
  if (!reader.read_value(reply) || !reader.finish())
    return std::unexpected(http_error(fmt::format("error decoding response body: {}", reader.error().detail())));
  // An error status whose body still holds the content counts as an answer.
  const auto no_content = [] { return NerithError::of(NerithError::Kind::ResponseParse, "no content in LLM response"); };
  // Walks choices[0].message.content. Each step yields null when a member is absent or has the
  // wrong type, so an odd reply ends in no_content instead of a bad access; the empty-list test
  // must come before front().
  const auto* choices = support::find_member(reply, "choices");
  const auto* list = choices ? std::get_if<support::JsonArray>(&choices->v) : nullptr;
  if (!list || list->empty()) return std::unexpected(no_content());
  const auto* message = support::find_member(list->front(), "message");
  const auto* content = message ? support::find_member(*message, "content") : nullptr;
  const auto* text = content ? std::get_if<std::string>(&content->v) : nullptr;
  if (!text) return std::unexpected(no_content());
  return *text;
}

}  // namespace qorv::nerith
