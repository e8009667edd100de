#include "nerith/llm.h"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "stdlib/text_algorithms.h"
#include "support/json_text.h"

namespace qorv::nerith {

namespace {

bool contains(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

std::string playbook_reply(std::string_view confidence, std::string_view reasoning, std::string_view name,
                           std::string_view source) {
  std::string out = "{\"action_type\": \"execute_playbook\", \"confidence\": ";
  out.append(confidence).append(", \"reasoning\": ");
  support::append_json_string(out, reasoning);
  out += ", \"playbook_name\": ";
  support::append_json_string(out, name);
  out += ", \"generated_playbook\": ";
  support::append_json_string(out, source);
  out += '}';
  return out;
}

constexpr std::string_view kSystemPrompt =
    "You are NERITH, a cybersecurity AI analyst for the Yarrowmont Qorv platform. Respond only with a JSON object "
    "containing: action_type, confidence (0.0-1.0), reasoning, and the relevant optional fields (generated_playbook, "
    "playbook_name, targets, escalation_reason, urgency, message).";

}  // namespace

std::string MockLlmClient::query(std::string_view prompt) {
  const auto cut = prompt.find("Respond with");
  const std::string text = stdlib::str_lower(prompt.substr(0, cut));
  const auto any = [&](std::initializer_list<std::string_view> words) {
    for (std::string_view w : words)
      if (contains(text, w)) return true;
    return false;
  };
  if (any({"brute", "ssh_bruteforce", "failed login"}))
    return playbook_reply("0.92",
                          "High-frequency failed SSH logins indicate a brute force attack. Isolating the host is the "
                          "correct immediate response.",
                          "brute_force_response", kPlaybookBruteForce);
  if (any({"ransomware", "ransom"}))
    return playbook_reply("0.95", "Ransomware activity detected. Immediate host isolation and snapshot are required.",
                          "ransomware_response", kPlaybookRansomware);
  if (any({"scan", "enumerat", "investigate"}))
    return R"({"action_type": "investigate", "confidence": 0.81, "reasoning": "Scanning/enumeration pattern detected. Gather more context before taking action.", "targets": ["source_ip", "destination_ports", "user_agent"]})";
  if (any({"zero-day", "0-day"}) || (contains(text, "escalate") && contains(text, "critical")))
    return R"({"action_type": "escalate", "confidence": 0.88, "reasoning": "Critical severity incident requires human review and escalation.", "escalation_reason": "Critical severity incident detected", "urgency": "high"})";
  return R"({"action_type": "alert_only", "confidence": 0.73, "reasoning": "Incident does not match high-confidence patterns. Generating alert for analyst review.", "message": "Anomalous activity detected — manual review recommended"})";
}

std::string HttpLlmClient::request_body(std::string_view prompt) const {
  std::string out = R"({"messages":[{"content":)";
  support::append_json_string(out, kSystemPrompt);
  out += R"(,"role":"system"},{"content":)";
  support::append_json_string(out, prompt);
  out += R"(,"role":"user"}],"model":)";
  support::append_json_string(out, model);
  out += R"(,"response_format":{"type":"json_object"}})";
  return out;
}

namespace {

void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Sink {
  std::string body;
  std::size_t limit;
  bool over = false;
};

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const std::size_t n = size * count;
  if (sink->body.size() + n > sink->limit) {
    sink->over = true;
    return 0;  // ends the transfer with a write error
  }
  sink->body.append(data, n);
  return n;
}

// A header value may not hold line breaks or other control characters:
// such a key would smuggle headers into the request.
bool valid_header_value(std::string_view v) {
  for (unsigned char c : v)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

NerithError http_error(std::string text) { return NerithError::of(NerithError::Kind::HttpError, std::move(text)); }

}  // namespace

std::expected<std::string, NerithError> HttpLlmClient::query(std::string_view prompt) const {
  if (!valid_header_value(api_key)) return std::unexpected(http_error("the API key is not a valid header value"));
  init_curl_once();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) return std::unexpected(http_error("could not start the HTTP client"));
  CURL* h = curl.get();
  const std::string body = request_body(prompt);
  const std::string auth = "Authorization: Bearer " + api_key;
  curl_slist* headers = curl_slist_append(nullptr, auth.c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  Sink sink{{}, max_response_bytes};
  char error_text[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(h, CURLOPT_URL, endpoint.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);  // the key goes to the endpoint named, nowhere else
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout.count()));
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total_timeout.count()));
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_response_bytes));
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(h, CURLOPT_POST, 1L);
  curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

  const CURLcode rc = curl_easy_perform(h);
  if (sink.over || rc == CURLE_FILESIZE_EXCEEDED)
    return std::unexpected(http_error(fmt::format("response larger than {} bytes", max_response_bytes)));
  if (rc != CURLE_OK)
    return std::unexpected(http_error(error_text[0] != '\0' ? std::string(error_text) : curl_easy_strerror(rc)));

  nlohmann::json reply;
  try {
    reply = nlohmann::json::parse(sink.body);
  } catch (const nlohmann::json::exception& e) {
    return std::unexpected(http_error(fmt::format("error decoding response body: {}", e.what())));
  }
  // An error status whose body still holds the content counts as an answer.
  const auto no_content = [] { return NerithError::of(NerithError::Kind::ResponseParse, "no content in LLM response"); };
  if (!reply.is_object()) return std::unexpected(no_content());
  auto choices = reply.find("choices");
  if (choices == reply.end() || !choices->is_array() || choices->empty()) return std::unexpected(no_content());
  const auto& first = (*choices)[0];
  if (!first.is_object()) return std::unexpected(no_content());
  auto message = first.find("message");
  if (message == first.end() || !message->is_object()) return std::unexpected(no_content());
  auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return std::unexpected(no_content());
  return content->get<std::string>();
}

}  // namespace qorv::nerith
