// Ctrl+C stops an idle server: each service, once it listens and has
// answered a connection, exits with status 0 on SIGINT, well within the
// bound a hung stop would pass.
#include <signal.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

TEST(ServerStop, CtrlCEndsAnIdleServer) {
  struct Case {
    const char* service;
    std::vector<std::string> args;
    const char* notice;  // the first group is the port bound
  };
  const Case cases[] = {
      {"playground", {"-p", "0"}, R"(Qorv Playground on http://\S*:(\d+)\n)"},
      {"daemon", {"-p", "0", "-d", "none"}, R"(daemon listening on http://\S*:(\d+)\n)"},
      {"veltrix-dev", {"-p", "0"}, R"(simulator listening on http://\S*:(\d+)\n)"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    ServerProcess s(c.service, c.args, {.cwd = dir.path(), .drop_env = {"QORV_DAEMON_TOKEN"}, .merge_stderr = true});
    const std::uint16_t port = s.port_from(std::regex(c.notice));
    ASSERT_NE(port, 0) << c.service << "\n" << s.lines(3);
    ASSERT_TRUE(accepts(port)) << c.service;
    EXPECT_EQ(s.stop(SIGINT), 0) << c.service;
  }
}

}  // namespace
}  // namespace qorv::e2e
