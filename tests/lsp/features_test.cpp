// The feature operations on document text: completion lists, hover texts,
// definitions (whole words only), semantic tokens (UTF-16 starts and
// lengths) and diagnostics (at the token the finding is about).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lsp/completion.h"
#include "lsp/diagnostics.h"
#include "lsp/goto.h"
#include "lsp/hover.h"
#include "lsp/semantic.h"
#include "support/json.h"

namespace qorv::lsp {
namespace {

// Keeps the order of the items, so comparing with a list checks the order of the suggestions as
// well as their presence.
std::vector<std::string> labels(const std::vector<CompletionItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.emplace_back(i.label);
  return out;
}

// The findings on a document, as the server hands them over.
std::vector<Diagnostic> get_diagnostics(std::string_view text) {
  const Lines lines(text);
  std::vector<Diagnostic> out;
  // Findings are collected in the order they are handed over; the tests below index into the
  // result and so pin that order too.
  Findings(lines).each([&](const Diagnostic& d) { out.push_back(d); });
  return out;
}

using Labels = std::vector<std::string>;
// The order matters: it is compared element by element, and the item test below expects 13 entries
// with `check` first and `notify` last.
const Labels kKeywords{"check", "intent", "do",   "when",   "alert",  "evidence", "set",
                       "keep",  "each",   "try",  "define", "record", "notify"};
const Labels kSeverities{"critical", "high", "medium", "low"};
// These follow the bare word `notify`. The list after `notify.` is a different one, without
// `webhook`, so the two can't share a constant.
const Labels kChannels{"slack", "email", "teams", "pager", "webhook"};
// Expected while a brace is still open before the cursor on the same line.
const Labels kFields{"host",    "ip",        "user",   "user_id", "severity",  "timestamp", "action",
                     "resource", "region",   "account_id", "session_id", "process", "pid", "file_path",
                     "hash",    "signature", "src_ip", "dst_ip",  "port",      "protocol",  "domain",
                     "ioc",     "cve",       "rule",   "playbook", "evidence_id"};

struct CompletionCase {
  const char* line;
  std::size_t byte;  // cursor; past the end: the whole line
  Labels want;
};

// Only the text left of the cursor decides. Module names are matched with case and as whole words,
// so `Firewall.` and `my_firewall.` give nothing, whereas `realert` still gets the severities
// because its ending is enough. Blanks and tabs after `alert` or `notify` don't matter, but a
// further word does: `alert high` is back to keywords. In the two `set e` rows the cursor is at
// byte 18 both times; the closing brace alone turns fields into keywords.
TEST(Completion, ListByTextBeforeTheCursor) {
  const CompletionCase cases[] = {
      {"", 0, kKeywords},
      {"  set x = 1", 0, kKeywords},
      {"firewall.", 9, {"block", "allow", "list"}},
      {"  firewall..", 12, {"block", "allow", "list"}},
      {"edr.", 4, {"isolate", "kill", "quarantine", "scan"}},
      {"notify.", 7, {"slack", "email", "teams", "pager"}},
      {"Firewall.", 9, {}},
      {"my_firewall.", 12, {}},
      {"notify slack.", 13, {}},
      {"alert ", 6, kSeverities},
      {"  alert\t ", 99, kSeverities},
      {"realert", 7, kSeverities},
      {"notify", 6, kChannels},
      {"notify  ", 8, kChannels},
      {"set e = {host: x, ", 18, kFields},
      {"set e = {host: x} ", 18, kKeywords},
      {"alert high", 99, kKeywords},
      {"firewall.block", 9, {"block", "allow", "list"}},  // cursor right after the dot
  };
  // Each case is a one-line document, so the line number is 0; the text is printed on failure to
  // tell the rows apart.
  for (const auto& c : cases) EXPECT_EQ(labels(get_completions(c.line, 0, c.byte)), c.want) << c.line;
}

// One sample or two from each list, compared with all four members. The last member is true for
// `block` and `webhook` and false for `check`, `critical` and `host`, so a change to it in one
// list shows up here, while the table above looks at labels alone.
TEST(Completion, ItemsCarryTheirKindDetailAndInsertText) {
  const auto kw = get_completions("", 0, 0);
  // A fatal check, because kw[12] below would read past the end of a shorter list.
  ASSERT_EQ(kw.size(), 13u);
  EXPECT_EQ(kw[0], (CompletionItem{"check", ItemKind::Class, "Define a security check block", false}));
  EXPECT_EQ(kw[12].detail, "Send a notification (slack/email/teams/\u2026)");
  EXPECT_EQ(kw[12].kind, ItemKind::Function);
  const auto fw = get_completions("firewall.", 0, 9);
  ASSERT_EQ(fw.size(), 3u);
  EXPECT_EQ(fw[0], (CompletionItem{"block", ItemKind::Method, "firewall block <cidr> \u2014 Block IP range", true}));
  const auto sev = get_completions("alert ", 0, 6);
  EXPECT_EQ(sev[0], (CompletionItem{"critical", ItemKind::EnumMember,
                                    "\U0001F534 Critical \u2014 immediate response required", false}));
  const auto ch = get_completions("notify", 0, 6);
  EXPECT_EQ(ch[4], (CompletionItem{"webhook", ItemKind::Module, "POST JSON to a custom webhook URL", true}));
  // A lone opening brace is enough to get the fields, and those carry an empty detail.
  const auto f = get_completions("{", 0, 1);
  EXPECT_EQ(f[0], (CompletionItem{"host", ItemKind::Field, "", false}));
}

TEST(Completion, OnlyTheCursorLineCounts) {
  const std::string doc = "set e = {\n  host: x\nfirewall.";
  EXPECT_EQ(labels(get_completions(doc, 1, 4)), kKeywords);  // brace on an earlier line
  // Byte 99 lies past the end of the line and acts as its end, right after the dot.
  EXPECT_EQ(labels(get_completions(doc, 2, 99)), (Labels{"block", "allow", "list"}));
  EXPECT_EQ(labels(get_completions(doc, 40, 0)), kKeywords);  // beyond the document
}

struct HoverCase {
  const char* line;
  std::size_t byte;
  const char* heading;  // first line of the answer; nullptr: no answer
};

// A word still counts when the cursor is just behind its last byte: `firewall` fills bytes 0 to 7
// and is found at 8, and `check` after two blanks is found at 7 but not at 8. The lookup takes the
// whole word, so `firewall_rule` does not get the entry for `firewall`. It also minds case: `Hash`
// is the type, `hash` the action, and `HASH` has no entry.
TEST(Hover, WordUnderTheCursor) {
  const HoverCase cases[] = {
      {"firewall block \"10.0.0.1\"", 0, "## `firewall` \u2014 Firewall"},
      {"firewall block \"10.0.0.1\"", 4, "## `firewall` \u2014 Firewall"},
      {"firewall block \"10.0.0.1\"", 8, "## `firewall` \u2014 Firewall"},  // just after the word
      {"firewall block \"10.0.0.1\"", 11, "## `block` \u2014 Block \u26D4 (Kinetic)"},
      {"alert event.src_ip", 8, nullptr},
      {"alert event.src_ip", 15, nullptr},
      {"set firewall_rule = 1", 6, nullptr},
      {"set h: Hash = x", 8, "## `Hash` \u2014 Hash Type"},
      {"crypto hash x", 9, "## `hash` \u2014 Hash Data"},
      {"set h = HASH", 10, nullptr},
      {"  check", 7, "## `check` \u2014 Security Check Block"},  // one past the end
      {"  check", 8, nullptr},                                   // two past the end
      {"set x = 1 + 2", 10, nullptr},                            // between blanks and an operator
  };
  for (const auto& c : cases) {
    const auto h = get_hover(c.line, 0, c.byte);
    // Cases without a heading end here, since there is no text to take a first line from.
    if (!c.heading) {
      EXPECT_FALSE(h) << c.line << " @" << c.byte;
      continue;
    }
    ASSERT_TRUE(h) << c.line << " @" << c.byte;
    // For an entry of a single line, find returns npos and substr yields the whole text, so both
    // shapes pass through the same comparison.
    EXPECT_EQ(h->substr(0, h->find('\n')), c.heading) << c.line << " @" << c.byte;
  }
  EXPECT_FALSE(get_hover("check a\nend\n", 2, 0));  // beyond the document
}

// These ask hover_doc for the key directly, without a document or cursor, and compare every byte.
// Any change to the wording, the Markdown table or the emoji of these entries has to be made here
// as well. `true` and `false` consist of a heading alone, with no line break after it.
TEST(Hover, EntriesGivenInFull) {
  const std::pair<const char*, const char*> cases[] = {
      {"do",
       "## `do` \u2014 Kinetic Block\n\nAll kinetic (state-changing) actions **must** be inside a `do ... end` "
       "block. The semantic analyser enforces this at compile time.\n\n```qorv\nwhen condition do\n  firewall "
       "block attacker_ip\n  edr isolate compromised_host\nend\n```"},
      {"firewall",
       "## `firewall` \u2014 Firewall\n\n| Verb | Description |\n|------|-------------|\n| `firewall block <cidr>` "
       "| Block IP range |\n| `firewall allow <cidr>` | Allow IP range |\n| `firewall list` | List rules |"},
      {"block",
       "## `block` \u2014 Block \u26D4 (Kinetic)\n\nBlocks a network entity (IP, CIDR, domain).\n\n\u26A0\uFE0F "
       "**Kinetic action** \u2014 must be inside a `do ... end` block."},
      {"warning", "## `warning` \u2014 Warning Severity \u26A0\uFE0F\n\nNon-fatal issue; investigation recommended."},
      {"end",
       "## `end` \u2014 Block Terminator\n\nCloses `check`, `do`, `when`, `each`, `while`, `try`, `define`, "
       "`intent`, and `record` blocks."},
      {"UserId", "## `UserId` \u2014 User Identity Type\n\nUser identifier (email, username, or UPN)."},
      {"true", "## `true` \u2014 Boolean Literal"},
      {"false", "## `false` \u2014 Boolean Literal"},
  };
  for (const auto& [key, text] : cases) {
    const auto d = hover_doc(key);
    ASSERT_TRUE(d) << key;
    EXPECT_EQ(*d, text) << key;
  }
}

// Checks the shape of the entries, not their full wording: each begins with its key in backquotes
// followed by a dash, and none ends in a line break. A key added to the documentation is covered
// only once it is added to this list.
TEST(Hover, EveryDocumentedWordHasItsEntry) {
  const char* keys[] = {
      "check", "intent", "do", "end", "when", "otherwise", "each", "set", "keep", "change", "try", "catch",
      "define", "record", "return", "and", "or", "not", "true", "false", "in", "is", "with", "constraints",
      "evidence", "proof", "audit", "export", "alert", "notify", "hash", "sign", "verify",
      "critical", "high", "medium", "low", "warning",
      "aws", "azure", "gcloud", "edr", "iam", "firewall", "docker", "kube", "linux", "github", "gitlab", "dns",
      "ssl", "ssh", "crypto", "threat", "malware", "yara", "pqc", "pager", "webhook", "slack", "teams",
      "veltrix", "nerith", "ycf",
      "block", "isolate", "revoke", "kill", "quarantine", "rotate", "snapshot", "delete", "lock", "unlock",
      "patch", "rollback",
      "IpAddress", "Cidr", "Hash", "UserId", "IocSet", "Incident", "Timeline", "EvidencePack", "RiskScore",
      "ControlId"};
  for (const char* k : keys) {
    const auto d = hover_doc(k);
    // Fatal, so the loops further down may dereference hover_doc without a check: every word they
    // use is also in keys.
    ASSERT_TRUE(d) << k;
    EXPECT_TRUE(d->starts_with(std::string("## `") + k + "` \u2014 ")) << k;
    EXPECT_FALSE(d->ends_with("\n")) << k;
  }
  // The verbs that change state must all close with the same warning, so a new one belongs in this
  // list as well as in keys.
  for (const char* k : {"block", "isolate", "revoke", "kill", "quarantine", "rotate", "snapshot", "delete", "lock",
                        "unlock", "patch", "rollback"})
    EXPECT_TRUE(hover_doc(k)->ends_with("\u26A0\uFE0F **Kinetic action** \u2014 must be inside a `do ... end` block."))
        << k;
  // The entries of these three channels must name the setting that the channel needs.
  for (const auto& [k, var] : {std::pair{"pager", "PAGERDUTY_ROUTING_KEY"}, std::pair{"slack", "SLACK_BOT_TOKEN"},
                               std::pair{"teams", "TEAMS_WEBHOOK_URL"}})
    EXPECT_NE(hover_doc(k)->find(var), std::string_view::npos) << k;
}

// The spot wanted is the line, then the first byte of the name and the byte after its last. In the
// first case `threshold` starts at byte 4 and is 9 bytes long, giving {2, 4, 13}.
struct DefinitionCase {
  const char* doc;
  std::size_t line, byte;  // the cursor
  std::optional<DefinitionSpot> want;
};

TEST(Definition, FirstDeclaringLineOfTheWholeWord) {
  const DefinitionCase cases[] = {
      {"check a\n  x\nset threshold = 10\nalert high threshold", 3, 12, DefinitionSpot{2, 4, 13}},
      {"check a\n\t  set x = 1\n  alert high x\nend", 2, 13, DefinitionSpot{1, 7, 8}},   // indentation kept
      {"keep n = 1\nalert n\nset n = 2\n", 1, 6, DefinitionSpot{2, 4, 5}},             // set before keep
      {"alert high y\ncheck y\nend", 0, 11, DefinitionSpot{1, 6, 7}},
      {"record Finding\n  host: Text\nend\nset f: Finding = x", 3, 9, DefinitionSpot{0, 7, 14}},
      {"define risk(s: Number)\nend\nset r = risk(1)", 2, 9, DefinitionSpot{0, 7, 11}},
      {"intent Narrow {\n}\ncheck c intent Narrow\nend", 2, 17, DefinitionSpot{0, 7, 13}},
      // Whole words: a longer name does not declare the shorter one...
      {"set counter = 1\nalert high count", 1, 12, std::nullopt},
      // ...nor the other way round, and the later exact declaration is found.
      {"set count = 1\nset counter = 2\nalert high counter", 2, 13, DefinitionSpot{1, 4, 11}},
      // The column is the declared name, not a letter of the keyword.
      {"keep e = 1\nalert high e", 1, 11, DefinitionSpot{0, 5, 6}},
      {"set x = 1\nalert high y", 1, 11, std::nullopt},
      // A statement may begin with emoji markers (bytes, not units, here).
      {"  \xF0\x9F\x9B\xA1\xEF\xB8\x8F \xE2\x9A\xA1 set rate = 1\nalert high rate", 1, 12, DefinitionSpot{0, 18, 22}},
      {"set x = 1", 0, 3, std::nullopt},   // between `set` and `x`: the word is `set`
      {"set x = 1", 5, 0, std::nullopt},   // beyond the document
      {"set x = 1", 0, 10, std::nullopt},  // beyond the line
  };
  // An expected nullopt compares equal only to an empty answer, so one comparison serves found and
  // not found.
  for (const auto& c : cases) EXPECT_EQ(find_definition(c.doc, c.line, c.byte), c.want) << c.doc;
}

// The numbers in want come in groups of five, one group per token.
struct TokenCase {
  const char* doc;
  std::vector<std::uint32_t> want;
};

// The tokens as the server answers: five numbers each, read back from the
// reply's "data"; a document that does not lex is answered with none.
std::vector<std::uint32_t> tokens_of(std::string_view doc) {
  std::string out;
  JsonWriter w(out);
  // A failed lex and a document without tokens both come out as an empty list, so the tests can't
  // tell these two apart.
  if (!write_semantic_tokens(Lines(doc), w)) return {};
  support::JsonReader r(out);
  support::JsonValue v;
  EXPECT_TRUE(r.read_value(v)) << out;
  std::vector<std::uint32_t> data;
  // std::get throws if a number was parsed as another kind, so a negative or fractional value
  // can't slip through as a wrapped one.
  for (const auto& n : std::get<support::JsonArray>(support::find_member(v, "data")->v))
    data.push_back(static_cast<std::uint32_t>(std::get<std::uint64_t>(n.v)));
  return data;
}

// Each group holds lines down from the previous token, start, length, type and modifiers. The
// start counts from the previous token's start on the same line, otherwise from the start of the
// line. In `set a = 1` the keyword is 0, 0, 3 and the number 0, 8, 1; the next line's `set`, after
// two blanks, is 1, 2, 3. The names `a` and `b` get no token. Lengths are UTF-16 units: the string
// with two accented letters and an emoji is 1 + 3 + 1 + 2 + 1 = 8.
TEST(SemanticTokens, RolesAndRelativePositions) {
  const TokenCase cases[] = {
      {"", {}},
      {"set threshold = 10", {0, 0, 3, 0, 0, 0, 16, 2, 8, 0}},
      {"set a = 1\n  set b = 2", {0, 0, 3, 0, 0, 0, 8, 1, 8, 0, 1, 2, 3, 0, 0, 0, 8, 1, 8, 0}},
      {"-- note", {0, 0, 7, 4, 0}},
      {"do\n  firewall block x\nend", {0, 0, 2, 0, 0, 1, 2, 8, 2, 0, 0, 9, 5, 1, 0, 1, 0, 3, 0, 0}},
      {"alert critical \"x\"", {0, 0, 5, 6, 0, 0, 6, 8, 7, 0, 0, 9, 3, 3, 0}},
      {"set d: Text = 5 minutes", {0, 0, 3, 0, 0, 0, 7, 4, 10, 0, 0, 7, 9, 8, 0}},
      {"when a >= 1 + 2", {0, 0, 4, 0, 0, 0, 7, 2, 9, 0, 0, 3, 1, 8, 0, 0, 2, 1, 9, 0, 0, 2, 1, 8, 0}},
      {"set s = \"open", {}},  // does not lex
      // A literal continued over a line break is coloured up to its first
      // line's end: clients without multi-line tokens would colour past it.
      {"set s = \"a\\\nb\"\nend", {0, 0, 3, 0, 0, 0, 8, 3, 3, 0, 2, 0, 3, 0, 0}},
      // Non-ASCII: starts and lengths in UTF-16 units.
      {"\xF0\x9F\x9B\xA1\xEF\xB8\x8F alert high \"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80\"",
       {0, 0, 3, 5, 0, 0, 4, 5, 6, 0, 0, 6, 4, 7, 0, 0, 5, 8, 3, 0}},
      {"set a = \"\xE4\xB8\xAD\" -- \xC3\xA9\nset b = 1",
       {0, 0, 3, 0, 0, 0, 8, 3, 3, 0, 0, 4, 4, 4, 0, 1, 0, 3, 0, 0, 0, 8, 1, 8, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(tokens_of(c.doc), c.want) << c.doc;
}

// A range on one line whose end is exclusive; at(1, 10) runs from 1:10 to 1:11. The default width
// of 1 is what the findings in these tests carry.
Range at(std::uint32_t line, std::uint32_t ch, std::uint32_t width = 1) { return {{line, ch}, {line, ch + width}}; }

// A document that fails to lex yields that one finding and no syntax error on top of it.
TEST(Diagnostics, FrontEndErrorsOneEach) {
  EXPECT_TRUE(get_diagnostics("").empty());
  EXPECT_TRUE(get_diagnostics("check ok\n  set n = 1\nend\n").empty());

  auto d = get_diagnostics("check c\n  set s = \"open\nend");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0], (Diagnostic{at(1, 10), Severity::Error, "qorv-lex",
                              "unterminated string literal starting at line 2, col 11", std::nullopt}));

  // After an emoji marker the lexer's column counts characters; the editor's
  // counts UTF-16 units (shield U+1F6E1 is two, U+FE0F one).
  d = get_diagnostics("\xF0\x9F\x9B\xA1\xEF\xB8\x8F set a = \"abc");
  ASSERT_EQ(d.size(), 1u);
  // The marker takes 2 + 1 units and its blank one more, so `set` starts at 4 and the quote at 12.
  // Counting characters would give 11.
  EXPECT_EQ(d[0].range, at(0, 12));
}

// Only place and message vary between the cases; severity, source and the missing hint are the
// same for all and stand in the loop.
struct ParsePlaceCase {
  const char* doc;
  Range want;
  const char* message;
};

// In `  set y z` the `z` is at column 8; the emoji marker and its blank add 4 units and move it to
// 12. At the end of input the column is the length of the last line, 11 for `-- trailing`, or 0 on
// the following line if a break ends the text. A carriage return with line feed counts as one
// break, so both `check c` documents give 2:0.
TEST(Diagnostics, SyntaxErrorSitsAtTheTokenFound) {
  const ParsePlaceCase cases[] = {
      // The faulty identifier, not the first identifier of the document.
      {"check a\n  set x = 1\n  set y z\nend", at(2, 8), "unexpected token Identifier(\"z\"), expected Eq"},
      {"check a\n  set x = 1\n  \xF0\x9F\x9B\xA1\xEF\xB8\x8F set y z\nend", at(2, 12),
       "unexpected token Identifier(\"z\"), expected Eq"},
      {"check a\n  set x = 1\n  set y 2\nend", at(2, 8), "unexpected token IntLit(2), expected Eq"},
      // The end of input at its own position, also on the line after the
      // last when a line break ends the text.
      {"check a\n  set x = 1\n-- trailing", at(2, 11), "unexpected token Eof, expected End"},
      {"check a\n  set x = 1\n-- trailing\n", at(3, 0), "unexpected token Eof, expected End"},
      {"check c\n  print(1)\n", at(2, 0), "unexpected token Eof, expected End"},
      {"check c\r\n  print(1)\r\n", at(2, 0), "unexpected token Eof, expected End"},
  };
  for (const auto& c : cases) {
    const auto d = get_diagnostics(c.doc);
    // Exactly one finding: nothing further is reported after the first syntax error.
    ASSERT_EQ(d.size(), 1u) << c.doc;
    EXPECT_EQ(d[0], (Diagnostic{c.want, Severity::Error, "qorv-parse", c.message, std::nullopt})) << c.doc;
  }
}

TEST(Diagnostics, SemanticFindingsSitAtTheirNode) {
  // The same action text stands earlier in a comment and inside `do`: the
  // finding is the one outside.
  const std::string doc =
      "-- firewall block is allowed only in do\n"
      "check places\n"
      "  do\n"
      "    firewall block \"198.51.100.7\"\n"
      "  end\n"
      "  \xF0\x9F\x9B\xA1\xEF\xB8\x8F firewall block \"203.0.113.9\"\n"
      "  set n = 1 + \"a\"\n"
      "end\n";
  const auto d = get_diagnostics(doc);
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[0], (Diagnostic{at(6, 10), Severity::Error, "qorv-sema", "type mismatch: expected Number, found Number and Text",
                              "Check that operand types match"}));
  EXPECT_EQ(d[1], (Diagnostic{at(5, 6), Severity::Error, "qorv-sema",
                              "kinetic action 'firewall block' must be inside a `do` block",
                              "Wrap this action in a `do ... end` block"}));
}

TEST(Diagnostics, ErrorsThenWarningsEachAtItsNode) {
  // `event.ip` first stands in a comment: the warning is at the argument.
  const auto d = get_diagnostics(
      "-- event.ip is tainted\n"
      "check t\n"
      "  set m = true and 3\n"
      "  firewall block event.ip\n"
      "end\n");
  // The one `firewall` line yields two findings, an error at the start of the action and a warning
  // at its argument. Errors of the whole document precede warnings, so the warning is last.
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0], (Diagnostic{at(2, 10), Severity::Error, "qorv-sema", "type mismatch: expected Boolean, found Boolean and Number",
                              "Check that operand types match"}));
  // Only the place is compared here; message and hint for an action outside `do` are pinned by the
  // test before this one.
  EXPECT_EQ(d[1].range, at(3, 2));
  EXPECT_EQ(d[2], (Diagnostic{at(3, 17), Severity::Warning, "qorv-sema",
                              "tainted value 'event.ip' passed to kinetic action 'firewall block'", std::nullopt}));
}

// The answer is a line and a byte, both from 0. What follows the match must not continue the word,
// so `counter` and `counted` are passed over for `count`. An underscore in front is accepted:
// `my_count` matches at byte 7, unlike in completion, where `my_firewall.` is not taken for
// `firewall.`. An empty search word finds nothing rather than matching at the very start.
TEST(Diagnostics, WholeWordSearchWhereNoPositionIsKnown) {
  EXPECT_EQ(find_in_source(Lines("set counter = 1\nset count = 2"), "count"), (std::pair<std::size_t, std::size_t>{1, 4}));
  EXPECT_EQ(find_in_source(Lines("set my_count = 1"), "count"), (std::pair<std::size_t, std::size_t>{0, 7}));
  EXPECT_EQ(find_in_source(Lines("set counted = 1"), "count"), std::nullopt);
  EXPECT_EQ(find_in_source(Lines("anything"), ""), std::nullopt);
}

}  // namespace
}  // namespace qorv::lsp
