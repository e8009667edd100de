/*
 * Decides whether a request's Host and Origin name this server. The constructor stores the address
 * and port as text in the form a Host header uses, and both checks end in authority_allowed, which
 * compares against that text. Origin is first stripped of its scheme.
 */
#include "net/site.h"

#include <algorithm>

#include "net/server.h"
#include "support/ascii.h"

namespace qorv::net {

namespace {

using support::ascii_iequal;

// "[::1]" -> "::1"; anything else as it is.
std::string_view unbracket(std::string_view h) {
  return h.size() >= 2 && h.front() == '[' && h.back() == ']' ? h.substr(1, h.size() - 2) : h;
}

}  // namespace

Site::Site(std::string_view host, std::uint16_t port) : port_(std::to_string(port)) {
  any_address_ = host == "0.0.0.0" || host == "::";
  // An IPv6 address is stored in brackets, "::1" as "[::1]", so it compares directly with the name
  // part of a Host.
  host_ = host.find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : std::string(host);
}

bool Site::authority_allowed(std::string_view authority) const {
  // The port is required: a name without one means port 80.
  const auto colon = authority.rfind(':');
  // The last colon splits off the port, so "[::1]:9333" gives "[::1]" and "9333". Ports compare as
  // text: "09333" is refused.
  if (colon == std::string_view::npos || authority.substr(colon + 1) != port_) return false;
  const std::string_view name = authority.substr(0, colon);
  if (name.empty() || (name.find(':') != std::string_view::npos && name.front() != '[')) return false;
  if (name == "127.0.0.1" || name == "[::1]" || ascii_iequal(name, "localhost") || ascii_iequal(name, host_)) return true;
  // On every interface, any address literal names this machine; a DNS name
  // could name any machine, so it still does not.
  if (any_address_) {
    const std::string_view bare = unbracket(name);
    if ((bare.size() != name.size()) == (bare.find(':') != std::string_view::npos) && is_ip_address(bare)) return true;
  }
  return false;
}

bool Site::host_allowed(std::optional<std::string_view> host) const { return host && authority_allowed(*host); }

bool Site::origin_allowed(std::optional<std::string_view> origin) const {
  if (!origin) return true;
  constexpr std::string_view scheme = "http://";
  if (origin->size() <= scheme.size() || !ascii_iequal(origin->substr(0, scheme.size()), scheme)) return false;
  return authority_allowed(origin->substr(scheme.size()));
}

std::string Site::host_refusal() const {
  return "Misdirected request: this server answers only to Host 127.0.0.1:" + port_ + ", [::1]:" + port_ +
         " or localhost:" + port_ + (host_ == "127.0.0.1" ? std::string() : " or " + host_ + ":" + port_) + "\n";
}

}  // namespace qorv::net
