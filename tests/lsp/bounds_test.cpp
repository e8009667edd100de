// What the server holds and spends is bounded: a document past its size,
// or past what all documents may hold together (text and line table), is
// not kept and says so; work past its memory fails that one message. Small bounds here stand for
// the real ones (64 MiB a document, 256 MiB in all, 512 MiB a message).
#include <gtest/gtest.h>

#include <deque>
#include <string>

#include <nlohmann/json.hpp>

#include "lsp/framing.h"
#include "lsp/server.h"

namespace qorv::lsp {
namespace {

using Json = nlohmann::ordered_json;

class Harness {
 public:
  explicit Harness(Limits limits)
      : server_([this](std::string body) { out_.push_back(Json::parse(body)); }, limits) {
    send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", Json::object()}});
    out_.clear();
  }
  void send(const Json& j) { server_.handle(j.dump()); }
  void open(const std::string& uri, const std::string& text) {
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didOpen"},
          {"params", {{"textDocument", {{"uri", uri}, {"languageId", "qorv"}, {"version", 1}, {"text", text}}}}}});
  }
  void change(const std::string& uri, const std::string& text) {
    send({{"jsonrpc", "2.0"},
          {"method", "textDocument/didChange"},
          {"params", {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", {{{"text", text}}}}}}});
  }
  void close(const std::string& uri) {
    send({{"jsonrpc", "2.0"}, {"method", "textDocument/didClose"}, {"params", {{"textDocument", {{"uri", uri}}}}}});
  }
  // The hover answer for the first word of a document (null when not held).
  Json hover(const std::string& uri) {
    send({{"jsonrpc", "2.0"},
          {"id", ++id_},
          {"method", "textDocument/hover"},
          {"params", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 1}}}}}});
    return take()["result"];
  }
  Json take() {
    if (out_.empty()) return Json("nothing sent");
    Json j = std::move(out_.front());
    out_.pop_front();
    return j;
  }
  bool quiet() const { return out_.empty(); }
  // The diagnostics of the next message, which must publish them for `uri`.
  Json published(const std::string& uri) {
    Json j = take();
    EXPECT_EQ(j["method"], "textDocument/publishDiagnostics") << j.dump();
    EXPECT_EQ(j["params"]["uri"], uri);
    return j["params"]["diagnostics"];
  }

 private:
  std::deque<Json> out_;
  Server server_;
  int id_ = 0;
};

Json notice(const std::string& message) {
  return Json::array({{{"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 1}}}}},
                       {"severity", 1},
                       {"source", "qorv-lsp"},
                       {"message", message}}});
}

// `check` and padding up to `bytes` (a comment line), with no findings.
std::string doc(std::size_t bytes) {
  std::string s = "check a\n  set v = 1\nend\n--";
  s.resize(bytes - 1, 'x');
  return s + "\n";
}

TEST(Bounds, DocumentsPastTheirBoundsAreNotKeptAndSaySo) {
  // A doc() holds its text and four lines of four bytes each.
  Harness h(Limits{.document = 100, .held = 250, .work = kMaxWorkBytes});
  const std::string a = "file:///a.qorv", b = "file:///b.qorv", c = "file:///c.qorv";
  h.open(a, doc(100));  // exactly the bound: kept
  EXPECT_EQ(h.published(a), Json::array());
  EXPECT_EQ(h.hover(a)["contents"]["value"].get<std::string>().substr(0, 10), "## `check`");

  h.open(b, doc(101));
  EXPECT_EQ(h.published(b), notice("the document is not kept: its 101 bytes exceed the limit of 100 bytes"));
  EXPECT_EQ(h.hover(b), nullptr);
  EXPECT_NE(h.hover(a), nullptr);  // the other document is still served

  h.open(b, doc(100));
  EXPECT_EQ(h.published(b), Json::array());
  h.open(c, doc(60));
  EXPECT_EQ(h.published(c), notice("the document is not kept: with it the open documents would hold 308 bytes, "
                                   "over the limit of 250 bytes; close other documents first"));
  EXPECT_EQ(h.hover(c), nullptr);
  // Reopening a document replaces its text: its old size is not counted twice.
  h.open(b, doc(90));
  EXPECT_EQ(h.published(b), Json::array());
  h.close(a);
  EXPECT_EQ(h.published(a), Json::array());
  h.open(c, doc(60));
  EXPECT_EQ(h.published(c), Json::array());
  EXPECT_NE(h.hover(c), nullptr);

  // A change past the bound drops the old version too, and says why.
  h.change(c, doc(101));
  EXPECT_EQ(h.published(c), notice("the document is not kept: its 101 bytes exceed the limit of 100 bytes"));
  EXPECT_EQ(h.hover(c), nullptr);
  // A change within the bound publishes nothing, as ever.
  h.change(c, doc(50));
  EXPECT_TRUE(h.quiet());
  EXPECT_NE(h.hover(c), nullptr);
}

TEST(Bounds, WorkPastItsMemoryFailsThatMessageAlone) {
  Harness h(Limits{.document = kMaxDocumentBytes, .held = kMaxHeldBytes, .work = std::size_t{16} << 20});
  // A hundred thousand findings: their analysis alone is far past 16 MiB.
  std::string many = "check many\n";
  for (int i = 0; i < 100000; ++i) many += "  firewall block \"10.0.0.1\"\n";
  many += "end\n";
  const std::string big = "file:///big.qorv";
  h.open(big, many);
  EXPECT_EQ(h.published(big), notice("the document is not analysed: its analysis needs more than 16 MiB of memory"));
  EXPECT_NE(h.hover(big), nullptr);  // kept all the same

  // A message of six hundred thousand values: reading it is past the bound.
  h.send({{"jsonrpc", "2.0"},
          {"id", 9},
          {"method", "textDocument/hover"},
          {"params", {{"textDocument", {{"uri", big}}}, {"junk", std::vector<int>(600000, 7)}}}});
  EXPECT_EQ(h.take(), (Json{{"jsonrpc", "2.0"},
                            {"id", nullptr},
                            {"error",
                             {{"code", -32603},
                              {"message", "Internal error"},
                              {"data", "the message needs more than 16 MiB of memory"}}}}));

  // And the server goes on: a small document is analysed and answered.
  const std::string small = "file:///small.qorv";
  h.open(small, "check s\n  firewall block \"10.0.0.1\"\nend\n");
  EXPECT_EQ(h.published(small).size(), 1u);
  EXPECT_NE(h.hover(small), nullptr);
}

// Semantic tokens are written as they are read, never held: an answer far
// larger than the bound on the work comes whole.
TEST(Bounds, SemanticTokensLargerThanTheBoundAreAnswered) {
  Harness h(Limits{.document = kMaxDocumentBytes, .held = kMaxHeldBytes, .work = std::size_t{1} << 20});
  const std::string dense = "file:///dense.qorv";
  std::string ones;
  for (int i = 0; i < 100000; ++i) ones += "1+";  // two hundred thousand tokens
  h.open(dense, ones);
  EXPECT_EQ(h.take()["method"], "textDocument/publishDiagnostics");
  h.send({{"jsonrpc", "2.0"},
          {"id", 9},
          {"method", "textDocument/semanticTokens/full"},
          {"params", {{"textDocument", {{"uri", dense}}}}}});
  const Json data = h.take()["result"]["data"];
  ASSERT_EQ(data.size(), 5u * 200000);
  EXPECT_EQ(Json(std::vector<Json>(data.end() - 10, data.end())), Json::array({0, 1, 1, 8, 0, 0, 1, 1, 9, 0}));
}

// A large document is analysed in memory a small multiple of its size:
// reading the message takes none beside the body (the body becomes the
// text), and the analysis must fit in twice the text rather than hold the
// whole tree (which took more than ten times the text).
TEST(Bounds, ALargeDocumentIsAnalysedWithinAFewTimesItsSize) {
  std::string text;
  int blocks = 0;
  while (text.size() < (std::size_t{8} << 20)) {
    const std::string b = std::to_string(blocks++);
    text += "check contain_" + b + "\n  set threshold_" + b + " = 10\n  keep attacker_" + b +
            " = \"203.0.113.7\"\n  set score = threshold_" + b + " * 3 + 4\n  when score > threshold_" + b +
            "\n    do\n      firewall block attacker_" + b + "\n    end\n    alert critical \"Blocked {attacker_" + b +
            "} score {score}\"\n  end\n  each h in [\"a\", \"b\"]\n    alert low \"checked {h}\"\n  end\nend\n";
  }
  // The one finding, at the very end, shows the whole text was read.
  text += "check last\n  firewall block \"198.51.100.1\"\nend\n";
  Harness h(Limits{.document = kMaxDocumentBytes, .held = kMaxHeldBytes, .work = text.size() * 2});
  const std::string uri = "file:///large.qorv";
  h.open(uri, text);
  const Json found = h.published(uri);
  ASSERT_EQ(found.size(), 1u) << found.dump().substr(0, 300);
  EXPECT_EQ(found[0]["source"], "qorv-sema");
  EXPECT_EQ(found[0]["range"]["start"]["line"], 14 * blocks + 1);
  EXPECT_NE(h.hover(uri), nullptr);
}

// Errors of either kind anywhere in a document are reported as the whole
// source's parse reports them: a lexical error wins over an earlier parse
// error, and a parse error leaves out the findings of items before it.
TEST(Bounds, ItemByItemAnalysisReportsAsTheWholeParse) {
  struct Case {
    const char* name;
    std::string text;
    const char* source;
    std::uint32_t line;
  };
  const Case cases[] = {
      {"lex_after_parse_error", "check a\n  set = 1\nend\ncheck b\n  set s = \"open\nend\n", "qorv-lex", 4},
      {"parse_error_after_finding", "check a\n  firewall block \"10.0.0.1\"\nend\ncheck b\n  set = 1\nend\n",
       "qorv-parse", 4},
      {"lex_error_last", "check a\n  firewall block \"10.0.0.1\"\nend\n\"open", "qorv-lex", 3},
      {"finding_in_later_item", "check a\n  set v = 1\nend\ncheck b\n  firewall block \"10.0.0.1\"\nend\n",
       "qorv-sema", 4},
  };
  Harness h(Limits{});
  for (const Case& c : cases) {
    const std::string uri = std::string("file:///") + c.name + ".qorv";
    h.open(uri, c.text);
    const Json found = h.published(uri);
    ASSERT_EQ(found.size(), 1u) << c.name << ": " << found.dump();
    EXPECT_EQ(found[0]["source"], c.source) << c.name << ": " << found.dump();
    EXPECT_EQ(found[0]["range"]["start"]["line"], c.line) << c.name << ": " << found.dump();
  }
}

// A body with its header, as a client sends it.
std::string framed(std::string_view body) {
  return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + std::string(body);
}

// Bytes in any pieces give the same frames; a body is handed over whole
// however it arrived.
TEST(Framing, BodiesAssembleFromAnyPieces) {
  const std::string body1 = R"({"a":")" + std::string(100000, 'x') + R"("})";
  const std::string body2 = R"({"b":2})";
  const std::string wire = framed(body1) + framed(body2) + "Content-Length: 3\r\n\r\n{}";
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, wire.size()}) {
    FrameReader r;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < wire.size(); at += piece) {
      r.feed(std::string_view(wire).substr(at, piece));
      while (auto f = r.next()) {
        ASSERT_EQ(f->kind, Frame::Kind::Body);
        got.push_back(std::move(f->body));
      }
    }
    ASSERT_EQ(got.size(), 2u) << piece;
    EXPECT_EQ(got[0], body1) << piece;
    EXPECT_EQ(got[1], body2) << piece;
    EXPECT_EQ(r.pending(), 2u) << piece;  // the third body is not complete
  }
}

}  // namespace
}  // namespace qorv::lsp
