#pragma once
// Which names a request may give this server. A web page reaches a server
// on loopback under any name its DNS points there (rebinding); the browser
// then sends that name as Host and the page's own origin as Origin. So a
// server answers only when Host names the address it listens on, and takes
// a state-changing request from a browser only from its own origin.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qorv::net {

class Site {
 public:
  // `host`: the address the server listens on (an IP literal); `port`: its port.
  Site(std::string_view host, std::uint16_t port);

  // Whether a Host header value names this server: 127.0.0.1:PORT,
  // [::1]:PORT, localhost:PORT or the listening address with the port (any
  // address literal when it listens on every interface). A missing Host does not.
  bool host_allowed(std::optional<std::string_view> host) const;
  // Whether an Origin header value is this server's own: "http://" and an
  // allowed Host. An absent Origin (no browser) is.
  bool origin_allowed(std::optional<std::string_view> origin) const;
  // The plain-text reason of a refused Host (status 421).
  std::string host_refusal() const;

 private:
  bool authority_allowed(std::string_view authority) const;
  std::string host_;  // as a Host names it: "10.0.0.2", "[fe80::1]"
  std::string port_;
  bool any_address_ = false;  // listening on every interface
};

}  // namespace qorv::net
