#pragma once
// A one-shot HTTP/1.1 client for calling out (the model back end): http or
// https only, the peer's certificate and name checked, no redirects followed,
// bounded time and body. Boost and OpenSSL stay inside client.cpp.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qorv::net {

struct ClientRequest {
  std::string url;  // http://host[:port]/path or https://…
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{60'000};
  std::size_t max_response_bytes = 4 * 1024 * 1024;
};

struct ClientResponse {
  unsigned status = 0;
  std::string body;
};

enum class ClientFailure { Url, Connect, Timeout, TooLarge, Transfer };

struct ClientError {
  ClientFailure kind;
  std::string text;
};

// POSTs the body; any status is an answer. Header values holding control
// characters are refused before anything is sent.
std::expected<ClientResponse, ClientError> http_post(const ClientRequest& request);

}  // namespace qorv::net
