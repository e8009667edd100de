// The playground's GET routes through the real route table, in process:
// status, headers in order, bodies; reference.json found relative to the
// working directory; every built-in example through the compiler routes.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "evidence/digest.h"
#include "playground/pages.h"
#include "playground/server.h"
#include "stdlib/codecs.h"

namespace qorv::playground {
namespace {

namespace fs = std::filesystem;
using OJson = nlohmann::ordered_json;

// Sends one request through the route table without a socket: it builds the request, lets the
// router match it and runs the handler found.
net::Response call(const net::Router& router, net::Method method, std::string_view target, std::string body = {}) {
  net::Request req;
  req.method = method;
  req.target = std::string(target);
  req.body = std::move(body);
  // Only POST requests carry a body in these tests, and it is JSON, so the content type is set for
  // them alone.
  if (method == net::Method::Post) req.headers.push_back({"Content-Type", "application/json"});
  auto match = router.match(method, target, req.params);
  // The router may answer by itself instead of naming a route. That answer has to be returned
  // first, because the line below uses the route.
  if (match.answer) return std::move(*match.answer);
  return match.route->handler(req);
}

// One router serves all calls of this helper for the whole run. The tests that change files
// between calls therefore also show that the handlers keep no earlier file content.
net::Response get(std::string_view target) {
  static const auto router = build_router();
  return call(*router, net::Method::Get, target);
}

using Headers = std::vector<std::pair<std::string, std::string>>;
// The content type is held apart from the other headers and is put first here, or left out when
// empty. A vector of pairs keeps order and repeats, so comparing two of them checks the sequence
// too.
Headers headers_of(const net::Response& r) {
  Headers h;
  if (!r.content_type.empty()) h.emplace_back("Content-Type", r.content_type);
  for (const auto& x : r.headers) h.emplace_back(x.name, x.value);
  return h;
}

// A scratch tree a/b/c with the working directory in c, so that every
// candidate ("../", "../../", the two subdirectories) lies inside it.
class ReferenceFiles : public ::testing::Test {
 protected:
  // Creates the tree and moves the whole process into it, since the handlers look for
  // reference.json relative to the working directory.
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char tmpl[] = "/tmp/qorv-pages-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    fs::create_directories(root_ / "a/b/c");
    // Remembered before the change below, so that TearDown can go back.
    old_ = fs::current_path();
    fs::current_path(root_ / "a/b/c");
  }
  // Leaves the scratch tree before deleting it, so that the process is not left in a directory
  // that no longer exists.
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(root_);
  }
  // `rel` relative to the working directory c.
  void put(const std::string& rel, const std::string& text) {
    // With c as the base, "../x" lands in b and "../../x" in a, both still below root_ and removed
    // with it.
    const fs::path p = root_ / "a/b/c" / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, so the file is flushed and closed when the statement ends and the
    // next request sees all of it. An existing file is replaced.
    std::ofstream(p, std::ios::binary) << text;
  }
  fs::path root_, old_;
};

// The text served when no usable reference.json is found, compared byte for byte. In the first
// entry the doubled backslashes stand for a backslash followed by the letter n, not for a line
// break, and many entries end in a single backslash.
constexpr std::string_view kFallback =
    "Qorv Commands\n"
    "Generated from qorv-cli/src/commands.json\n"
    "\n"
    "- check — check <Name> [intent <IntentName>]\\n  ...\\nend\n"
    "- firewall block — firewall block ip <cidr> [for <duration>]\n"
    "- aws rotate keys — aws rotate keys [user <username>]\n"
    "- evidence record — evidence record \\\n"
    "- proof make — proof make type \\\n"
    "- audit log — audit log \\\n"
    "- export report — export report format \\\n"
    "- alert — alert <severity> message \\\n"
    "- notify slack — notify slack channel \\\n"
    "- notify email — notify email to \\\n"
    "- notify teams — notify teams channel \\\n"
    "- pager trigger — pager trigger message \\\n"
    "- webhook to — webhook to \\\n"
    "- veltrix anchor — veltrix anchor evidence_pack \\\n"
    "- veltrix verify file — veltrix verify file \\\n"
    "- veltrix notarize — veltrix notarize report \\\n"
    "- nerith ask — nerith ask \\\n"
    "- nerith explain — nerith explain event <data>\n"
    "- nerith risk score — nerith risk_score <data>\n"
    "- nerith extract ioc — nerith extract_ioc from <text>\n"
    "- nerith generate steps — nerith generate_steps \\\n"
    "- ycf map — ycf map control \\\n"
    "- ycf gap report — ycf gap report output \\\n"
    "- ycf drift check — ycf drift check baseline \\\n"
    "- quiltar build dashboard — quiltar build dashboard\n"
    "- quiltar export html — quiltar export html to \\\n"
    "- quiltar timeline add — quiltar timeline add event \\\n"
    "- quiltar generate evidence_pack — quiltar generate evidence_pack\n";

// The policy a page must carry: each of its inline script and style
// blocks allowed by its SHA-256 digest, nothing from elsewhere, no frame.
std::string policy_for(const std::string& page) {
  // Builds the source list for one kind of block. Each digest is written with a leading space, so
  // the result can be appended directly to the directive name.
  const auto digests = [&](const char* tag) {
    std::string out;
    // The opening tag is searched without its ">", so a block with attributes is found as well.
    const std::string open = std::string("<") + tag, close = std::string("</") + tag + ">";
    for (auto at = page.find(open); at != std::string::npos; at = page.find(open, at + 1)) {
      // The digest covers exactly the bytes between the tags, since that is what a browser hashes.
      // Even a changed space or line break inside a block gives another value.
      const auto body = page.find('>', at) + 1;
      const auto d = evidence::sha256(std::string_view(page).substr(body, page.find(close, body) - body));
      out += " 'sha256-" + stdlib::base64_encode_bytes(std::string(d.begin(), d.end())) + "'";
    }
    return out;
  };
  // The header is compared as one string, so the order of the directives and their spacing count
  // as well.
  return "default-src 'none'; script-src" + digests("script") + "; style-src" + digests("style") +
         "; connect-src 'self'; img-src 'self' data:; font-src 'self'; base-uri 'none'; form-action 'none'; "
         "frame-ancestors 'none'";
}

TEST(PageRoutes, StatusAndHeadersInOrder) {
  // The expected policies are computed from the pages as served. An edit to an inline script or
  // style therefore needs no change here, as long as the header is updated along with it.
  const std::string editor = get("/").body, foundation = get("/foundation").body;
  const Headers nocache{{"Content-Type", "text/html; charset=utf-8"},
                        {"Content-Security-Policy", policy_for(editor)},
                        {"Cache-Control", "no-store, no-cache, must-revalidate, max-age=0"},
                        {"Pragma", "no-cache"},
                        {"Expires", "0"}};
  // The catalogue page carries no cache headers, unlike the editor page above.
  const Headers catalogue{{"Content-Type", "text/html; charset=utf-8"},
                          {"Content-Security-Policy", policy_for(foundation)}};
  struct Case {
    std::string target;
    unsigned status;
    Headers headers;
  };
  const Case cases[] = {
      {"/", 200, nocache},
      {"/?ts=1700000000000", 200, nocache},
      {"/foundation", 200, catalogue},
      {"/foundation?ts=1700000000000", 200, catalogue},
      {"/api/examples", 200, {{"Content-Type", "application/json"}}},
      {"/api/examples?ts=5", 200, {{"Content-Type", "application/json"}}},
      {"/api/reference", 200, {{"Content-Type", "application/json"}}},
      {"/api/commands", 200, {{"Content-Type", "text/plain; charset=utf-8"}}},
  };
  for (const auto& c : cases) {
    // Each target runs through the same router, and the header lists must match in full: an
    // additional header fails just like a missing one.
    const auto r = get(c.target);
    EXPECT_EQ(r.status, c.status) << c.target;
    EXPECT_EQ(headers_of(r), c.headers) << c.target;
  }
  // Query strings change nothing.
  EXPECT_EQ(get("/?ts=1").body, get("/").body);
  // The query contains markup. An identical body shows that none of it is copied into the page.
  EXPECT_EQ(get("/foundation?x=<y>").body, get("/foundation").body);
  EXPECT_EQ(get("/api/reference?ts=9").body, get("/api/reference").body);
}

// Checks the list against two tables kept in the same order: titles with descriptions, and the
// name of the check block in each source. The two names can differ: "Visual Mode (Emoji)" holds
// the block RansomwareDefense.
TEST(PageRoutes, ExamplesInOrderWithKeysInRecordOrder) {
  const auto r = get("/api/examples");
  // Parsed with the ordered variant, which keeps the keys as they stand in the text. The default
  // json type sorts them and would hide a change in their order.
  const auto j = OJson::parse(r.body);
  ASSERT_EQ(j.size(), 1u);
  ASSERT_EQ(j.begin().key(), "examples");
  const std::vector<std::pair<std::string, std::string>> expected{
      {"Hello Qorv", "Minimal check block"},
      {"Console: Progress Bar", "while-loop prints a progress bar"},
      {"Console: Box + Title", "string concatenation in print()"},
      {"Foundation: Variables & Control", "set/keep/change, when/otherwise, while/each"},
      {"Strings & Text", "split/join/upper/lower/replace/contains"},
      {"Lists & Maps", "build lists/objects, access fields"},
      {"DNS + HTTP", "lookup DNS and perform HTTP get"},
      {"Filesystem", "read/write text files and list dir"},
      {"Console Drawing", "ASCII screen drawing in console"},
      {"Browser Mock", "Generate HTML (mock web view)"},
      {"Notifications", "slack/email/pager (mock)"},
      {"Math & Random", "numbers, randoms, clamp/lerp"},
      {"Args & Printing", "use args and print to console"},
      {"Brute Force Defense", "Block brute-force attacker and isolate target host"},
      {"Cloud Key Leak Response", "Rotate leaked AWS keys and notify SOC"},
      {"Ransomware Containment", "Isolate infected host, snapshot, and notify"},
      {"Intent & Physics Engine", "Demonstrate blast radius enforcement"},
      {"Visual Mode (Emoji)", "Full emoji visual syntax"},
      {"NERITH AI Analysis", "Delegate incident decision to NERITH agent"},
      {"DevSecOps Pipeline", "Scan container and rotate secrets on build"},
      {"Zero Trust Gatekeeper", "Verify identity, device, and context before granting access"},
  };
  // The block each example's source holds.
  const std::string blocks[] = {
      "HelloWorld",      "ProgressBar",      "ConsoleBox",         "FoundationBasics",
      "TextOps",         "DataStructures",   "NetworkOps",         "Files",
      "AsciiArt",        "WebPage",          "NotifyExamples",     "MathOps",
      "ArgsDemo",        "BruteForceDefense", "AccessKeyLeakResponse", "RansomwareContainment",
      "PhysicsDemo",     "RansomwareDefense", "NerithAnalysis",     "DevSecOpsPipeline",
      "ZeroTrustGatekeeper",
  };
  const auto& list = j["examples"];
  // Both tables are indexed by k below, so the loop may only run when the length agrees.
  ASSERT_EQ(list.size(), expected.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    const auto& e = list[k];
    // Collects the keys in the order of the text; an additional key fails the comparison as well.
    std::vector<std::string> keys;
    for (auto it = e.begin(); it != e.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"name", "description", "source"})) << k;
    EXPECT_EQ(e["name"], expected[k].first);
    EXPECT_EQ(e["description"], expected[k].second);
    const std::string source = e["source"];
    EXPECT_TRUE(source.starts_with("-- ")) << e["name"];
    // For k = 0 this looks for "check HelloWorld" anywhere in the source, so comments before the
    // block do not matter.
    EXPECT_NE(source.find("check " + blocks[k]), std::string::npos) << e["name"];
  }
}

// Compares the raw body rather than parsed JSON, so the key order, the order of the modules and
// verbs and the absence of spaces are all fixed.
TEST(PageRoutes, ModuleReference) {
  const std::string expected =
      R"({"modules":[)"
      R"({"name":"aws","verbs":["rotate","snapshot","list","block","scan"],"category":"cloud"},)"
      R"({"name":"azure","verbs":["ad","nsg","keyvault","sentinel"],"category":"cloud"},)"
      R"({"name":"gcloud","verbs":["iam","gcs","compute","logging"],"category":"cloud"},)"
      R"({"name":"firewall","verbs":["block","allow","rate_limit"],"category":"security"},)"
      R"({"name":"edr","verbs":["isolate","quarantine","kill","scan","verify"],"category":"security"},)"
      R"({"name":"iam","verbs":["revoke","lock","unlock","enable","reset","verify"],"category":"security"},)"
      R"({"name":"docker","verbs":["scan","stop","remove","build"],"category":"devops"},)"
      R"({"name":"kube","verbs":["drain","cordon","delete","scale"],"category":"devops"},)"
      R"({"name":"github","verbs":["scan","lock","review","block"],"category":"devops"},)"
      R"({"name":"nerith","verbs":["ask","explain","summarize","correlate","decide","recommend","risk_score"],"category":"ai"},)"
      R"({"name":"veltrix","verbs":["anchor","verify","notarize"],"category":"ledger"},)"
      R"({"name":"ostrel","verbs":["ingest","correlate","contain","isolate","close","replay"],"category":"soc"},)"
      R"({"name":"ycf","verbs":["map","drift","gap","verify","export"],"category":"compliance"},)"
      R"({"name":"quiltar","verbs":["build","export","timeline","generate","collect"],"category":"reporting"}]})";
  EXPECT_EQ(get("/api/reference").body, expected);
}

TEST_F(ReferenceFiles, NoFileGivesTheFallbackAnd404) {
  // Asked twice, so that the first request, which finds nothing, is shown to leave no state that
  // changes the second.
  for (int k = 0; k < 2; ++k) {
    const auto r = get("/api/commands");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, kFallback);
  }
  // This route has no built-in text to fall back on. It reports 404 with a JSON error, where
  // /api/commands still answers 200.
  const auto f = get("/api/foundation_reference");
  EXPECT_EQ(f.status, 404u);
  EXPECT_EQ(headers_of(f), (Headers{{"Content-Type", "application/json; charset=utf-8"}}));
  EXPECT_EQ(f.body, R"({"error":"reference.json not found"})");
}

// One file, two views: /api/commands turns it into text, while /api/foundation_reference returns
// its bytes unchanged. An array becomes sections with "#" headings, an object with `modules`
// becomes one module list, and other values are printed as JSON with sorted keys.
TEST_F(ReferenceFiles, Renderings) {
  struct Case {
    std::string name, file, text;
  };
  // Values of the wrong type are dropped, not reported: ["isolate",7,"kill"] gives "isolate,
  // kill". The mere presence of `verbs` decides, so with null there the `actions` are not used. An
  // empty array gives an empty text, not the fallback.
  const Case cases[] = {
      {"array of sections",
       R"([{"title":"Core","modules":[{"name":"edr","actions":["isolate"]}]},{"name":"Empty"}])",
       "# Core\n\n- edr\n    verbs: isolate\n\n# Empty\n\n"},
      {"object with modules",
       R"({"modules":[{"name":"edr","category":"security","verbs":["isolate",7,"kill"]}]})",
       "Modules\n\n- edr (security)\n    verbs: isolate, kill\n"},
      {"object without modules, keys sorted",
       R"({"zeta":1,"alpha":{"b":[1,2.5,"x"],"a":null},"mid":[],"e":{},"t":true})",
       "{\n  \"alpha\": {\n    \"a\": null,\n    \"b\": [\n      1,\n      2.5,\n      \"x\"\n    ]\n  },\n"
       "  \"e\": {},\n  \"mid\": [],\n  \"t\": true,\n  \"zeta\": 1\n}"},
      {"empty array", "[]", ""},
      {"scalar", "\"just text\"", "\"just text\""},
      {"module not an object, name not a text", R"({"modules":[5,{"name":3,"category":"x"}]})",
       "Modules\n\n- module\n- module (x)\n"},
      {"empty verbs, verbs without texts, null verbs hide actions",
       R"({"modules":[{"name":"a","verbs":[]},{"name":"b","verbs":[1,null]},{"name":"c","verbs":null,"actions":["x"]}]})",
       "Modules\n\n- a\n- b\n- c\n"},
      {"modules not an array", R"({"modules":{"name":"edr"}})", "Modules\n\n"},
      {"title when name is not a text; modules of any type",
       R"([{"name":1,"title":"T","modules":"none"},7,{"modules":[]}])", "# T\n\n\n\n"},
  };
  for (const auto& c : cases) {
    // Overwrites the file of the previous case, so the cases also depend on each request reading
    // it again.
    put("reference.json", c.file);
    const auto r = get("/api/commands");
    EXPECT_EQ(r.status, 200u) << c.name;
    EXPECT_EQ(r.body, c.text) << c.name;
    const auto f = get("/api/foundation_reference");
    EXPECT_EQ(f.status, 200u) << c.name;
    EXPECT_EQ(f.body, c.file) << c.name;
  }
}

// Builds up the candidates step by step without removing the earlier ones, so each answer shows
// which file wins among those present. The steps depend on each other and cannot be reordered.
TEST_F(ReferenceFiles, SearchOrderAndSkips) {
  // Only under foundation-foundation/: the commands see it, the catalogue
  // reader does not.
  put("foundation-foundation/reference.json", R"({"modules":[{"name":"deep"}]})");
  EXPECT_EQ(get("/api/commands").body, "Modules\n\n- deep\n");
  EXPECT_EQ(get("/api/foundation_reference").status, 404u);

  // Two levels up is found by both.
  put("../../reference.json", R"({"modules":[{"name":"up2"}]})");
  // The file under foundation-foundation/ is still there, so this answer shows that the parent
  // directories are tried before it.
  EXPECT_EQ(get("/api/commands").body, "Modules\n\n- up2\n");
  EXPECT_EQ(get("/api/foundation_reference").body, R"({"modules":[{"name":"up2"}]})");

  // A nearer file that is not JSON: returned as it is by the one, skipped
  // by the other.
  put("../reference.json", "not json {");
  // The renderer needs valid JSON, so it passes over the nearer file and goes on to the one two
  // levels up.
  EXPECT_EQ(get("/api/commands").body, "Modules\n\n- up2\n");
  const auto raw = get("/api/foundation_reference");
  EXPECT_EQ(raw.status, 200u);
  EXPECT_EQ(raw.body, "not json {");

  // Text that is not UTF-8 is skipped by both.
  put("reference.json", "{\"modules\":[{\"name\":\"\xff\"}]}");
  // With the file in the working directory passed over, each route gives the same answer as
  // before: the raw reader the text one level up, the renderer the JSON two levels up.
  EXPECT_EQ(get("/api/foundation_reference").body, "not json {");
  EXPECT_EQ(get("/api/commands").body, "Modules\n\n- up2\n");

  // Read anew on every request.
  put("reference.json", R"({"modules":[{"name":"here"}]})");
  EXPECT_EQ(get("/api/commands").body, "Modules\n\n- here\n");
  // Removing the nearest file brings the older answer back at once, which a cached result would
  // not do.
  fs::remove("reference.json");
  EXPECT_EQ(get("/api/commands").body, "Modules\n\n- up2\n");
}

TEST_F(ReferenceFiles, OnlyRegularFilesWithinTheBound) {
  // A FIFO would block the reading worker forever; a directory or a file
  // above the bound is no candidate either.
  ASSERT_EQ(::mkfifo("reference.json", 0600), 0);
  fs::create_directories("foundation-reference/reference.json");
  // Leading spaces are valid in JSON, so apart from its size this file would be accepted as an
  // empty array. Its length is the limit plus 3 bytes.
  put("../reference.json", std::string(kReferenceLimit + 1, ' ') + "[]");
  // None of the three may be picked up: the first route has nothing to return, and the second
  // gives its built-in text.
  EXPECT_EQ(get("/api/foundation_reference").status, 404u);
  EXPECT_EQ(get("/api/commands").body, kFallback);
  // A symbolic link to a regular file is followed.
  put("../../target.json", R"({"modules":[{"name":"linked"}]})");
  fs::create_directories("foundation-foundation");
  // The target is resolved from the directory of the link, not from the working directory. From
  // foundation-foundation, three levels up is a, where target.json was just written.
  fs::create_symlink("../../../target.json", "foundation-foundation/reference.json");
  EXPECT_EQ(get("/api/commands").body, "Modules\n\n- linked\n");
}

// Paths must match exactly: neither a trailing slash nor a shortened name finds a route. A known
// path with the wrong method is told apart from an unknown one by 405 instead of 404, and HEAD is
// answered where GET is.
TEST(PageRoutes, OtherPathsAndMethods) {
  const auto router = build_router();
  EXPECT_EQ(call(*router, net::Method::Get, "/foundation/").status, 404u);
  EXPECT_EQ(call(*router, net::Method::Get, "/api/example").status, 404u);
  const auto post = call(*router, net::Method::Post, "/api/examples", "{}");
  EXPECT_EQ(post.status, 405u);
  const auto head = call(*router, net::Method::Head, "/foundation");
  EXPECT_EQ(head.status, 200u);
}

// The pages load nothing from anywhere else: no address with a scheme in a
// src or href attribute, no external stylesheet or font service.
TEST(PageRoutes, PagesAreSelfContained) {
  // Both pages are searched as plain text, so the checks cover markup, styles and scripts alike.
  for (const auto* target : {"/", "/foundation"}) {
    const std::string page = get(target).body;
    for (const auto* attr : {"src=", "href=", "url(", "@import"}) {
      for (auto at = page.find(attr); at != std::string::npos; at = page.find(attr, at + 1)) {
        const auto value = page.substr(at + std::string_view(attr).size(), 12);
        EXPECT_EQ(value.find("http"), std::string::npos) << target << ": " << page.substr(at, 60);
        // Also catches an address without a scheme, such as "//host/x", which a browser would load
        // from that host.
        EXPECT_EQ(value.find("//"), std::string::npos) << target << ": " << page.substr(at, 60);
      }
    }
    // Stricter than the search above: even a script file from the same server is not allowed, so
    // the code has to stand in the page itself.
    EXPECT_EQ(page.find("<script src"), std::string::npos) << target;
    EXPECT_EQ(page.find("<link"), std::string::npos) << target;
    // Only the scripts matter: the catalogue may name these in its text.
    for (auto open = page.find("<script"); open != std::string::npos; open = page.find("<script", open + 1)) {
      const std::string_view script =
          std::string_view(page).substr(open, page.find("</script>", open) - open);
      // These three parse a string as markup. A script using them could turn text, such as the
      // output of a run, into elements of the page.
      EXPECT_EQ(script.find("innerHTML"), std::string::npos) << target;
      EXPECT_EQ(script.find("insertAdjacentHTML"), std::string::npos) << target;
      EXPECT_EQ(script.find("outerHTML"), std::string::npos) << target;
    }
  }
}

// Looks for fixed pieces of the page: labels, shortcuts, placeholders and parts of its script.
// Only their presence is checked, not their order or number.
TEST(PageRoutes, EditorPageTexts) {
  const std::string page = get("/").body;
  // The pieces are compared as bytes, so the symbols must be in the page as UTF-8 characters;
  // written as HTML entities they would not be found.
  const char* texts[] = {
      "<title>Qorv Playground — Yarrowmont</title>",
      "1.2 (Tolvane) · Yarrowmont Cybersecurity Language",
      ">API Reference</a>",
      "title=\"Ctrl+Shift+G\">🛡 Guard <kbd>⌘⇧G</kbd>",
      "title=\"Compile only\">⛭ Compile",
      "title=\"Ctrl+Shift+F\">✦ Format <kbd>⌘⇧F</kbd>",
      "<option value=\"\">── Examples ──</option>",
      "title=\"Show Foundation reference\">📖 Reference",
      "✕ Clear",
      "<span id=\"status\">Ready</span>",
      "title=\"Ctrl+Enter\">▶ Run <kbd>⌘↵</kbd>",
      "main.qorv",
      "Qorv · UTF-8",
      "Run your Qorv code to see output here.",
      "Evidence records appear here after execution.",
      "Click Guard to analyse your playbook for safety violations.",
      "Click Run or compile to see the token stream.",
      "Click Run or compile to see the AST.",
      "'Tag', 'Detail', 'Time (ms)'",
      "'Kind', 'Text', 'Line', 'Col'",
      "'-- Qorv Playground — Yarrowmont',",
      "'-- Type or paste a Qorv playbook, then click Run.',",
      "'  alert low message \"Qorv Playground is ready\"',",
      "'  evidence record \"playground_start\" details {',",
      "1.2 (Tolvane)</span>",
      "/foundation?ts=",
  };
  for (const auto* t : texts) EXPECT_NE(page.find(t), std::string::npos) << t;
  // The brackets tie each label to the edge of an element. The first three have a space before the
  // next tag, the last two have none.
  for (const auto* tab : {">Console <", ">Evidence <", ">Guard <", ">Tokens<", ">AST<"})
    EXPECT_NE(page.find(tab), std::string::npos) << tab;
}

// Every example lexes, parses, passes the guard (or shows only what it is
// meant to show) and runs to the end without an error.
TEST(PageRoutes, EveryExampleGoesThroughEveryRoute) {
  // Takes the examples directly from the program instead of from /api/examples, so a newly added
  // one is covered without a change here.
  const auto router = build_router();
  for (const auto& e : examples()) {
    // dump() escapes the line breaks and quotes of the source, so a program of many lines fits
    // into one JSON string.
    const std::string body = nlohmann::json{{"source", e.source}}.dump();
    const auto tokens = nlohmann::json::parse(call(*router, net::Method::Post, "/api/tokens", body).body);
    // The key is checked before its value is read, because indexing a const json object with a
    // missing key is undefined. On failure the whole answer is printed.
    EXPECT_TRUE(tokens.contains("tokens") && !tokens["tokens"].empty()) << e.name << ": " << tokens.dump();
    const auto ast = nlohmann::json::parse(call(*router, net::Method::Post, "/api/ast", body).body);
    EXPECT_TRUE(ast.contains("ast")) << e.name << ": " << ast.dump();
    const auto guard = nlohmann::json::parse(call(*router, net::Method::Post, "/api/guard", body).body);
    EXPECT_EQ(guard["safe"], true) << e.name << ": " << guard.dump();
    // Compared with an empty array, so a null here would fail even though it lists no violations
    // either.
    EXPECT_EQ(guard["violations"], nlohmann::json::array()) << e.name;
    const auto run = nlohmann::json::parse(call(*router, net::Method::Post, "/api/run", body).body);
    // Running needs more than parsing: the example must report success, and its error list must
    // also be present and empty.
    EXPECT_EQ(run["success"], true) << e.name << ": " << run.dump();
    EXPECT_EQ(run["errors"], nlohmann::json::array()) << e.name << ": " << run.dump();
  }
}

}  // namespace
}  // namespace qorv::playground
