// What a user reads before anything runs: help texts and start notices say
// what the program does.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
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

// Under strict taint tracking the help line says what the rule is and what
// a playbook can do, and doing it clears the finding.
TEST(UserTexts, StrictTaintHelpCanBeFollowed) {
  TempDir dir;
  dir.write("qorv.toml", project_manifest("taint_tracking = \"strict\"\n"));
  const std::string body = "  do\n    firewall block ip\n  end\nend\n";
  dir.write("raw.qorv", "check c\n  set ip = [event.src_ip]\n" + body);
  dir.write("called.qorv", "define vetted(x: text): text\n  return x\nend\ncheck c\n  set ip = vetted(event.src_ip)\n" + body);
  dir.write("spelled.qorv", "check c\n  set ip = \"{event.src_ip}\"\n" + body);

  const Outcome raw = run_qorv({"--no-color", "guard", "raw.qorv"}, dir.path());
  EXPECT_NE(raw.status, 0);
  const std::string all = raw.out + raw.err;
  EXPECT_NE(all.find("tainted value 'ip' passed to kinetic action 'firewall block'"), std::string::npos) << all;
  EXPECT_NE(all.find("help: taint_tracking is strict: no argument of a kinetic action may carry event data"),
            std::string::npos)
      << all;
  EXPECT_EQ(all.find("Check or clean"), std::string::npos) << all;
  for (const char* file : {"called.qorv", "spelled.qorv"}) {
    const Outcome o = run_qorv({"--no-color", "guard", file}, dir.path());
    EXPECT_EQ(o.status, 0) << file << "\n" << o.out << o.err;
    EXPECT_EQ((o.out + o.err).find("tainted"), std::string::npos) << file << "\n" << o.out << o.err;
  }
}

// -p 0 announces the port the system picked, and an IPv6 loopback its
// address (not a name that may resolve elsewhere); the announced address
// answers.
TEST(UserTexts, PlaygroundAnnouncesWhatItBound) {
  struct Case {
    const char* host;
    const char* notice;
  };
  const Case cases[] = {{"127.0.0.1", R"(Starting Qorv Playground on http://localhost:(\d+)\n)"},
                        {"::1", R"(Starting Qorv Playground on http://\[::1\]:(\d+)\n)"}};
  for (const auto& c : cases) {
    ServerProcess s("playground", {"--host", c.host, "-p", "0"});
    const std::uint16_t port = s.port_from(std::regex(c.notice));
    EXPECT_NE(port, 0) << c.host << "\n" << s.lines(1);
    EXPECT_TRUE(s.lines(2).ends_with("\n  \u2139 Press Ctrl+C to stop\n")) << s.lines(2);
    if (port != 0 && c.host[0] == '1') { EXPECT_TRUE(accepts(port)) << port; }
  }
}

}  // namespace
}  // namespace qorv::e2e
