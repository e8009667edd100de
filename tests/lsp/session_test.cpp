// Scripted sessions against the real `qorv lsp` over pipes: messages in,
// messages out, byte for byte where the protocol fixes them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "client.h"

namespace qorv::lsp::testing {
namespace {

constexpr const char* kUri = "file:///work/a.qorv";

TEST(Session, InitializeAnswersCapabilitiesInOrderAndLogsOnce) {
  Client c;
  c.request(1, "initialize", Json{{"processId", 1}, {"capabilities", Json::object()}, {"rootUri", nullptr}});
  const auto reply = c.next_body();
  ASSERT_TRUE(reply);
  EXPECT_EQ(*reply,
            R"({"jsonrpc":"2.0","id":1,"result":{"capabilities":{"textDocumentSync":{"openClose":true,"change":1,"save":true},)"
            R"("hoverProvider":true,"completionProvider":{"resolveProvider":false,"triggerCharacters":["."," "]},)"
            R"("definitionProvider":true,"semanticTokensProvider":{"legend":{"tokenTypes":["keyword","kineticVerb",)"
            R"("domainModule","string","comment","emoji","evidenceKeyword","severityLevel","number","operator","type"],)"
            R"("tokenModifiers":["documentation","deprecated"]},"range":false,"full":true}},)"
            R"("serverInfo":{"name":"qorv-lsp","version":"0.1.0"}}})");
  c.notify("initialized");
  EXPECT_EQ(c.next_body(),
            "{\"jsonrpc\":\"2.0\",\"method\":\"window/logMessage\",\"params\":{\"type\":3,\"message\":"
            "\"Qorv Language Server ready \xF0\x9F\x9B\xA1\xEF\xB8\x8F\"}}");
  c.request(2, "shutdown");
  EXPECT_EQ(c.next_body(), R"({"jsonrpc":"2.0","id":2,"result":null})");  // nothing logged in between
  c.notify("exit");
  EXPECT_EQ(c.wait(), 0);
}

struct ErrorCase {
  const char* name;
  std::string bytes;     // written as they stand
  std::string answer;    // the whole reply body
};

std::string framed(std::string_view body) { return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body); }

TEST(Session, ProtocolErrorsAreAnsweredAndTheServerGoesOn) {
  const ErrorCase cases[] = {
      {"unknown request", framed(R"({"jsonrpc":"2.0","id":7,"method":"textDocument/references","params":{}})"),
       R"({"jsonrpc":"2.0","id":7,"error":{"code":-32601,"message":"Method not found"}})"},
      {"body not JSON", framed(R"({"jsonrpc":"2.0","id":8,"method")"),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"the body is not valid JSON"}})"},
      {"header without length", "Content-Type: application/json\r\n\r\n",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"missing Content-Length header"}})"},
      {"length not a number", "Content-Length: 12x\r\n\r\n",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"Content-Length is not a number"}})"},
      {"body not an object", framed("[1,2]"),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32600,"message":"Invalid Request","data":"a message must be an object"}})"},
      {"no jsonrpc member", framed(R"({"id":9,"method":"shutdown"})"),
       R"({"jsonrpc":"2.0","id":9,"error":{"code":-32600,"message":"Invalid Request","data":"jsonrpc must be \"2.0\""}})"},
      {"position not numbers", framed(R"({"jsonrpc":"2.0","id":10,"method":"textDocument/hover","params":{"textDocument":{"uri":"file:///x"},"position":{"line":-1,"character":"a"}}})"),
       R"({"jsonrpc":"2.0","id":10,"error":{"code":-32602,"message":"Invalid params","data":"position must hold two unsigned integers"}})"},
      {"second initialize", framed(R"({"jsonrpc":"2.0","id":11,"method":"initialize","params":{}})"),
       R"({"jsonrpc":"2.0","id":11,"error":{"code":-32600,"message":"Invalid Request","data":"the server is already initialized"}})"},
      // Exactly one byte past the bound, so the refusal drops all of it.
      {"header never ended", std::string(8193, 'a'),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"header longer than 8192 bytes"}})"},
      {"two lengths", "Content-Length: 2\r\ncontent-length: 3\r\n\r\n",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"conflicting Content-Length headers"}})"},
      {"negative length", "Content-Length: -5\r\n\r\n",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"Content-Length is not a number"}})"},
      {"length past 64 bits", "Content-Length: 99999999999999999999999\r\n\r\n",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"Content-Length is not a number"}})"},
      {"body not UTF-8", framed("{\"jsonrpc\":\"2.0\",\"id\":12,\"method\":\"\xFF\xFE\"}"),
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"the body is not valid JSON"}})"},
  };
  Client c;
  c.start();
  int id = 100;
  for (const auto& e : cases) {
    c.raw(e.bytes);
    EXPECT_EQ(c.next_body(), e.answer) << e.name;
    // Still serving: a plain request right after is answered.
    c.request(id, "textDocument/hover", at("file:///never", 0, 0));
    EXPECT_EQ(c.answer(id), (Json{{"jsonrpc", "2.0"}, {"id", id}, {"result", nullptr}})) << e.name;
    ++id;
  }
}

TEST(Session, OversizedBodyIsRefusedAndSkipped) {
  Client c;
  c.start();
  constexpr std::size_t kOver = 128 * 1024 * 1024 + 1;
  c.raw("Content-Length: " + std::to_string(kOver) + "\r\n\r\n");
  EXPECT_EQ(c.next_body(),
            R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"message of 134217729 bytes exceeds the limit of 134217728 bytes"}})");
  c.raw(std::string(kOver, '{'));  // dropped as it arrives, never held
  c.request(1, "shutdown");
  EXPECT_EQ(c.next_body(), R"({"jsonrpc":"2.0","id":1,"result":null})");
}

// A message that never ends, whatever it claims, holds the server only
// until its input closes: then it ends at once, quietly.
TEST(Session, UnfinishedMessagesEndWithTheInput) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* answer;  // nullptr: nothing
  } const cases[] = {
      {"length of 2^64-1", "Content-Length: 18446744073709551615\r\n\r\n{\"jsonrpc\":",
       R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error","data":"message of 18446744073709551615 bytes exceeds the limit of 134217728 bytes"}})"},
      {"body cut short", "Content-Length: 100000000\r\n\r\n{\"jsonrpc\":\"2.0\"", nullptr},
      {"header cut short", "Content-Length: 12", nullptr},
  };
  for (const auto& k : cases) {
    Client c;
    c.start();
    c.raw(k.bytes);
    if (k.answer) {
      EXPECT_EQ(c.next_body(), k.answer) << k.name;
    }
    c.close_input();
    EXPECT_EQ(c.wait(), 0) << k.name;
    EXPECT_FALSE(c.next_body(std::chrono::milliseconds(0))) << k.name;
    EXPECT_EQ(c.err(), "") << k.name;
  }
}

// A document of most of a megabyte with twenty-eight thousand findings, twenty
// thousand of them on one long line behind a marker: every answer is right and
// comes (a pass per finding, or per request, over the text would not).
TEST(Session, LargeDocumentIsServedWhole) {
  constexpr int kBlocks = 8000, kNames = 20000;
  std::string big;
  for (int i = 0; i < kBlocks; ++i) {
    const std::string n = std::to_string(i);
    big += "-- step " + n + "\ncheck c" + n + "\n  set limit_" + n + " = " + n +
           "\n  firewall block \"10.0.0.1\"\nend\n";
  }
  std::string names = "  \xF0\x9F\x9B\xA1\xEF\xB8\x8F set all = [";
  for (int i = 0; i < kNames; ++i) names += i ? ", 1 + \"a\"" : "1 + \"a\"";
  names += "]";
  const unsigned tail = kBlocks * 5;  // the line of `check tail`
  big += "check tail\n" + names + "\nend\n-- see c" + std::to_string(kBlocks - 1) + "\n";
  ASSERT_GT(big.size(), 700'000u);

  Client c;
  c.start();
  c.open(kUri, big);
  const Json d = c.message()["params"]["diagnostics"];
  ASSERT_EQ(d.size(), std::size_t{kBlocks + kNames});
  // One finding a sum on the long line; the last one at its byte offset
  // less the marker's 7 bytes plus its 3 units.
  std::vector<unsigned> on_line;
  for (const auto& x : d) {
    if (x["range"]["start"]["line"] != tail + 1) continue;
    EXPECT_EQ(x["message"], "type mismatch: expected Number, found Number and Text");
    on_line.push_back(x["range"]["start"]["character"]);
  }
  ASSERT_EQ(on_line.size(), std::size_t{kNames});
  const unsigned col = static_cast<unsigned>(names.rfind("1 + ") - 7 + 3);
  EXPECT_EQ(*std::max_element(on_line.begin(), on_line.end()), col);
  EXPECT_EQ(*std::min_element(on_line.begin(), on_line.end()), names.find("1 + ") - 7 + 3);
  const auto kinetic = std::count_if(d.begin(), d.end(), [&](const Json& x) {
    return x["source"] == "qorv-sema" && x["range"]["start"]["character"] == 2 &&
           x["range"]["start"]["line"].get<unsigned>() % 5 == 3;
  });
  EXPECT_EQ(kinetic, kBlocks);  // each on its block's firewall line

  c.request(1, "textDocument/hover", at(kUri, tail + 1, 7));  // `set` after the marker
  EXPECT_EQ(c.reply(1)["result"]["contents"]["value"].get<std::string>().substr(0, 8), "## `set`");
  c.request(2, "textDocument/definition", at(kUri, tail + 3, 9));
  EXPECT_EQ(c.reply(2)["result"]["range"],
            (Json{{"start", pos(tail - 4, 6)}, {"end", pos(tail - 4, 6 + std::to_string(kBlocks - 1).size() + 1)}}));
  c.request(3, "textDocument/completion", at(kUri, tail + 1, 2));
  EXPECT_EQ(c.reply(3)["result"].size(), 13u);
  c.request(4, "textDocument/semanticTokens/full", Json{{"textDocument", {{"uri", kUri}}}});
  const Json data = c.reply(4)["result"]["data"];
  ASSERT_GT(data.size(), std::size_t{5 * kNames});
  // The final comment, alone on the last line, is the last token.
  const std::size_t n = data.size();
  EXPECT_EQ(Json(std::vector<Json>(data.begin() + static_cast<long>(n) - 5, data.end())),
            Json::array({1, 0, 8 + std::to_string(kBlocks - 1).size(), 4, 0}));

  // A new version, saved: the diagnostics are those of the new text.
  big.resize(big.find("check tail"));
  c.notify("textDocument/didChange",
           Json{{"textDocument", {{"uri", kUri}, {"version", 2}}}, {"contentChanges", Json::array({{{"text", big}}})}});
  c.notify("textDocument/didSave", Json{{"textDocument", {{"uri", kUri}}}});
  EXPECT_EQ(c.message()["params"]["diagnostics"].size(), std::size_t{kBlocks});
  c.request(5, "shutdown");
  EXPECT_TRUE(c.answer(5));
  c.notify("exit");
  EXPECT_EQ(c.wait(), 0);
}

// A document of a few megabytes, served as an editor uses it: opened with
// its findings, asked near its end, highlighted whole, edited and saved.
// Every answer is right, and the server's peak memory stays within a few
// times the document (it held ten and more before it read, analysed and
// wrote each message without copies of the text or the answer).
TEST(Session, AFewMegabyteDocumentIsServedInAFewTimesItsSize) {
  std::string text;
  int blocks = 0;
  while (text.size() < (std::size_t{4} << 20)) {
    const std::string b = std::to_string(blocks++);
    text += "-- \xF0\x9F\x9B\xA1\xEF\xB8\x8F step " + b + "\ncheck contain_" + b + "\n  set limit_" + b +
            " = 10\n  keep attacker_" + b + " = \"203.0.113.7\"\n  when limit_" + b +
            " > 3\n    do\n      firewall block attacker_" + b + "\n    end\n    alert critical \"Blocked {attacker_" +
            b + "}\"\n  end\n  firewall block \"198.51.100.4\"\nend\n";
  }
  constexpr unsigned kLines = 12;  // a block's lines
  const unsigned last = static_cast<unsigned>(blocks - 1) * kLines;
  // Freed blocks held back to catch their reuse would count as the
  // server's own: none are held for this one.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string saved = asan ? asan : "";
  ::setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "quarantine_size_mb=0").c_str(), 1);
  Client c;
  if (asan)
    ::setenv("ASAN_OPTIONS", saved.c_str(), 1);
  else
    ::unsetenv("ASAN_OPTIONS");
  c.start();
  const std::size_t before = c.peak_resident();

  c.open(kUri, text);
  const Json d = c.message()["params"]["diagnostics"];
  ASSERT_EQ(d.size(), static_cast<std::size_t>(blocks));  // the firewall line outside `do`, once a block
  EXPECT_EQ(d[blocks - 1]["range"], (Json{{"start", pos(last + 10, 2)}, {"end", pos(last + 10, 3)}}));

  c.request(1, "textDocument/hover", at(kUri, last + 2, 3));  // `set`
  EXPECT_EQ(c.reply(1)["result"]["contents"]["value"].get<std::string>().substr(0, 8), "## `set`");
  c.request(2, "textDocument/definition", at(kUri, last + 6, 22));  // `attacker_N` in the block
  const unsigned name = static_cast<unsigned>(("attacker_" + std::to_string(blocks - 1)).size());
  EXPECT_EQ(c.reply(2)["result"]["range"], (Json{{"start", pos(last + 3, 7)}, {"end", pos(last + 3, 7 + name)}}));
  c.request(3, "textDocument/completion", at(kUri, last + 8, 10));  // after `alert`
  EXPECT_EQ(c.reply(3)["result"].size(), 4u);
  c.request(4, "textDocument/semanticTokens/full", Json{{"textDocument", {{"uri", kUri}}}});
  const Json data = c.reply(4)["result"]["data"];
  ASSERT_EQ(data.size() % 5, 0u);
  EXPECT_GT(data.size(), 5u * 20 * static_cast<std::size_t>(blocks));
  // The last token: `end` alone on the last line.
  EXPECT_EQ(Json(std::vector<Json>(data.end() - 5, data.end())), Json::array({1, 0, 3, 0, 0}));

  // An edit in the first block: the firewall line moves inside `do`.
  std::string edited = text;
  edited.replace(edited.find("  firewall block \"198.51.100.4\"\n"), 32, "  do\n    firewall block \"1.2.3.4\"\n  end\n");
  c.notify("textDocument/didChange", Json{{"textDocument", {{"uri", kUri}, {"version", 2}}},
                                          {"contentChanges", Json::array({{{"text", edited}}})}});
  c.notify("textDocument/didSave", Json{{"textDocument", {{"uri", kUri}}}});
  const Json after = c.message()["params"]["diagnostics"];
  ASSERT_EQ(after.size(), static_cast<std::size_t>(blocks - 1));
  EXPECT_EQ(after[0]["range"]["start"], pos(kLines + 12, 2));  // the second block's, two lines on

  // Under the address sanitizer every byte has its shadow and every block
  // its guard zones: about twice the bytes of a plain build.
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::size_t kAllowance = 10;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  constexpr std::size_t kAllowance = 10;
#else
  constexpr std::size_t kAllowance = 4;
#endif
#else
  constexpr std::size_t kAllowance = 4;
#endif
  const std::size_t used = c.peak_resident() - before;
  EXPECT_LT(used, kAllowance * text.size()) << "peak " << (used >> 20) << " MiB beside the start for a document of "
                                   << (text.size() >> 20) << " MiB";
  c.request(5, "shutdown");
  EXPECT_TRUE(c.answer(5));
  c.notify("exit");
  EXPECT_EQ(c.wait(), 0);
}

TEST(Session, RequestsBeforeInitializeAndAfterShutdown) {
  Client c;
  c.request(1, "textDocument/hover", at(kUri, 0, 0));
  EXPECT_EQ(c.next_body(), R"({"jsonrpc":"2.0","id":1,"error":{"code":-32002,"message":"Server not initialized"}})");
  c.open(kUri, "set s = \"open");  // dropped: not initialised yet
  c.request(2, "initialize", Json{{"capabilities", Json::object()}});
  ASSERT_TRUE(c.answer(2));
  c.request(3, "textDocument/hover", at(kUri, 0, 0));
  EXPECT_EQ(c.next_body(), R"({"jsonrpc":"2.0","id":3,"result":null})");
  c.request(4, "shutdown");
  ASSERT_TRUE(c.answer(4));
  c.request(5, "textDocument/hover", at(kUri, 0, 0));
  EXPECT_EQ(c.next_body(),
            R"({"jsonrpc":"2.0","id":5,"error":{"code":-32600,"message":"Invalid Request","data":"the server is shut down"}})");
  c.notify("exit");
  EXPECT_EQ(c.wait(), 0);
}

TEST(Session, ExitStatusFollowsTheProtocol) {
  {
    Client c;  // exit without shutdown
    c.start();
    c.notify("exit");
    EXPECT_EQ(c.wait(), 1);
  }
  {
    Client c;  // the editor goes away
    c.start();
    c.close_input();
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(c.err(), "");
  }
  {
    Client c;  // nothing at all
    c.close_input();
    EXPECT_EQ(c.wait(), 0);
    EXPECT_FALSE(c.next_body(std::chrono::milliseconds(50)));
  }
}

TEST(Session, FramingSurvivesPartialAndJoinedMessages) {
  Client c;
  c.start();
  // Two requests in one write, the second split in the middle of its header.
  const std::string a = framed(R"({"jsonrpc":"2.0","id":1,"method":"textDocument/completion","params":{"textDocument":{"uri":"file:///n"},"position":{"line":0,"character":0}}})");
  const std::string b = framed(R"({"jsonrpc":"2.0","id":2,"method":"shutdown"})");
  c.raw(a + b.substr(0, 9));
  EXPECT_EQ(c.next_body(), R"({"jsonrpc":"2.0","id":1,"result":null})");
  c.raw(b.substr(9, 20));
  EXPECT_FALSE(c.next_body(std::chrono::milliseconds(100)));
  // Byte by byte for the rest, then an unrelated header field.
  for (char ch : b.substr(29)) c.raw(std::string(1, ch));
  EXPECT_EQ(c.next_body(), R"({"jsonrpc":"2.0","id":2,"result":null})");
  c.raw("Content-Type: application/vscode-jsonrpc; charset=utf-8\r\n" + framed(R"({"jsonrpc":"2.0","method":"exit"})"));
  EXPECT_EQ(c.wait(), 0);
}

TEST(Session, DocumentLifecycle) {
  Client c;
  c.start();
  // Open with a lexical error: one diagnostic at once.
  c.open(kUri, "check c\n  set s = \"open\nend\n");
  auto m = c.next();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["method"], "textDocument/publishDiagnostics");
  EXPECT_EQ((*m)["params"]["uri"], kUri);
  EXPECT_FALSE((*m)["params"].contains("version"));
  EXPECT_EQ((*m)["params"]["diagnostics"].dump(),
            R"([{"range":{"start":{"line":1,"character":10},"end":{"line":1,"character":11}},"severity":1,)"
            R"("source":"qorv-lex","message":"unterminated string literal starting at line 2, col 11"}])");

  // Three changes: only the last counts, its range ignored; nothing published.
  c.notify("textDocument/didChange",
           Json{{"textDocument", {{"uri", kUri}, {"version", 2}}},
                {"contentChanges", Json::array({Json{{"text", "garbage \""}}, Json{{"text", "also \""}},
                                                Json{{"range", Json{{"start", pos(0, 0)}, {"end", pos(0, 1)}}},
                                                     {"text", "check c\n  firewall block \"1.2.3.4\"\nend\n"}}})}});
  c.request(1, "textDocument/hover", at(kUri, 1, 4));
  auto h = c.next();  // the answer comes first: the change published nothing
  ASSERT_TRUE(h);
  EXPECT_EQ((*h)["id"], 1);
  EXPECT_TRUE((*h)["result"]["contents"]["value"].get<std::string>().starts_with("## `firewall`"));

  // Save: the stored text's findings; the text sent with the save is not used.
  c.notify("textDocument/didSave", Json{{"textDocument", {{"uri", kUri}}}, {"text", "x \""}});
  m = c.next();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["params"]["diagnostics"].dump(),
            R"([{"range":{"start":{"line":1,"character":2},"end":{"line":1,"character":3}},"severity":1,)"
            R"("source":"qorv-sema","message":"kinetic action 'firewall block' must be inside a `do` block",)"
            R"("data":"Wrap this action in a `do ... end` block"}])");

  // A second document is independent; closing the first clears its markers.
  const char* other = "file:///work/b.qorv";
  c.open(other, "check b\nend\n");
  m = c.next();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["params"]["diagnostics"], Json::array());
  c.notify("textDocument/didClose", Json{{"textDocument", {{"uri", kUri}}}});
  m = c.next();
  ASSERT_TRUE(m);
  EXPECT_EQ(m->dump(),
            R"({"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///work/a.qorv","diagnostics":[]}})");
  c.request(2, "textDocument/completion", at(kUri, 0, 0));
  EXPECT_EQ(c.reply(2)["result"], nullptr);
  c.request(3, "textDocument/definition", at(other, 0, 7));
  EXPECT_EQ(c.reply(3)["result"].dump(),
            R"({"uri":"file:///work/b.qorv","range":{"start":{"line":0,"character":6},"end":{"line":0,"character":7}}})");
  // Two spellings of one URI are one document.
  c.request(4, "textDocument/semanticTokens/full", Json{{"textDocument", {{"uri", "FILE:///work/%62.qorv"}}}});
  EXPECT_EQ(c.reply(4)["result"].dump(), R"({"data":[0,0,5,0,0,1,0,3,0,0]})");
  // Saving a document that is not open publishes nothing.
  c.notify("textDocument/didSave", Json{{"textDocument", {{"uri", "file:///none"}}}});
  c.request(5, "shutdown");
  EXPECT_EQ(c.message()["id"], 5);
}

// Every position the server reads or sends is in UTF-16 units: lines that
// start with an emoji marker (shield U+1F6E1 U+FE0F: 3 units, 7 bytes).
TEST(Session, PositionsAreUtf16CodeUnits) {
  Client c;
  c.start();
  const std::string doc =
      "check t\n"
      "  \xF0\x9F\x9B\xA1\xEF\xB8\x8F firewall block \"203.0.113.9\"\n"
      "  set count = 1\n"
      "  \xF0\x9F\x9B\xA1\xEF\xB8\x8F set total = count + 1\n"
      "  alert high \"\xC3\xA9\xF0\x9F\x98\x80\"\n"
      "end\n";
  c.open(kUri, doc);
  auto m = c.next();
  ASSERT_TRUE(m);
  const auto& d = (*m)["params"]["diagnostics"];
  ASSERT_EQ(d.size(), 1u) << d.dump();
  // `firewall` starts at unit 6 (byte 10).
  EXPECT_EQ(d[0]["range"].dump(), R"({"start":{"line":1,"character":6},"end":{"line":1,"character":7}})");

  struct Ask {
    const char* method;
    unsigned line, character;
    std::string answer;  // the result, or for hover the start of its text
  };
  const Ask asks[] = {
      {"textDocument/hover", 1, 6, "## `firewall`"},
      {"textDocument/hover", 1, 17, "## `block`"},
      {"textDocument/hover", 1, 3, "null"},   // between the shield's surrogate halves: no word
      {"textDocument/hover", 1, 34, "null"},  // one past the end, after a quote
      {"textDocument/hover", 1, 36, "null"},  // beyond the line
      // `count` on line 3 spans units 18..23 (bytes 22..27).
      {"textDocument/definition", 3, 19,
       R"({"uri":"file:///work/a.qorv","range":{"start":{"line":2,"character":6},"end":{"line":2,"character":11}}})"},
      {"textDocument/definition", 3, 11,
       R"({"uri":"file:///work/a.qorv","range":{"start":{"line":3,"character":10},"end":{"line":3,"character":15}}})"},
      {"textDocument/definition", 4, 16, "null"},  // on the emoji inside the text literal
  };
  int id = 10;
  for (const auto& a : asks) {
    c.request(id, a.method, at(kUri, a.line, a.character));
    const auto r = c.answer(id);
    ASSERT_TRUE(r);
    const Json& res = (*r)["result"];
    if (std::string_view(a.method) == "textDocument/hover" && a.answer != "null") {
      ASSERT_TRUE(res.is_object()) << a.line << ":" << a.character;
      EXPECT_TRUE(res["contents"]["value"].get<std::string>().starts_with(a.answer)) << a.line << ":" << a.character;
    } else {
      EXPECT_EQ(res.dump(), a.answer) << a.line << ":" << a.character;
    }
    ++id;
  }
  // Completion after a dot behind the marker: unit 8 is just after `edr.`.
  c.notify("textDocument/didChange", Json{{"textDocument", {{"uri", kUri}}},
                                          {"contentChanges", Json::array({Json{{"text", "\xF0\x9F\x9B\xA1\xEF\xB8\x8F edr.x"}}})}});
  c.request(50, "textDocument/completion", at(kUri, 0, 8));
  EXPECT_EQ(c.reply(50)["result"][0]["label"], "isolate");
  c.request(51, "textDocument/semanticTokens/full", Json{{"textDocument", {{"uri", kUri}}}});
  EXPECT_EQ(c.reply(51)["result"].dump(), R"({"data":[0,0,3,5,0,0,4,3,2,0]})");
}

TEST(Session, HostileInputNeitherCrashesNorHangs) {
  Client c;
  c.start();
  // A huge document: 200,000 lines, one of them very long.
  std::string big;
  for (int i = 0; i < 200000; ++i) big += "  set v" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  big = "check big\n" + big + "  alert high \"" + std::string(1 << 20, 'x') + "\"\nend\n";
  c.open(kUri, big);
  auto m = c.next();
  ASSERT_TRUE(m);
  EXPECT_EQ((*m)["params"]["diagnostics"], Json::array());
  // Positions far outside the document and its lines.
  int id = 1;
  for (const char* method : {"textDocument/hover", "textDocument/definition", "textDocument/completion"}) {
    for (auto [line, ch] : {std::pair{0u, 4000000000u}, std::pair{4000000000u, 0u}, std::pair{200001u, 99999999u}}) {
      c.request(id, method, at(kUri, line, ch));
      ASSERT_TRUE(c.answer(id)) << method;
      ++id;
    }
  }
  // Nesting two million deep in the parameters: refused before its id is
  // read (the reader stops at 128 levels).
  c.raw(framed(R"({"jsonrpc":"2.0","id":77,"method":"textDocument/hover","params":)" + std::string(2000000, '[') +
               std::string(2000000, ']') + "}"));
  EXPECT_EQ(c.message(), Json::parse(R"({"jsonrpc":"2.0","id":null,"error":{"code":-32700,"message":"Parse error",)"
                                     R"("data":"the body nests deeper than 127 levels"}})"));
  // A storm of requests written while answers are read.
  constexpr int kStorm = 3000;
  std::string storm;
  const std::string small = "file:///small.qorv";
  c.open(small, "check s\n  \xF0\x9F\x98\x80 set count = 1\nend\n");
  ASSERT_TRUE(c.next());
  for (int i = 0; i < kStorm; ++i) {
    const char* method = i % 3 == 0 ? "textDocument/hover" : i % 3 == 1 ? "textDocument/definition" : "textDocument/completion";
    storm += framed(Json{{"jsonrpc", "2.0"}, {"id", 1000 + i}, {"method", method}, {"params", at(small, 1, i % 20)}}.dump());
  }
  std::thread writer([&] { c.raw(storm); });
  int answered = 0;
  while (answered < kStorm) {
    auto r = c.next();
    if (!r) break;
    if ((*r).contains("id")) ++answered;
  }
  writer.join();
  EXPECT_EQ(answered, kStorm);
  c.request(9, "shutdown");
  EXPECT_TRUE(c.answer(9));
  c.notify("exit");
  EXPECT_EQ(c.wait(), 0);
}

}  // namespace
}  // namespace qorv::lsp::testing
