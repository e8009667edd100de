// `qorv playground` as a browser's page would use it: the real binary on the
// loopback port it picked, real HTTP requests to every route.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

using namespace std::chrono_literals;
using Json = nlohmann::json;
using OJson = nlohmann::ordered_json;  // members in wire order
using qorv::testing::Conn;
using qorv::testing::http;
using qorv::testing::request_text;

// A running `qorv playground` on a given port, in a directory of its own;
// its standard error is read with its output.
struct Playground : PlaygroundProcess {
  // By default the server gets no extra arguments and an empty working directory setting. Extra
  // arguments are passed to the base unchanged, which is how the tests switch single bounds on or
  // off.
  explicit Playground(std::filesystem::path cwd = {}, std::vector<std::string> more = {})
      : PlaygroundProcess(std::move(more), options(std::move(cwd))) {}

 private:
  // Static because it runs while the base is still being constructed, when no member of this
  // object may be used.
  static ServerOptions options(std::filesystem::path cwd) {
    ServerOptions o;
    o.cwd = std::move(cwd);
    o.merge_stderr = true;
    return o;
  }
};

// One server serves the whole suite, so a test here must neither stop it nor need other flags.
// Tests that do either start a Playground of their own under PlaygroundBounds or
// PlaygroundSandbox.
class PlaygroundTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Stored before the readiness check: a failed ASSERT returns from this function at once, and
    // the teardown can then still delete the process object.
    server_ = new Playground();
    ASSERT_TRUE(server_->ready()) << server_->lines(2);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  static std::uint16_t port() { return server_->port(); }
  // Sends `source` wrapped as the JSON body the routes expect. With no reply it records a failure
  // and returns an empty one, so callers can read fields without a null check. JSON parsing of
  // that empty body would still throw.
  static qorv::testing::HttpReply post(std::string_view path, std::string_view source) {
    auto r = http(port(), "POST", path, playground_body(source));
    EXPECT_TRUE(r);
    return r ? *r : qorv::testing::HttpReply{};
  }
  static Playground* server_;
};
Playground* PlaygroundTest::server_ = nullptr;

TEST_F(PlaygroundTest, PrintsTheStartNoticesOnce) {
  // The server picked the port itself, so the notice has to name the real one and not a default.
  EXPECT_EQ(server_->lines(2), "Starting Qorv Playground on http://localhost:" + std::to_string(port()) +
                                   "\n  \u2139 Press Ctrl+C to stop\n");
}

TEST_F(PlaygroundTest, BodyAcceptance) {
  const std::string deser = "Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string content_type, body;
    int status;
    std::string reply;  // exact, or a prefix when `prefix`
    bool prefix = false;
  };
  // Four outcomes: 200 for an accepted body, 415 for a wrong media type, 422 for JSON of the wrong
  // shape, 400 for text that does not parse. A one-element array is accepted as the struct in
  // positional form; a second element gives 400, not 422. In `{}` the missing field is reported at
  // column 2, the closing brace.
  const Case cases[] = {
      {"application/json", R"({"source":""})", 200, R"({"tokens":[]})"},
      {"application/json", R"({"other":[1,{"a":2}],"source":"x"})", 200,
       R"({"tokens":[{"kind":"Identifier","text":"x","line":1,"col":1}]})"},
      {"application/json", R"(["x"])", 200, R"({"tokens":[{"kind":"Identifier","text":"x","line":1,"col":1}]})"},
      {"application/json; charset=utf-8", R"({"source":""})", 200, R"({"tokens":[]})"},
      {"application/problem+json", R"({"source":""})", 200, R"({"tokens":[]})"},
      {"text/plain", R"({"source":""})", 415, "Expected request with `Content-Type: application/json`"},
      {"", R"({"source":""})", 415, "Expected request with `Content-Type: application/json`"},
      {"application/json", R"({"source":5})", 422, deser + "source: invalid type: ", true},
      {"application/json", "{}", 422, deser + "missing field `source` at line 1 column 2"},
      {"application/json", "[]", 422,
       deser + "invalid length 0, expected struct SourceRequest with 1 element at line 1 column 2"},
      {"application/json", "[5]", 422, deser + "[0]: invalid type: ", true},
      {"application/json", R"({"source":"a","source":"b"})", 422, deser + "duplicate field `source`", true},
      {"application/json", "true", 422, deser + "invalid type: ", true},
      {"application/json", R"(["a","b"])", 400, "Failed to parse the request body as JSON: ", true},
      {"application/json", R"({"source":"a"} x)", 400, "Failed to parse the request body as JSON: ", true},
      {"application/json", R"({"source":)", 400, "Failed to parse the request body as JSON: ", true},
  };
  for (const auto& c : cases) {
    auto r = http(port(), "POST", "/api/tokens", c.body, c.content_type);
    ASSERT_TRUE(r) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body;
    if (c.prefix)
      EXPECT_TRUE(r->body.starts_with(c.reply)) << c.body << " -> " << r->body;
    else
      EXPECT_EQ(r->body, c.reply) << c.body;
    // Refusals of the body are plain text, unlike the JSON errors the routes give for bad source.
    if (c.status != 200) {
      EXPECT_EQ(r->header("content-type"), "text/plain; charset=utf-8") << c.body;
    }
  }
  // 2,097,153 is 2 x 1024 x 1024 + 1, one byte over 2 MiB. The body is all spaces and so not JSON
  // either; the 413 shows that the size is judged before the content.
  auto big = http(port(), "POST", "/api/tokens", std::string(2'097'153, ' '));
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 413);
  EXPECT_EQ(big->body, "Failed to buffer the request body: length limit exceeded");
}

TEST_F(PlaygroundTest, TokenRoute) {
  // The text is a rendering of the token, not the source: `if` comes back as `when`, 1.50 as 1.5,
  // and an escaped quote without its backslash. Columns count characters, not bytes: in the last
  // case the quoted é takes columns 1 to 3 and x is at 5, though é is two bytes long.
  const std::pair<std::string, std::string> cases[] = {
      {"check x", R"({"tokens":[{"kind":"Check","text":"check","line":1,"col":1},)"
                  R"({"kind":"Identifier","text":"x","line":1,"col":7}]})"},
      {"if", R"({"tokens":[{"kind":"When","text":"when","line":1,"col":1}]})"},
      {">=", R"({"tokens":[{"kind":"GtEq","text":"gteq","line":1,"col":1}]})"},
      {"30 seconds", R"({"tokens":[{"kind":"DurationLit","text":"durationlit { value: 30, unit: seconds }","line":1,"col":1}]})"},
      {"-- note", R"({"tokens":[{"kind":"Comment","text":"-- note","line":1,"col":1}]})"},
      {R"("a\"b")", R"({"tokens":[{"kind":"StringLit","text":"\"a\"b\"","line":1,"col":1}]})"},
      {"2.0 1.50 42", R"({"tokens":[{"kind":"FloatLit","text":"2","line":1,"col":1},)"
                      R"({"kind":"FloatLit","text":"1.5","line":1,"col":5},{"kind":"IntLit","text":"42","line":1,"col":10}]})"},
      {"\"\u00e9\" x", R"({"tokens":[{"kind":"StringLit","text":"\"é\"","line":1,"col":1},)"
                       R"({"kind":"Identifier","text":"x","line":1,"col":5}]})"},
  };
  for (const auto& [source, reply] : cases) {
    auto r = post("/api/tokens", source);
    EXPECT_EQ(r.status, 200) << source;
    EXPECT_EQ(r.body, reply) << source;
    EXPECT_EQ(r.header("content-type"), "application/json");
  }
}

TEST_F(PlaygroundTest, StageFailuresPerRoute) {
  const std::string src = "check c\n  print(\"abc\n";
  const std::string lex = "unterminated string literal starting at line 2, col 9";
  auto t = post("/api/tokens", src);
  EXPECT_EQ(t.status, 400);
  // The message holds no quote or backslash, so it can also be spliced unescaped into the raw JSON
  // strings below.
  EXPECT_EQ(t.body, Json({{"error", lex}}).dump());
  auto a = post("/api/ast", src);
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(a.body, Json({{"error", lex}}).dump());
  EXPECT_EQ(post("/api/guard", src).body, R"({"safe":false,"violations":["Lex error: )" + lex + R"("],"taint_warnings":[]})");
  EXPECT_EQ(post("/api/compile", src).body, R"({"success":false,"errors":["Lex error: )" + lex + R"("],"warnings":[]})");
  // The formatter reports no error at all: it hands back source it cannot read, with `changed`
  // false. OJson is needed here because the plain type sorts its keys and would put `changed`
  // first.
  EXPECT_EQ(post("/api/fmt", src).body, OJson({{"formatted", src}, {"changed", false}}).dump());
  EXPECT_EQ(post("/api/run", src).body,
            R"({"success":false,"output":[],"evidence":[],"actions":[],"errors":["Lex error: )" + lex + R"("]})");

  // Lexes but does not parse, as the name of the check is absent. This separates the two failures:
  // the tree route answers 400 for both, the guard route tells them apart by prefix.
  auto p = post("/api/ast", "check\n");
  EXPECT_EQ(p.status, 400);
  EXPECT_FALSE(Json::parse(p.body)["error"].get<std::string>().empty());
  EXPECT_TRUE(Json::parse(post("/api/guard", "check\n").body)["violations"][0].get<std::string>().starts_with("Parse error: "));
}

TEST_F(PlaygroundTest, AstRouteDumpsTheTree) {
  auto r = post("/api/ast", "check c\n  print(\"hi\")\nend\n");
  ASSERT_EQ(r.status, 200) << r.body;
  // The tree comes as one string of indented text inside the JSON, not as nested JSON, so it is
  // searched and not walked.
  const std::string dump = Json::parse(r.body)["ast"];
  EXPECT_TRUE(dump.starts_with("Program {\n    items: [\n")) << dump;
  EXPECT_NE(dump.find("\"hi\""), std::string::npos) << dump;
  EXPECT_NE(dump.find("span: Span {"), std::string::npos) << dump;
  // Empty source is a valid program with no items, not an error.
  const std::string empty = Json::parse(post("/api/ast", "").body)["ast"];
  EXPECT_TRUE(empty.starts_with("Program {\n    items: [],\n    span: Span {\n        start: 0,\n")) << empty;
}

TEST_F(PlaygroundTest, FormatRoute) {
  const std::string canonical = "-- keep me\ncheck c\n  print(\"hi\")\nend\n";
  // Formatted text has to be a fixed point: formatting it again changes nothing, and the leading
  // comment survives.
  EXPECT_EQ(post("/api/fmt", canonical).body, OJson({{"formatted", canonical}, {"changed", false}}).dump());
  // Differs from the canonical text in spacing, in indentation and in the absent final newline;
  // the formatter must mend all three.
  const std::string messy = "-- keep me\ncheck   c\n      print(\"hi\")\nend";
  EXPECT_EQ(post("/api/fmt", messy).body, OJson({{"formatted", canonical}, {"changed", true}}).dump());
}

TEST_F(PlaygroundTest, GuardAndCompileRoutes) {
  struct Case {
    std::string source, guard;
  };
  const Case cases[] = {
      {"check c\n  print(\"ok\")\nend\n", R"({"safe":true,"violations":[],"taint_warnings":[]})"},
      {"check c\n  firewall block \"203.0.113.9\"\nend\n",
       R"({"safe":false,"violations":["kinetic action 'firewall block' must be inside a `do` block"],"taint_warnings":[]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(post("/api/guard", c.source).body, c.guard) << c.source;
    OJson g = OJson::parse(c.guard);
    // Both routes give the same verdict under different keys. The expected compile reply is built
    // from the guard reply, in the order success, errors, warnings, so each case needs only one
    // expected text.
    OJson want = {{"success", g["safe"]}, {"errors", g["violations"]}, {"warnings", g["taint_warnings"]}};
    EXPECT_EQ(post("/api/compile", c.source).body, want.dump()) << c.source;
  }
  // Analysis errors come before intent errors, which carry their prefix.
  EXPECT_EQ(post("/api/guard",
                 "intent Narrow {\n  prohibited_actions: [\"firewall.block\"]\n}\n"
                 "check c intent Narrow\n  set n = 1 + \"a\"\n  do\n    firewall block \"203.0.113.9\"\n  end\nend\n")
                .body,
            R"({"safe":false,"violations":["type mismatch: expected Number, found Number and Text",)"
            R"("Intent: action 'firewall.block' is prohibited by intent 'Narrow'"],"taint_warnings":[]})");
}

TEST_F(PlaygroundTest, RunRoute) {
  EXPECT_EQ(post("/api/run", "").body, R"({"success":true,"output":[],"evidence":[],"actions":[],"errors":[]})");
  // The whole body can be compared because print leaves no evidence, and it is evidence that
  // carries timestamps.
  EXPECT_EQ(post("/api/run", "check c\n  print(\"one\")\n  print(\"two\")\nend\n").body,
            R"({"success":true,"output":[{"kind":"console","message":"one"},{"kind":"console","message":"two"}],)"
            R"("evidence":[],"actions":[],"errors":[]})");

  // One statement can feed several lists. The print gives one output; the alert an output and an
  // evidence entry; the block two outputs (domain_call and action), an evidence entry and an
  // action. That makes four outputs, two evidence entries and one action.
  const Json r = Json::parse(post("/api/run",
                                  "check contain\n  print(\"go\")\n  alert critical \"Ransomware\"\n"
                                  "  do\n    firewall block \"203.0.113.9\"\n  end\nend\n")
                                 .body);
  ASSERT_TRUE(r["success"]) << r;
  ASSERT_EQ(r["evidence"].size(), 2u) << r;
  EXPECT_EQ(r["evidence"][0]["tag"], "alert");
  EXPECT_EQ(r["evidence"][1]["tag"], "domain_call");
  // Guards the unit: a clock read in seconds would give a number about a thousand times smaller
  // and fail.
  EXPECT_GT(r["evidence"][0]["timestamp_ms"].get<std::uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(r["actions"], Json::parse(R"([{"module":"firewall","entry":"block 203.0.113.9"}])"));
  const Json out = r["output"];
  ASSERT_EQ(out.size(), 4u) << r;
  EXPECT_EQ(out[0], Json({{"kind", "console"}, {"message", "go"}}));
  EXPECT_EQ(out[1]["kind"], "alert");
  // The alert shown on the page and the one kept as evidence must have the same text.
  EXPECT_EQ(out[1]["message"], r["evidence"][0]["detail"]);
  EXPECT_EQ(out[2]["kind"], "domain_call");
  EXPECT_EQ(out[3], Json({{"kind", "action"}, {"message", "[firewall] block 203.0.113.9"}}));

  // Outside a `do` block the front end refuses, as `run` does: nothing runs.
  const Json k = Json::parse(post("/api/run", "check c\n  print(\"before\")\n  firewall block \"203.0.113.9\"\nend\n").body);
  // The print stands before the bad line, yet the output is empty: the whole program is checked
  // before its first statement runs.
  EXPECT_EQ(k, Json::parse(R"({"success":false,"output":[],"evidence":[],"actions":[],"errors":)"
                           R"(["kinetic action 'firewall block' must be inside a `do` block"]})"));

  // A run that acted and was then refused shows what it did before.
  const Json a = Json::parse(post("/api/run", "check c\n  do\n    firewall block \"203.0.113.9\"\n  end\n"
                                              "  do\n    firewall block event_source_ip\n  end\nend\n")
                                 .body);
  EXPECT_FALSE(a["success"]) << a;
  EXPECT_EQ(a["actions"], Json::parse(R"([{"module":"firewall","entry":"block 203.0.113.9"}])")) << a;
  ASSERT_EQ(a["evidence"].size(), 1u) << a;
  EXPECT_EQ(a["evidence"][0]["detail"], "firewall.block 203.0.113.9");
  ASSERT_EQ(a["errors"].size(), 1u) << a;
  EXPECT_TRUE(a["errors"][0].get<std::string>().starts_with("Runtime error: ")) << a;
  // Files are not changed here: an fs write is refused, never listed as done.
  const Json f = Json::parse(post("/api/run", "check c\n  do\n    fs write \"x.txt\" \"y\"\n  end\nend\n").body);
  EXPECT_EQ(f["actions"], Json::array()) << f;
  EXPECT_TRUE(f["output"].dump().find("refused, the playground changes no files") != std::string::npos) << f;
}

TEST(PlaygroundBounds, RunIsBounded) {
  // Budget and output bounds, which do not depend on the machine's speed:
  // under load a time limit could end the flood before its output bound.
  Playground s({}, {"--time-limit", "0"});
  ASSERT_TRUE(s.ready()) << s.lines(2);
  struct Case {
    std::string source, error_start;
  };
  // The first loop prints nothing, so the output bound cannot end it and the budget has to. The
  // second must reach the output bound before the budget is spent, as its expected text names that
  // bound.
  const Case cases[] = {
      {"check spin\n  while true\n    set x = 1\n  end\nend\n", "Runtime error: "},
      {"check flood\n  while true\n    print(\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\")\n  end\nend\n",
       "Runtime error: output limit of "},
  };
  for (const auto& c : cases) {
    const auto start = std::chrono::steady_clock::now();
    const auto reply = http(s.port(), "POST", "/api/run", playground_body(c.source));
    ASSERT_TRUE(reply) << c.source;
    const Json r = Json::parse(reply->body);
    // The server's own bounds end the run; this only catches one that never
    // ends. The budget is counted in work, not time, so on a loaded machine
    // under sanitizers spending it has taken over two minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5 * kPatience) << c.source;
    EXPECT_EQ(r["success"], false) << c.source;
    ASSERT_EQ(r["errors"].size(), 1u) << r;
    EXPECT_TRUE(r["errors"][0].get<std::string>().starts_with(c.error_start)) << r;
  }
  // The server still answers afterwards.
  const auto after = http(s.port(), "POST", "/api/tokens", playground_body(""));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->body, R"({"tokens":[]})");
}

// Runs that would hold the server: each is answered within its bounds, with
// the bound's text, and the server goes on serving. (The server runs under
// a memory cap of its own, so a bound that failed could not take the
// machine down with it.)
TEST_F(PlaygroundTest, HeavyRunsAreRefusedByTheirBounds) {
  struct Case {
    const char* name;
    std::string source;
    std::string error;  // the reply's one error, or its start
  };
  // Few statements, much work in each. The first builds ten million characters per turn. The
  // second sorts about 400,000 items in each of about 100,000 turns. A bound that counted
  // statements alone would let both run on, so the work inside a builtin has to count too.
  const Case cases[] = {
      {"one builtin, much work",
       "check c\n  while true\n    set s = repeat(\"x\", 10000000)\n  end\nend\n", "Runtime error: "},
      {"many sorts of a long list",
       "check c\n  set l = split(repeat(\"b,a,\", 200000), \",\")\n  each i in split(repeat(\"a,\", 100000), \",\")\n"
       "    set s = sort(l)\n  end\nend\n",
       "Runtime error: "},
  };
  for (const auto& c : cases) {
    auto reply = http(port(), "POST", "/api/run", playground_body(c.source));
    ASSERT_TRUE(reply) << c.name;
    const Json r = Json::parse(reply->body);
    EXPECT_EQ(r["success"], false) << c.name;
    ASSERT_EQ(r["errors"].size(), 1u) << c.name << ": " << r;
    // Only the general prefix is checked, since any of the server's bounds may be the one that
    // ends the run.
    EXPECT_TRUE(r["errors"][0].get<std::string>().starts_with(c.error)) << c.name << ": " << r;
  }
  EXPECT_EQ(post("/api/tokens", "").body, R"({"tokens":[]})");
}

TEST(PlaygroundBounds, TheReplyKeepsToItsBoundAndSaysWhatItLeftOut) {
  // The output bound alone: on a slow machine no other bound may end the run first.
  Playground s({}, {"--budget", "0", "--time-limit", "0"});
  ASSERT_TRUE(s.ready()) << s.lines(2);
  // Thousands of evidence entries and actions: a reply of many megabytes.
  const std::string source =
      "check c\n  set x = repeat(\"x\", 200)\n  each i in split(repeat(\"a,\", 40000), \",\")\n"
      "    alert low \"{x}\"\n  end\nend\n";
  // About 40,000 turns with a 200-character alert make some 8,000,000 characters of alert text
  // alone, well past the 1 MiB the reply may have.
  auto reply = http(s.port(), "POST", "/api/run", playground_body(source));
  ASSERT_TRUE(reply);
  // The limit holds for the whole encoded reply, including the notice about what was dropped.
  EXPECT_LE(reply->body.size(), std::size_t{1} << 20);
  const Json r = Json::parse(reply->body);
  ASSERT_FALSE(r["output"].empty());
  // The notice has to be the last output entry, where a reader of the list finds it after
  // everything that was kept.
  const Json& last = r["output"].back();
  EXPECT_EQ(last["kind"], "notice");
  EXPECT_NE(last["message"].get<std::string>().find("left out"), std::string::npos) << last;
  // Evidence is shortened but not dropped entirely to make room for output.
  EXPECT_FALSE(r["evidence"].empty());
}

// Waits until the server has used `more` processor time than `from`.
// Waits until the server stays idle for a while (its processor time stands still).
bool goes_idle(const ServerProcess& s) {
  // Compares processor time across half a second and takes less than 100 ms of use as idle, so
  // small background work does not count as a run. After 60 rounds, about 30 s, it gives up and
  // returns false.
  for (int k = 0; k < 60; ++k) {
    const auto before = s.cpu_time();
    std::this_thread::sleep_for(500ms);
    if (s.cpu_time() - before < 100ms) return true;
  }
  return false;
}

TEST(PlaygroundBounds, MemoryLimitEndsARunAndTheServerServesOn) {
  // No time limit: on a slow machine the text must reach the memory bound first.
  Playground s({}, {"--time-limit", "0"});
  ASSERT_TRUE(s.ready()) << s.lines(2);
  std::string doubling = "check grow\n  set s = \"x\"\n";
  // Interpolation: analysis takes `+` for numbers only.
  for (int k = 0; k < 10; ++k) doubling += "  change s = \"{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}{s}\"\n";
  doubling += "  print(len(s))\nend\n";
  auto reply = http(s.port(), "POST", "/api/run", playground_body(doubling));
  ASSERT_TRUE(reply);
  // The text is compared whole, so an end by the budget, which is still on here, would fail the
  // test.
  EXPECT_EQ(Json::parse(reply->body)["errors"], Json::parse(R"(["Runtime error: memory limit of 256 MiB exceeded"])"))
      << reply->body;
  // A second run, not just a token request: it shows that the memory of the ended run no longer
  // counts against the next one.
  auto ok = http(s.port(), "POST", "/api/run", playground_body("check c\n  print(\"still here\")\nend\n"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(Json::parse(ok->body)["output"][0]["message"], "still here");
}

TEST(PlaygroundBounds, TimeLimitEndsARunAtItsNextStep) {
  // A budget of 0 switches that bound off, so the time limit of one second is what ends the
  // endless program.
  Playground s({}, {"--budget", "0", "--time-limit", "1"});
  ASSERT_TRUE(s.ready()) << s.lines(2);
  auto reply = http(s.port(), "POST", "/api/run", playground_body(kEndless));
  ASSERT_TRUE(reply);
  const Json r = Json::parse(reply->body);
  EXPECT_EQ(r["errors"], Json::parse(R"(["Runtime error: time limit of 1 s exceeded"])")) << r;
}

TEST(PlaygroundBounds, ARunEndsWhenItsClientGoesAway) {
  // With budget and time limit both off, the loss of the client is what has to end the run.
  Playground s({}, {"--budget", "0", "--time-limit", "0"});
  ASSERT_TRUE(s.ready()) << s.lines(2);
  // Read before the request goes out, so that busy_for() measures work done for this run.
  const auto idle = s.cpu_time();
  {
    Conn c(s.port());
    ASSERT_TRUE(c.send(request_text("POST", "/api/run", s.port(), playground_body(kEndless))));
    // Proves that the run has started. Without this a server that never began it would look idle
    // at once, and the test would pass for nothing.
    ASSERT_TRUE(busy_for(s, idle, 300ms));
  }
  // The connection went out of scope with the block above; from here on the server should notice
  // that and stop working.
  EXPECT_TRUE(goes_idle(s));
  auto r = http(s.port(), "POST", "/api/tokens", playground_body(""));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

TEST(PlaygroundBounds, StopSignalsEndTheServerWithRunsInFlight) {
  // A fresh server for each signal, as the previous one has ended.
  for (int sig : {SIGTERM, SIGINT}) {
    Playground s({}, {"--budget", "0", "--time-limit", "0"});
    ASSERT_TRUE(s.ready()) << s.lines(2);
    const auto idle = s.cpu_time();
    // The connections are held in the vector until after stop(). If they closed earlier, the runs
    // could end because their clients had left, and the signal would not be tested against running
    // work.
    std::vector<std::unique_ptr<Conn>> runs;
    for (int k = 0; k < 3; ++k) {
      runs.push_back(std::make_unique<Conn>(s.port()));
      ASSERT_TRUE(runs.back()->send(request_text("POST", "/api/run", s.port(), playground_body(kEndless))));
    }
    ASSERT_TRUE(busy_for(s, idle, 300ms));
    // An orderly exit is asked for: status 0 within 15 s, although none of the three programs
    // would end by itself.
    EXPECT_EQ(s.stop(sig, 15s), 0) << "signal " << sig;
  }
}

TEST(PlaygroundBounds, OnlyItsOwnHostAndOrigin) {
  Playground s;
  ASSERT_TRUE(s.ready()) << s.lines(2);
  const std::string port = std::to_string(s.port());
  const std::string body = playground_body("check c\n  print(\"x\")\nend\n");
  // Writes the request by hand so that Host and Origin can be set freely; an empty string leaves
  // the header out. POST goes to the run route with a body, anything else to the page.
  auto send = [&](const std::string& host, const std::string& origin, std::string_view method = "POST") {
    Conn c(s.port());
    std::string req = std::string(method) + (method == "POST" ? " /api/run" : " /") + " HTTP/1.1\r\n";
    if (!host.empty()) req += "Host: " + host + "\r\n";
    if (!origin.empty()) req += "Origin: " + origin + "\r\n";
    if (method == "POST")
      req += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    else
      req += "\r\n";
    EXPECT_TRUE(c.send(req));
    auto r = c.read_reply();
    // 0 stands for no reply and equals none of the expected statuses.
    return r ? r->status : 0;
  };
  struct Case {
    std::string host, origin, method;
    int status;
  };
  const Case cases[] = {
      {"127.0.0.1:" + port, "", "POST", 200},
      {"localhost:" + port, "http://localhost:" + port, "POST", 200},
      {"127.0.0.1:" + port, "http://[::1]:" + port, "POST", 200},
      // DNS rebinding: the page's own name, as Host and as Origin.
      {"evil.example:" + port, "http://evil.example:" + port, "POST", 421},
      {"evil.example:" + port, "", "GET", 421},
      {"127.0.0.1:" + port, "http://evil.example:" + port, "POST", 403},
      {"127.0.0.1:" + port, "null", "POST", 403},
      {"127.0.0.1", "", "GET", 421},
      {"", "", "GET", 421},
  };
  for (const auto& c : cases)
    EXPECT_EQ(send(c.host, c.origin, c.method), c.status) << c.method << " Host " << c.host << " Origin " << c.origin;
}

TEST(PlaygroundSandbox, RunReachesNothingOutside) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("qorv-pg-e2e-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "cwd");
  { std::ofstream(dir / "secret.txt") << "top secret\n"; }
  // The link's own path lies inside the working directory while its target does not, so a check of
  // the path text alone would let the read through.
  std::filesystem::create_symlink(dir / "secret.txt", dir / "cwd" / "link.txt");
  Playground s(dir / "cwd");
  ASSERT_TRUE(s.ready()) << s.lines(2);
  const std::string secret = (dir / "secret.txt").string();
  // Covers absolute paths, `..`, the link, and calls that report the home, the working directory
  // or the environment. The last entry uses the statement forms inside `do`, which the calls to
  // fs_ functions do not cover.
  const std::string cases[] = {
      "print(fs_read(\"/etc/passwd\"))",
      "print(fs_read(\"" + secret + "\"))",
      "print(fs_read(\"link.txt\"))",
      "print(fs_read(\"../secret.txt\"))",
      "print(fs_exists(\"/etc/passwd\"))",
      "print(fs_list(\"/\"))",
      "print(fs_write(\"../x\", \"pwned\"))",
      "print(fs_write(\"" + (dir / "y").string() + "\", \"pwned\"))",
      "print(fs_symlink(\"/etc/passwd\", \"z\"))",
      "print(fs_delete(\"" + secret + "\"))",
      "print(home_dir())",
      "print(current_dir())",
      "print(config_env(\"HOME\"))",
      "print(build(\"x\"))",
      "do\n    fs read \"/etc/passwd\"\n    fs write \"../x\" \"pwned\"\n    fs delete \"" + secret + "\"\n  end",
  };
  for (const auto& call : cases) {
    // Neither success nor a certain error is asked for; what counts is what the reply contains and
    // what is on disk afterwards.
    auto r = http(s.port(), "POST", "/api/run", playground_body("check c\n  " + call + "\nend\n"));
    ASSERT_TRUE(r) << call;
    EXPECT_EQ(r->body.find("root:"), std::string::npos) << call << " -> " << r->body;
    EXPECT_EQ(r->body.find("top secret"), std::string::npos) << call << " -> " << r->body;
    // Some programs name the directory themselves, and an error message may quote it back. Only
    // for the others does its appearance mean that the server gave the path away.
    if (call.find(dir.string()) == std::string::npos) {
      EXPECT_EQ(r->body.find(dir.string()), std::string::npos) << call << " -> " << r->body;
    }
    // Catches the home directory in replies when the tests run as root.
    EXPECT_EQ(r->body.find("/root"), std::string::npos) << call << " -> " << r->body;
  }
  // `../x` from the working directory would be written here.
  EXPECT_FALSE(std::filesystem::exists(dir / "x"));
  EXPECT_FALSE(std::filesystem::exists(dir / "y"));
  EXPECT_FALSE(std::filesystem::exists(dir / "cwd" / "z"));
  EXPECT_TRUE(std::filesystem::exists(dir / "secret.txt"));
  // Just link.txt may be left: a file written under any other name would raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "cwd"), {}), 1);
  std::filesystem::remove_all(dir);
}

TEST_F(PlaygroundTest, SameOriginOnly) {
  // No route, preflight or refusal grants another origin.
  const std::string asks[] = {
      request_text("POST", "/api/run", port(), playground_body("")),
      "OPTIONS /api/guard HTTP/1.1\r\n" + qorv::testing::host_line(port()) +
          "Origin: http://evil.example\r\nAccess-Control-Request-Method: POST\r\n\r\n",
      request_text("GET", "/api/run", port()),
      request_text("GET", "/api/nothing", port()),
  };
  for (const auto& ask : asks) {
    Conn c(port());
    ASSERT_TRUE(c.send(ask));
    auto r = c.read_reply();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("access-control-allow-origin"), "") << ask;
    EXPECT_EQ(r->header("access-control-allow-methods"), "") << ask;
    // Vary is expected on each of these replies, although none of them grants an origin.
    EXPECT_EQ(r->header("vary"), "origin, access-control-request-method, access-control-request-headers") << ask;
  }
  // A page of another origin cannot have its post run; the same origin can.
  const std::string b = playground_body("check c\n  print(\"x\")\nend\n");
  // Host is correct in each request, so the Origin alone decides the outcome.
  auto with_origin = [&](std::string_view origin) {
    Conn c(port());
    std::string req = "POST /api/run HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port()) +
                      "\r\nOrigin: " + std::string(origin) + "\r\nContent-Type: application/json\r\nContent-Length: " +
                      std::to_string(b.size()) + "\r\n\r\n" + b;
    EXPECT_TRUE(c.send(req));
    return c.read_reply();
  };
  auto evil = with_origin("http://evil.example");
  ASSERT_TRUE(evil);
  EXPECT_EQ(evil->status, 403);
  auto same = with_origin("http://127.0.0.1:" + std::to_string(port()));
  ASSERT_TRUE(same);
  EXPECT_EQ(same->status, 200);
  EXPECT_EQ(Json::parse(same->body)["success"], true);

  // An OPTIONS request without preflight headers is answered too, with nothing in the body.
  auto pre = http(port(), "OPTIONS", "/api/guard");
  ASSERT_TRUE(pre);
  EXPECT_EQ(pre->status, 200);
  EXPECT_EQ(pre->body, "");
}

TEST_F(PlaygroundTest, UnknownPathsAndMethods) {
  struct Case {
    std::string method, path;
    int status;
    std::string allow;
  };
  // Each 405 names the allowed methods, a 404 names none. A trailing slash makes a different,
  // unknown path, while a query string plays no part in finding the route.
  const Case cases[] = {
      {"GET", "/api/run", 405, "POST"},   {"POST", "/", 405, "GET, HEAD"}, {"GET", "/api/nothing", 404, ""},
      {"POST", "/api/tokens/", 404, ""}, {"GET", "/?q=1", 200, ""},        {"HEAD", "/", 200, ""},
  };
  for (const auto& c : cases) {
    // Only POST sends a body, so the GET and HEAD cases are judged by method and path alone.
    auto r = http(port(), c.method, c.path, c.method == "POST" ? playground_body("") : "");
    ASSERT_TRUE(r) << c.path;
    EXPECT_EQ(r->status, c.status) << c.method << ' ' << c.path;
    EXPECT_EQ(r->header("allow"), c.allow) << c.method << ' ' << c.path;
    if (c.status != 200) {
      EXPECT_EQ(r->body, "");
    }
  }
  auto page = http(port(), "GET", "/");
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->header("content-type").starts_with("text/html"));
}

TEST(PlaygroundStart, PortInUseFailsAfterTheNotices) {
  // The test itself occupies a port. Close-on-exec keeps the server process from inheriting this
  // descriptor when it is started.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The zeroed address leaves the port at 0, so the system picks a free one. getsockname() then
  // writes the real number back into `a`, which must happen before the port is passed to the
  // server.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::listen(fd, 1);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  // ntohs() is needed because the socket address holds the port in network byte order. Standard
  // error is merged so that the notices and the failure can be read as one text.
  ServerProcess s("playground", {"-p", std::to_string(ntohs(a.sin_port))}, {.merge_stderr = true});
  EXPECT_EQ(s.wait_exit(), 1);
  // Three lines: the two start notices and then the error. The notices are printed before the bind
  // is known to have worked, so seeing them does not mean that the server is up.
  const std::string out = s.lines(3);
  EXPECT_TRUE(out.starts_with("Starting Qorv Playground on http://localhost:")) << out;
  EXPECT_NE(out.find("playground error: "), std::string::npos) << out;
  ::close(fd);
}

}  // namespace
}  // namespace qorv::e2e
