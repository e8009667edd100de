#pragma once
// The model behind analysis: the built-in mock (keyword rules, canned
// replies) or an OpenAI-style chat-completion endpoint over HTTP.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "nerith/types.h"

namespace qorv::nerith {

inline constexpr std::string_view kPlaybookBruteForce =
    "check brute_force_response\n  do\n    edr isolate event_hostname\n  end\nend\n";
inline constexpr std::string_view kPlaybookRansomware =
    "check ransomware_response\n  do\n    edr isolate event_hostname\n    aws snapshot event_hostname\n  end\nend\n";

struct MockLlmClient {
  // The reply of the first rule the prompt's text before "Respond with"
  // meets (lower-cased); the last rule always holds.
  static std::string query(std::string_view prompt);
};

struct HttpLlmClient {
  std::string endpoint;  // the full URL, used unchanged (http or https only)
  std::string api_key;   // sent as a bearer token; never shown in any text
  std::string model;
  // A model that never answers must not hold the command for ever.
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
  std::size_t max_response_bytes = 4 << 20;

  // The request body: compact JSON, keys in alphabetical order.
  std::string request_body(std::string_view prompt) const;
  // The first choice's message content; HttpError when nothing usable
  // arrives, ResponseParse when the reply holds no content string.
  std::expected<std::string, NerithError> query(std::string_view prompt) const;
};

struct MockBackend {};
using LlmBackend = std::variant<MockBackend, HttpLlmClient>;

}  // namespace qorv::nerith
