// What a user reads before anything runs: help texts and start notices say
// what the program does.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

TEST(UserTexts, HelpOfRunDescribesWhatADryRunDoes) {
  TempDir dir;
  for (const auto& args : {std::vector<std::string>{"help", "run"}, std::vector<std::string>{"run", "--help"}}) {
    const Outcome o = run_qorv(args, dir.path());
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.out.find("--dry-run"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("Change nothing outside the process"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("no evidence cache"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("AWS"), std::string::npos) << o.out;
    EXPECT_EQ(o.out.find("real-aws"), std::string::npos) << o.out;
  }
}

// The notice names the address the playground listens on. The port is held
// on loopback, so the bind to every interface fails right after the notice
// and nothing listens beyond loopback.
TEST(UserTexts, PlaygroundNoticeNamesTheAddressItListensOn) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const std::string port = std::to_string(ntohs(a.sin_port));

  struct Case {
    const char* host;
    std::string url;
  };
  const Case cases[] = {
      {"0.0.0.0", "http://0.0.0.0:" + port},
      {"127.0.0.1", "http://localhost:" + port},
  };
  for (const auto& c : cases) {
    ServerOptions opts;
    opts.merge_stderr = true;
    ServerProcess s("playground", {"--host", c.host, "-p", port}, opts);
    EXPECT_EQ(s.wait_exit(std::chrono::seconds(30)), 1) << c.host;
    const std::string out = s.lines(3);
    EXPECT_TRUE(out.starts_with("Starting Qorv Playground on " + c.url + "\n")) << c.host << "\n" << out;
    EXPECT_NE(out.find("playground error: "), std::string::npos) << out;
  }
  ::close(fd);
}

}  // namespace
}  // namespace qorv::e2e
