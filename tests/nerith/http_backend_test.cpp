// The chat-completion back end against a fake endpoint on loopback: the
// exact request, the reply's content, error replies, refusals, limits, and
// a key that never shows up in any text.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "nerith/llm.h"
#include "nerith/runtime.h"
#include "net/server.h"

namespace qorv::nerith {
namespace {

using namespace std::chrono_literals;
using Kind = NerithError::Kind;

// client() sends this key, and the tests both expect it in the Authorization header and search
// every error text of the failure table for it.
const std::string kKey = "sk-test-4f9a1c0ffee";

// The handler overwrites the strings at each request, so they describe the last one, while
// `requests` only grows; a test compares two counts to show that nothing was sent in between.
struct Seen {
  std::string body, authorization, content_type, target;
  int requests = 0;
};

// One fake endpoint; each test sets the answer it gives.
class FakeModel {
 public:
  FakeModel() {
    // The fake is on loopback: no proxy of the environment may sit between.
    for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
      ::unsetenv(v);
    auto router = std::make_shared<net::Router>();
    router->post_json("/v1/chat/completions", [this](net::Request& r) {
      // The handler runs on a server thread while the test calls answer() and seen() from its own,
      // so all of them take mu_. During a delay wait_for gives the lock up, and seen() is not held
      // back.
      std::unique_lock lock(mu_);
      ++seen_.requests;
      seen_.body = r.body;
      seen_.target = r.target;
      seen_.authorization = std::string(r.header("Authorization").value_or(""));
      seen_.content_type = std::string(r.header("Content-Type").value_or(""));
      // A delayed answer waits until the delay passes or the fake closes.
      if (delay_.count() > 0) released_.wait_for(lock, delay_, [this] { return closing_; });
      // The reply and status are read after the wait, so an answer() call made during a delay also
      // changes the reply being held.
      net::Response res = net::Response::json(reply_);
      // The status is set separately so that a row can pair any status with any body, such as 500
      // with a usable completion.
      res.status = status_;
      return res;
    });
    net::ServerOptions o;
    o.threads = 2;
    o.stop_on_signals = false;
    o.timeouts.drain = 100ms;
    auto s = net::Server::bind(router, o);
    // A gtest ASSERT cannot be used in a constructor, so a failed bind is thrown and fails the
    // test that way.
    if (!s) throw std::runtime_error(s.error());
    server_ = std::move(*s);
    // serve() needs a thread of its own. std::launch::async matters: under the default policy the
    // call could be deferred until done_.wait(), and nothing would answer.
    done_ = std::async(std::launch::async, [this] { return server_->serve(); });
  }
  // The order counts: release a delayed handler, stop the server, then wait for serve() to return.
  // The handler holds `this`, so no member may go before serving has ended, and without the
  // release a 60 s delay could still be running at that point.
  ~FakeModel() {
    {
      // closing_ changes under mu_, so a handler that has just tested it and is about to sleep
      // cannot miss the notification.
      std::lock_guard lock(mu_);
      closing_ = true;
    }
    released_.notify_all();
    server_->stop();
    done_.wait();
  }
  // The answer stays in force for every later request until the next call. Leaving out `delay`
  // also clears an earlier one.
  void answer(unsigned status, std::string body, std::chrono::milliseconds delay = 0ms) {
    std::lock_guard lock(mu_);
    status_ = status;
    reply_ = std::move(body);
    delay_ = delay;
  }
  Seen seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(server_->port()) + "/v1/chat/completions"; }

 private:
  std::mutex mu_;
  Seen seen_;
  unsigned status_ = 200;
  std::string reply_ = "{}";
  std::chrono::milliseconds delay_{0};
  std::condition_variable released_;
  bool closing_ = false;
  std::unique_ptr<net::Server> server_;
  std::future<std::expected<void, std::string>> done_;
};

// The innermost extra braces make "choices" an array of one object:
// {"choices":[{"message":{...}}]}. With one pair fewer nlohmann would build an object there.
// dump() escapes the content, so a reply with quotes or line breaks stays valid JSON.
std::string completion(const std::string& content) {
  return nlohmann::json{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}}}}}.dump();
}

HttpLlmClient client(const std::string& url) { return HttpLlmClient{url, kKey, "gpt-test"}; }

TEST(HttpBackend, SendsTheExactRequestAndTakesTheContent) {
  FakeModel fake;
  fake.answer(200, completion("the reply"));
  // The prompt mixes a line break, quotes and a non-ASCII letter: the first two must arrive
  // escaped, the letter as plain UTF-8.
  auto got = client(fake.url()).query("line one\n\"two\" é");
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, "the reply");
  const Seen s = fake.seen();
  EXPECT_EQ(s.authorization, "Bearer " + kKey);
  EXPECT_EQ(s.content_type, "application/json");
  EXPECT_EQ(s.target, "/v1/chat/completions");
  // The comparison is byte for byte. nlohmann's default object sorts its keys, which is why
  // "content" stands before "role" and "messages" before "model", whatever order they were set in.
  EXPECT_EQ(s.body,
            R"({"messages":[{"content":"You are NERITH, a cybersecurity AI analyst for the Yarrowmont Qorv platform. )"
            R"(Respond only with a JSON object containing: action_type, confidence (0.0-1.0), reasoning, and the )"
            R"(relevant optional fields (generated_playbook, playbook_name, targets, escalation_reason, urgency, )"
            R"(message).","role":"system"},{"content":"line one\n\"two\" é","role":"user"}],"model":"gpt-test",)"
            R"("response_format":{"type":"json_object"}})");
}

TEST(HttpBackend, AnalysisThroughTheEndpoint) {
  FakeModel fake;
  // The JSON comes inside a Markdown fence, which the analysis has to see through. It also has no
  // escalation reason, so "critical incident" below is filled in by the analysis, while "low" is
  // taken from the reply.
  fake.answer(200, completion("```json\n{\"action_type\":\"escalate\",\"confidence\":0.9,\"urgency\":\"low\"}\n```"));
  auto rt = NerithRuntime::with_backend(client(fake.url()), NerithConfig{});
  auto d = rt.analyze({"I", "odd traffic to 10.1.1.1", "high", "odd traffic to 10.1.1.1", {}});
  ASSERT_TRUE(d) << d.error().message();
  EXPECT_EQ(d->action, NerithAction(Escalate{"critical incident", "low"}));
  const auto sent = nlohmann::json::parse(fake.seen().body);
  // messages[0] is the system prompt, messages[1] the user's. The address stands twice in the
  // input, yet the line break right after it shows that it is listed once.
  EXPECT_NE(sent["messages"][1]["content"].get<std::string>().find("IOCs: Ipv4:10.1.1.1\n"), std::string::npos);

  // A proposed playbook from the endpoint is checked like any other.
  fake.answer(200, completion(R"({"action_type":"execute_playbook","confidence":0.9,"generated_playbook":"-- drop table x"})"));
  d = rt.analyze({"I", "x", "high", "", {}});
  ASSERT_FALSE(d);
  // The playbook has the words in lower case and behind a comment marker; the pattern is still
  // found and named in its own spelling.
  EXPECT_EQ(d.error().message(), "guardrail violation: blocked playbook pattern: DROP TABLE");

  // An unsafe prompt never reaches the endpoint.
  const int before = fake.seen().requests;
  // The fake still holds the blocked playbook, so a failure here would also follow if the prompt
  // had been sent. The unchanged count is what proves that it was not.
  EXPECT_FALSE(rt.analyze({"I", "mkfs /dev/sdb", "high", "", {}}));
  EXPECT_EQ(fake.seen().requests, before);
}

// The status does not decide the outcome: a 500 with content succeeds, and a 429 without it gives
// the same error as a 200. What counts is the body: JSON without a string content is
// ResponseParse, a body that is no JSON at all is HttpError.
TEST(HttpBackend, Replies) {
  FakeModel fake;
  struct Row {
    unsigned status;
    std::string body;
    Kind kind;
    std::string message;  // prefix of the display text; empty: success
  } rows[] = {
      {500, completion("still content"), Kind::ResponseParse, ""},
      {200, R"({"choices":[]})", Kind::ResponseParse, "response parse error: no content in LLM response"},
      {200, R"({"choices":{}})", Kind::ResponseParse, "response parse error: no content in LLM response"},
      {200, R"({"choices":[{"message":{"content":7}}]})", Kind::ResponseParse,
       "response parse error: no content in LLM response"},
      {200, R"({"choices":[{"text":"x"}]})", Kind::ResponseParse, "response parse error: no content in LLM response"},
      {429, R"({"error":{"message":"rate limited"}})", Kind::ResponseParse,
       "response parse error: no content in LLM response"},
      {200, "<html>not json</html>", Kind::HttpError, "HTTP error: error decoding response body: "},
      {200, "", Kind::HttpError, "HTTP error: error decoding response body: "},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.body);
    fake.answer(r.status, r.body);
    auto got = client(fake.url()).query("p");
    // In the success row the kind is only a filler and is not compared.
    if (r.message.empty()) {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(*got, "still content");
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, r.kind);
    EXPECT_TRUE(got.error().message().starts_with(r.message)) << got.error().message();
  }
}

// A loopback port with nothing listening.
std::uint16_t closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  // The port stays 0, so bind picks a free one and getsockname reads it back. The socket never
  // listens and is closed before use, so a connection to that port is refused.
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

TEST(HttpBackend, FailuresAreHttpErrorsWithoutTheKey) {
  FakeModel fake;
  // The content alone is 4096 bytes, over the 1024 that `small` allows.
  fake.answer(200, completion(std::string(4096, 'x')));
  HttpLlmClient small = client(fake.url());
  small.max_response_bytes = 1024;
  HttpLlmClient slow = client(fake.url());
  slow.total_timeout = 200ms;
  HttpLlmClient bad_key = client(fake.url());
  // The real key is the start of the bad one, so an error text that quoted the refused value would
  // fail the search for kKey.
  bad_key.api_key = kKey + "\r\nX-Injected: 1";
  // In the row for TLS, substr(17) drops the scheme, host and colon (7 + 9 + 1 characters) and
  // keeps the fake's port and path.
  struct Row {
    const char* name;
    HttpLlmClient c;
    std::string message;  // prefix
  } rows[] = {
      {"refused", client("http://127.0.0.1:" + std::to_string(closed_port()) + "/v1"), "HTTP error: "},
      {"not a url", client("not a url at all"), "HTTP error: "},
      {"other scheme", client("file:///etc/passwd"), "HTTP error: "},
      {"tls to a plain server", client("https://127.0.0.1:" + fake.url().substr(17)), "HTTP error: "},
      {"too large", small, "HTTP error: response larger than 1024 bytes"},
      {"bad key", bad_key, "HTTP error: the API key is not a valid header value"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    auto got = r.c.query("p");
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, Kind::HttpError);
    EXPECT_TRUE(got.error().message().starts_with(r.message)) << got.error().message();
    EXPECT_EQ(got.error().message().find(kKey), std::string::npos);
  }
  EXPECT_EQ(fake.seen().body.find("X-Injected"), std::string::npos);

  // The answer would come only after a minute: the client gives up at its
  // own deadline, long before.
  fake.answer(200, completion("late"), 60s);
  const auto start = std::chrono::steady_clock::now();
  auto got = slow.query("p");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, Kind::HttpError);
  // The bound lies between the client's 200 ms and the fake's 60 s: wide enough for a loaded
  // machine, yet not to be met by waiting for the answer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);
}

}  // namespace
}  // namespace qorv::nerith
