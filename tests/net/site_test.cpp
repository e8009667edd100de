// Which Host and Origin values name a server: its loopback names and its
// listening address with its port, never a DNS name that merely points here.
#include <gtest/gtest.h>

#include "net/site.h"

namespace qorv::net {
namespace {

struct HostCase {
  const char* listen;
  const char* host;  // nullptr: no Host header
  bool allowed;
};

TEST(Site, HostNamesTheServer) {
  const HostCase cases[] = {
      {"127.0.0.1", "127.0.0.1:8080", true},
      {"127.0.0.1", "localhost:8080", true},
      {"127.0.0.1", "LocalHost:8080", true},
      {"127.0.0.1", "[::1]:8080", true},
      {"::1", "[::1]:8080", true},
      {"127.0.0.1", "127.0.0.1", false},       // port 80
      {"127.0.0.1", "127.0.0.1:8081", false},  // another port
      {"127.0.0.1", "localhost:80800", false},
      {"127.0.0.1", "evil.example:8080", false},  // DNS rebinding
      {"127.0.0.1", "localhost.evil.example:8080", false},
      {"127.0.0.1", "127.0.0.2:8080", false},
      {"127.0.0.1", "::1:8080", false},
      {"127.0.0.1", "", false},
      {"127.0.0.1", ":8080", false},
      {"127.0.0.1", nullptr, false},
      {"10.0.0.2", "10.0.0.2:8080", true},
      {"10.0.0.2", "10.0.0.3:8080", false},
      {"0.0.0.0", "192.168.1.5:8080", true},  // every interface: any address literal
      {"0.0.0.0", "[fe80::1]:8080", true},
      {"0.0.0.0", "fe80::1:8080", false},
      {"0.0.0.0", "myhost.example:8080", false},
      {"::", "10.1.2.3:8080", true},
  };
  for (const auto& c : cases) {
    const Site site(c.listen, 8080);
    const auto host = c.host ? std::optional<std::string_view>(c.host) : std::nullopt;
    EXPECT_EQ(site.host_allowed(host), c.allowed) << c.listen << " / " << (c.host ? c.host : "(none)");
  }
}

TEST(Site, OriginIsTheServersOwnOrAbsent) {
  const Site site("127.0.0.1", 7681);
  EXPECT_TRUE(site.origin_allowed(std::nullopt));
  EXPECT_TRUE(site.origin_allowed("http://127.0.0.1:7681"));
  EXPECT_TRUE(site.origin_allowed("http://localhost:7681"));
  EXPECT_TRUE(site.origin_allowed("http://[::1]:7681"));
  for (const char* o : {"http://evil.example:7681", "http://evil.example", "null", "https://127.0.0.1:7681",
                        "http://127.0.0.1:7682", "http://127.0.0.1", "", "http://", "file://"})
    EXPECT_FALSE(site.origin_allowed(o)) << o;
  EXPECT_NE(site.host_refusal().find("127.0.0.1:7681"), std::string::npos);
}

}  // namespace
}  // namespace qorv::net
