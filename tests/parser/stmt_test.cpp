// Statements, items and the frame's sub-parsers: source to tree or error.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::test {
namespace {

// One table row. `src` holds just the statements, since body_of adds the check block around them;
// `want` is the entire rendered body in braces, or `error: ` and the parser's message. A row that
// fails to parse shows the error alone, without the statements read before it.
struct StmtCase {
  const char* src;
  const char* want;
};

// Start and end are byte offsets with the end exclusive; line and column count from 1. A
// three-letter keyword at byte 14 is thus 14 to 17. Line and column are 0 in the tests where a
// span is, or was merged with, the zero span that stands for an absent end token.
ast::Span stmt_span(std::uint32_t start, std::uint32_t end, std::uint32_t line, std::uint32_t col) {
  return ast::Span{start, end, line, col};
}

class Statements : public testing::TestWithParam<StmtCase> {};
TEST_P(Statements, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }
// Many rows show where one construct stops and the next begins. In `return value + 1` the word
// `value` is taken as part of the return form, so an expression would have to begin at `+`. In
// `firewall block a, b` the argument run ends at the comma, and the next statement would have to
// start there. `for` without `each` is dropped, leaving `x in [1]` as three expression statements.
// In `end end` the first `end` closes the block that body_of opened, so the second is met where an
// item is expected.
INSTANTIATE_TEST_SUITE_P(
    Cases, Statements,
    testing::Values(
        StmtCase{"set x = 1", "{set x = 1.0}"}, StmtCase{"make x = 1", "{set x = 1.0}"},
        StmtCase{"set x: Number = 1", "{set x: Number = 1.0}"},
        StmtCase{"set x =\n 1", "{set x = 1.0}"},
        StmtCase{"set block = 1", "error: unexpected token Block, expected identifier"},
        StmtCase{"set x 1", "error: unexpected token IntLit(1), expected Eq"},
        StmtCase{"set locale \"fr\"", "{domain Other:locale set(\"fr\")}"},
        StmtCase{"set locale = \"fr\"", "error: unexpected token Eq, expected expression"},
        StmtCase{"set cloud region \"eu\"", "{domain Other:cloud region(\"eu\")}"},
        StmtCase{"set cloud region = 1", "error: unexpected token Eq, expected expression"},
        StmtCase{"set cloud = 1", "{set cloud = 1.0}"},
        StmtCase{"change x = x + 1", "{change x = (x Add 1.0)}"},
        StmtCase{"change x: Number = 1", "error: unexpected token Colon, expected Eq"},
        StmtCase{"keep k: Text = \"a\"", "{keep k: Text = \"a\"}"}, StmtCase{"freeze k = 1", "{keep k = 1.0}"},
        StmtCase{"if c\n a\nelse\n b\nend", "{when c {expr a} otherwise {expr b}}"},
        StmtCase{"when c then a end", "{when c {expr a}}"}, StmtCase{"when c\nend", "{when c {}}"},
        StmtCase{"when c otherwise end", "{when c {} otherwise {}}"},
        StmtCase{"when a otherwise when b x end end", "{when a {} otherwise {when b {expr x}}}"},
        StmtCase{"do\n a\n b\nend", "{do {expr a; expr b}}"},
        StmtCase{"each x in xs\n a\nend", "{each x in xs {expr a}}"},
        StmtCase{"for each x in xs a end", "{each x in xs {expr a}}"},
        StmtCase{"for x in [1]", "{expr x; expr in; expr [1.0]}"},
        StmtCase{"each block in xs end", "error: unexpected token Block, expected identifier"},
        StmtCase{"each x xs end", "error: unexpected token Identifier(\"xs\"), expected In"},
        StmtCase{"while n < 3\n change n = n + 1\nend", "{while (n Lt 3.0) {change n = (n Add 1.0)}}"},
        StmtCase{"try\n a\ncatch e\n b\nend", "{try {expr a} catch e {expr b}}"},
        StmtCase{"try a catch block end", "{try {expr a} catch {expr block}}"},
        StmtCase{"try a end", "error: unexpected token End, expected Catch"},
        StmtCase{"stop", "{stop}"}, StmtCase{"crash", "{stop}"}, StmtCase{"stop loop", "{break}"},
        StmtCase{"stop x", "{stop; expr x}"}, StmtCase{"break", "{break}"},
        StmtCase{"sleep 5 seconds", "{wait 5 Seconds}"}, StmtCase{"delay 2 hours", "{wait 2 Hours}"},
        StmtCase{"wait x", "error: unexpected token Identifier(\"x\"), expected duration literal"},
        StmtCase{"return", "{return}"}, StmtCase{"return value", "{return}"},
        StmtCase{"return x + 1", "{return (x Add 1.0)}"},
        StmtCase{"return value + 1", "error: unexpected token Plus, expected expression"},
        StmtCase{"return otherwise", "error: unexpected token Otherwise, expected expression"},
        StmtCase{"block", "{expr block}"}, StmtCase{"block x", "{expr block; expr x}"},
        StmtCase{"check", "{expr check}"}, StmtCase{"f(1) g(2)", "{expr f(1.0); expr g(2.0)}"},
        // print's own forms: empty parentheses are the empty argument list;
        // otherwise the value runs from the parenthesis on
        StmtCase{"print()", "{expr print()}"}, StmtCase{"print()\nx", "{expr print(); expr x}"},
        StmtCase{"print(x)", "{expr print(x)}"}, StmtCase{"print(a) + 1", "{expr print((a Add 1.0))}"},
        StmtCase{"print(1, 2)", "error: unexpected token Comma, expected RParen"},
        StmtCase{"print(", "error: unexpected token End, expected expression"},
        StmtCase{"\u26a1 set x = 1", "{set x = 1.0}"},
        StmtCase{"\U0001F6E1\uFE0F\u26a1 stop", "{stop}"},
        // domain actions and their argument runs
        StmtCase{"firewall block ip addr", "{domain firewall block(ip, addr)}"},
        StmtCase{"firewall block", "{domain firewall block()}"},
        StmtCase{"aws rotate keys", "{domain aws rotate(keys)}"},
        StmtCase{"fs read \"/etc/passwd\"", "{domain fs read(\"/etc/passwd\")}"},
        StmtCase{"linux set x", "{domain linux set(x)}"},
        StmtCase{"firewall block a set x = 1", "{domain firewall block(a); set x = 1.0}"},
        StmtCase{"firewall block a b c", "{domain firewall block(a, b, c)}"},
        StmtCase{"firewall block a, b", "error: unexpected token Comma, expected expression"},
        StmtCase{"firewall block a: b", "error: unexpected token Colon, expected expression"},
        StmtCase{"firewall \"1.2.3.4\"",
             "error: unexpected token StringLit(\"1.2.3.4\"), expected identifier or keyword"},
        StmtCase{"firewall fs", "error: unexpected token Fs, expected identifier or keyword"},
        StmtCase{"end end", "error: unexpected token End, expected check, define, intent, record, or import"}));

// A marker in front of a statement moves its start but is not part of its span. The offset counts
// the marker as three bytes and the column counts it as one character, so `set` lies 6 bytes into
// its line yet in column 5.
TEST(StatementSpans, FirstTokenAfterEmojiMarkers) {
  auto p = parse_source("check t\n  \u26a1 set x = 1\n  for each y in z\n  end\nend");
  ASSERT_TRUE(p) << p.error().message();
  const auto& body = std::get<ast::CheckBlock>(p->items.at(0)).body;
  // "⚡" is three bytes; `set` starts at byte 14, column 5
  EXPECT_EQ(body.at(0).span, stmt_span(14, 17, 2, 5));
  EXPECT_EQ(std::get<ast::SetVar>(body.at(0).kind).span, stmt_span(14, 17, 2, 5));
  // the statement has the span of `for`, the loop that of `each`
  EXPECT_EQ(body.at(1).span, stmt_span(26, 29, 3, 3));
  EXPECT_EQ(std::get<ast::EachLoop>(body.at(1).kind).span, stmt_span(30, 34, 3, 7));
}

TEST(StatementSpans, DomainActionAndExpressionStatement) {
  auto p = parse_source("check t\nfirewall block a\nx + 1\nend");
  ASSERT_TRUE(p);
  const auto& body = std::get<ast::CheckBlock>(p->items.at(0)).body;
  EXPECT_EQ(body.at(0).span, stmt_span(8, 16, 2, 1));
  EXPECT_EQ(std::get<ast::DomainAction>(body.at(0).kind).span, stmt_span(8, 16, 2, 1));
  // The statement has the span of its first token, `x` at 25 to 26. The expression inside runs on
  // to the end of its operator, `+` at 27 to 28, so the two spans start together and end apart.
  EXPECT_EQ(body.at(1).span, stmt_span(25, 26, 3, 1));
  EXPECT_EQ(std::get<ast::ExprStmt>(body.at(1).kind).expr.span, stmt_span(25, 28, 3, 1));
}

// Bodies of one depth differ in length from one to the next, and nested
// bodies are read while an outer one is being filled: every statement lands
// in its own body, and no body keeps much room it does not use.
TEST(Bodies, LengthsVaryingAtEachDepth) {
  // Index c of both arrays describes one check: outer[c] is its number of `set` statements,
  // inner[c] the number of prints in the `when` block after the first of them. Check 3 has no
  // `set` and so no `when` either, which leaves its inner value of 1 unused.
  const std::size_t outer[] = {1, 6, 2, 0, 9, 1, 3};
  const std::size_t inner[] = {3, 0, 5, 1, 8, 2, 0};
  std::string src;
  for (std::size_t c = 0; c < std::size(outer); ++c) {
    src += "check c" + std::to_string(c) + "\n";
    for (std::size_t i = 0; i < outer[c]; ++i) {
      src += "set v" + std::to_string(i) + " = " + std::to_string(c) + "\n";
      // The `when` goes between `v0` and `v1`, so its body is read while the outer one is partly
      // filled. In check 4, eight prints are read after the first of nine assignments.
      if (i == 0) {
        src += "when v0 > 1\n";
        for (std::size_t k = 0; k < inner[c]; ++k) src += "print(w" + std::to_string(k) + ")\n";
        src += "end\n";
      }
    }
    src += "end\n";
  }
  auto p = parse_source(src);
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->items.size(), std::size(outer));
  for (std::size_t c = 0; c < std::size(outer); ++c) {
    const auto& body = std::get<ast::CheckBlock>(p->items[c]).body;
    const std::size_t whens = outer[c] ? 1 : 0;
    ASSERT_EQ(body.size(), outer[c] + whens) << "check " << c;
    // The bound of 2 tells tight storage from plain growth. Check 4 holds 10 statements, 9
    // assignments and a `when`; a vector that doubles from 1 would have room for 16, and the 6
    // unused places would fail here.
    EXPECT_LE(body.capacity() - body.size(), 2u) << "check " << c;
    for (std::size_t i = 0; i < outer[c]; ++i) {
      // The `when` sits at index 1, so `v0` is at 0 and the later assignments move up by one: `v1`
      // is at 2, and `v8` of check 4 at 9.
      const auto& set = std::get<ast::SetVar>(body[i == 0 ? 0 : i + 1].kind);
      EXPECT_EQ(set.name, "v" + std::to_string(i));
      // The names `v0`, `v1` repeat from check to check, but the value is the check's own number.
      // A statement that landed in another check's body therefore shows here.
      EXPECT_EQ(render(set.value), std::to_string(c) + ".0");
    }
    // Without a `set` the body is empty, and body[1] would be out of range.
    if (!whens) continue;
    const auto& when = std::get<ast::WhenBlock>(body[1].kind).body;
    ASSERT_EQ(when.size(), inner[c]) << "check " << c;
    EXPECT_LE(when.capacity() - when.size(), 2u) << "check " << c;
    for (std::size_t k = 0; k < inner[c]; ++k) EXPECT_EQ(render(when[k]), "expr print(w" + std::to_string(k) + ")");
  }
}

TEST(Statements, NothingLeftToParse) {
  // There are no tokens at all, not even an Eof token. The parser treats the end of its list as
  // Eof and so returns an ordinary error.
  Parser p({});
  auto s = p.parse_statement();
  EXPECT_FALSE(s);  // nothing starts an expression there
  EXPECT_EQ(s.error().message(), "unexpected token Eof, expected expression");
}

// ---- items -----------------------------------------------------------------

TEST(Items, EmptyInputs) {
  for (const char* src : {"", "-- only a comment\n", "\u26a1 \U0001F6A8"}) {
    auto p = parse_source(src);
    ASSERT_TRUE(p) << src;
    EXPECT_TRUE(p->items.empty());
  }
}

TEST(Items, CheckBlockWithIntent) {
  auto p = parse_source("check Demo intent Safe\n  x\nend");
  ASSERT_TRUE(p);
  const auto& c = std::get<ast::CheckBlock>(p->items.at(0));
  EXPECT_EQ(c.name, "Demo");
  EXPECT_EQ(c.intent, std::optional<std::string>("Safe"));
  EXPECT_EQ(render_body(c.body), "{expr x}");
  EXPECT_EQ(c.span, stmt_span(0, 30, 1, 1));  // from `check` to the end of `end`
  EXPECT_EQ(p->span, stmt_span(0, 5, 0, 0));   // merged with the zero span of the end
}

TEST(Items, FunctionWithParamsAndReturnType) {
  // The two forms differ in the word `function`, which is optional, and must give the same tree.
  // Both close the parameter list with a comma, which adds no third parameter.
  const char* forms[] = {"define function f(a: Text, b: List[Number],): Boolean\n return true\nend",
                         "define f(a: Text, b: List[Number],): Boolean\n return true\nend"};
  for (const char* src : forms) {
    auto p = parse_source(src);
    ASSERT_TRUE(p) << src;
    const auto& f = std::get<ast::FunctionDef>(p->items.at(0));
    EXPECT_EQ(f.name, "f");
    ASSERT_EQ(f.params.size(), 2u);
    EXPECT_EQ(f.params[0].name, "a");
    EXPECT_EQ(render(f.params[1].param_type), "List(Number)");
    EXPECT_EQ(render(*f.return_type), "Boolean");
    EXPECT_EQ(render_body(f.body), "{return true}");
  }
  auto p = parse_source("define f(x: Text) end");
  ASSERT_TRUE(p);
  const auto& f = std::get<ast::FunctionDef>(p->items.at(0));
  EXPECT_FALSE(f.return_type);
  EXPECT_EQ(f.params.at(0).span, stmt_span(9, 10, 1, 10));
}

TEST(Items, IntentConstraints) {
  // The colon after a key is optional, list items may be bare words or strings, and a list may end
  // in a comma.
  auto p = parse_source(
      "intent Safe {\n"
      "  max_targets 5\n"
      "  time_limit: 10 minutes\n"
      "  allowed_actions [block, \"isolate\", make,]\n"
      "  prohibited_actions: []\n"
      "  requires_approval mfa\n"
      "  exclude_scope [\"10.0.0.0/8\"]\n"
      "  risk_level high\n"
      "  category \"containment\"\n"
      "}");
  ASSERT_TRUE(p) << p.error().message();
  const auto& d = std::get<ast::IntentDecl>(p->items.at(0));
  EXPECT_EQ(d.name, "Safe");
  const auto& c = d.constraints;
  EXPECT_EQ(c.max_targets, std::optional<std::uint64_t>(5));
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(c.time_limit, (std::optional<ast::DurationLit>({10, ast::DurationUnit::Minutes})));
  // `make` is stored as `set`: a keyword written in another spelling is kept under its main one,
  // so code that compares these names has to use the main spelling.
  EXPECT_EQ(c.allowed_actions, (std::vector<std::string>{"block", "isolate", "set"}));
  EXPECT_TRUE(c.prohibited_actions.empty());
  EXPECT_EQ(c.requires_approval, ast::ApprovalMode::Mfa);
  EXPECT_EQ(c.exclude_scope, std::vector<std::string>{"10.0.0.0/8"});
  EXPECT_EQ(c.risk_level, ast::Severity::High);
  EXPECT_EQ(c.category, std::optional<std::string>("containment"));
  EXPECT_EQ(d.span.start, 0u);
  // The closing brace is the last byte of the source, so the end offset equals the source length.
  // The text is repeated here to measure it and must change together with the one above.
  EXPECT_EQ(d.span.end, std::string_view(
      "intent Safe {\n  max_targets 5\n  time_limit: 10 minutes\n"
      "  allowed_actions [block, \"isolate\", make,]\n  prohibited_actions: []\n"
      "  requires_approval mfa\n  exclude_scope [\"10.0.0.0/8\"]\n  risk_level high\n"
      "  category \"containment\"\n}").size());
}

// Parses entries as the body of one intent. The check is an EXPECT because a failing ASSERT
// returns without a value, which a function returning constraints cannot do. After a parse error
// the result is empty constraints, which a caller expecting an absent value would accept; the
// failure recorded here is then what fails the test.
ast::IntentConstraints intent_of(std::string_view entries) {
  auto p = parse_source("intent I {\n" + std::string(entries) + "\n}");
  EXPECT_TRUE(p) << entries << ": " << (p ? "" : p.error().message());
  if (!p) return {};
  return std::get<ast::IntentDecl>(p->items.at(0)).constraints;
}

TEST(Items, IntentValueEdges) {
  // A fractional limit loses its fraction, so 2.9 gives 2. One too large for 64 bits is held at
  // the maximum: the literal below is about 1e20, the maximum about 1.8e19, and converting such a
  // floating value without a range check would be undefined behaviour.
  EXPECT_EQ(intent_of("max_targets 2.9").max_targets, std::optional<std::uint64_t>(2));
  EXPECT_EQ(intent_of("max_targets 99999999999999999999.0").max_targets,
            std::optional<std::uint64_t>(UINT64_MAX));
  EXPECT_EQ(intent_of("requires_approval yes").requires_approval, ast::ApprovalMode::Manual);
  EXPECT_EQ(intent_of("requires_approval auto").requires_approval, ast::ApprovalMode::Auto);
  // a severity that does not fit is read as the next key, unknown and skipped
  EXPECT_FALSE(intent_of("risk_level extreme").risk_level);
  EXPECT_FALSE(intent_of("risk_level Critical\nmax_targets 3").risk_level);
  EXPECT_EQ(intent_of("risk_level Critical\nmax_targets 3").max_targets,
            std::optional<std::uint64_t>(3));
  EXPECT_EQ(intent_of("category x max_targets 1").max_targets, std::nullopt);
  // an unknown key as the last entry is skipped up to the closing brace
  EXPECT_EQ(intent_of("max_targets 4 owner \"soc\" team").max_targets,
            std::optional<std::uint64_t>(4));
  // When a key is repeated, the later entry replaces the earlier one.
  EXPECT_EQ(intent_of("max_targets 1\nmax_targets 9").max_targets, std::optional<std::uint64_t>(9));
}

// Unknown keys are skipped, and kept by name and place so that the intent
// validation can refuse a limit that would silently be lost.
TEST(Items, IntentUnknownKeysKept) {
  auto p = parse_source("intent I {\n  max_target 1\n  risk_level extreme\n  max_targets 2\n}");
  ASSERT_TRUE(p) << p.error().message();
  const auto& d = std::get<ast::IntentDecl>(p->items.at(0));
  // `max_target` is recorded and its value 1 is skipped with it. The second name is `extreme`, not
  // `risk_level`: that key is known, but its value does not fit and is then read as a key of its
  // own.
  ASSERT_EQ(d.unknown_keys.size(), 2u);
  EXPECT_EQ(d.unknown_keys[0].name, "max_target");
  EXPECT_EQ(d.unknown_keys[0].span, stmt_span(13, 23, 2, 3));
  EXPECT_EQ(d.unknown_keys[1].name, "extreme");
  EXPECT_EQ(d.constraints.max_targets, std::optional<std::uint64_t>(2));
  auto clean = parse_source("intent I {\n  max_targets 2\n}");
  ASSERT_TRUE(clean);
  EXPECT_TRUE(std::get<ast::IntentDecl>(clean->items.at(0)).unknown_keys.empty());
}

TEST(Items, ImportsAndRecords) {
  // `use` means the same as `import`, and either span covers that word alone. The second line
  // starts at byte 16, after 15 bytes of text and a newline.
  auto p = parse_source("import \"a.qorv\"\nuse \"b.qorv\"\nrecord Host\n name: Text\n \u26a1 ip: IP\nend");
  ASSERT_TRUE(p) << p.error().message();
  ASSERT_EQ(p->items.size(), 3u);
  EXPECT_EQ(std::get<ast::ImportDecl>(p->items[0]).path, "a.qorv");
  EXPECT_EQ(std::get<ast::ImportDecl>(p->items[0]).span, stmt_span(0, 6, 1, 1));
  EXPECT_EQ(std::get<ast::ImportDecl>(p->items[1]).path, "b.qorv");
  EXPECT_EQ(std::get<ast::ImportDecl>(p->items[1]).span, stmt_span(16, 19, 2, 1));
  const auto& r = std::get<ast::RecordDef>(p->items[2]);
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[1].name, "ip");
  EXPECT_EQ(render(r.fields[1].field_type), "IP");
  EXPECT_FALSE(r.fields[0].optional);
  EXPECT_FALSE(r.fields[1].optional);
}

TEST(Items, ProgramSpanWithoutEofToken) {
  // lexer::lex delivers no Eof token, so the program's span is merged with a zero span: it ends at
  // 5, the end of `check`, and line and column drop to 0.
  auto tokens = lexer::lex("check a end");
  ASSERT_TRUE(tokens);
  auto p = parse(std::move(*tokens));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->span, stmt_span(0, 5, 0, 0));
  // a list ended by an Eof token stops there and merges with its span
  auto all = lexer::tokenize("check a end -- note");
  ASSERT_TRUE(all);
  std::vector<lexer::Token> no_comments;
  for (auto& t : *all)
    if (t.kind != lexer::TokenKind::Comment) no_comments.push_back(t);
  auto q = parse(std::move(no_comments));
  ASSERT_TRUE(q) << q.error().message();
  EXPECT_EQ(q->span, stmt_span(0, 19, 1, 1));
}

// ---- the frame's sub-parsers ------------------------------------------------

std::string kv_of(std::string_view src) {
  // The source must lex, since the result is dereferenced without a check. Entries come out in
  // source order with repeated keys kept, so a block with two `a` entries shows both, and `{}`
  // gives an empty string.
  Parser p(*lexer::lex(src));
  auto kv = p.parse_kv_block();
  if (!kv) return "error: " + kv.error().message();
  std::string s;
  for (const auto& [k, v] : *kv) s += "(" + k + " " + render(v) + ")";
  return s;
}

TEST(Frame, KeyValueBlocks) {
  EXPECT_EQ(kv_of("{ a 1 b 2 }"), "(a 1.0)(b 2.0)");
  EXPECT_EQ(kv_of("{ a: 1, a: 2, }"), "(a 1.0)(a 2.0)");
  EXPECT_EQ(kv_of("{ \u26a1 block: x }"), "(block x)");
  EXPECT_EQ(kv_of("{}"), "");
  EXPECT_EQ(kv_of("{ \"a\" 1 }"),
            "error: unexpected token StringLit(\"a\"), expected identifier or keyword");
  EXPECT_EQ(kv_of("{ a 1"), "error: unexpected token Eof, expected RBrace");
  // A marker is skipped in front of a key, and after it a key has to follow. A marker before the
  // closing brace is therefore an error, although a trailing comma is accepted.
  EXPECT_EQ(kv_of("{ a 1 \u26a1 }"), "error: unexpected token RBrace, expected identifier or keyword");
  EXPECT_EQ(kv_of("a"), "error: unexpected token Identifier(\"a\"), expected LBrace");
}

std::string list_of(std::string_view src) {
  Parser p(*lexer::lex(src));
  auto l = p.parse_string_list();
  if (!l) return "error: " + l.error().message();
  std::string s;
  for (const auto& item : *l) s += "<" + item + ">";
  return s;
}

TEST(Frame, StringLists) {
  EXPECT_EQ(list_of("[]"), "");
  EXPECT_EQ(list_of("[a, b,]"), "<a><b>");
  // Keywords and type names are accepted as items, and `make` comes out as `set`. `import` has no
  // word form, as WordsOfTokens shows, so the list would have to close there.
  EXPECT_EQ(list_of("[block, make, \"x y\", IP]"), "<block><set><x y><IP>");
  EXPECT_EQ(list_of("[import]"), "error: unexpected token Import, expected RBracket");
  EXPECT_EQ(list_of("[1]"), "error: unexpected token IntLit(1), expected RBracket");
  EXPECT_EQ(list_of("[a b]"), "error: unexpected token Identifier(\"b\"), expected RBracket");
  EXPECT_EQ(list_of("[a,"), "error: unexpected token Eof, expected RBracket");
  EXPECT_EQ(list_of("a"), "error: unexpected token Identifier(\"a\"), expected LBracket");
}

TEST(Frame, ExpectationsAtTheEnd) {
  // Asking for Eof succeeds with no token to consume, so the position stays at 0 and the span is
  // all zeros. The two requests after it fail and name Eof as the token found.
  Parser p({});
  auto eof = p.expect(lexer::TokenKind::Eof);
  ASSERT_TRUE(eof);
  EXPECT_EQ(*eof, stmt_span(0, 0, 0, 0));
  EXPECT_EQ(p.pos(), 0u);
  EXPECT_EQ(p.expect(lexer::TokenKind::End).error().message(),
            "unexpected token Eof, expected End");
  EXPECT_EQ(p.parse_duration_lit().error().message(),
            "unexpected token Eof, expected duration literal");
}

TEST(Frame, IdentVersusWord) {
  // Both calls look at the same token: `block` is a keyword, which expect_ident refuses and
  // expect_word takes. The failed call must leave the position alone, or the second would find the
  // end of the list.
  Parser p(*lexer::lex("block"));
  EXPECT_EQ(p.expect_ident().error().message(), "unexpected token Block, expected identifier");
  EXPECT_EQ(p.pos(), 0u);  // nothing consumed on failure
  auto w = p.expect_word();
  ASSERT_TRUE(w);
  EXPECT_EQ(w->first, "block");
  EXPECT_EQ(w->second, stmt_span(0, 5, 1, 1));
}

TEST(Frame, WordsOfTokens) {
  struct W {
    const char* src;
    const char* word;  // "" for none
  };
  // Alternative spellings give the main one, as `if` gives `when` and `string` gives `Text`. Lower
  // case is not turned into a type name across the board: `text` gives `Text`, but `hash` stays as
  // written.
  const W cases[] = {{"check", "check"}, {"if", "when"},     {"else", "otherwise"},
                     {"make", "set"},    {"sleep", "wait"},  {"crash", "stop"},
                     {"freeze", "keep"}, {"email", "email"}, {"apache2", "apache2"},
                     {"IP", "IP"},       {"text", "Text"},   {"string", "Text"},
                     {"number", "Number"}, {"bool", "Boolean"}, {"Hash", "Hash"},
                     {"hash", "hash"},   {"warning", "warning"}, {"Foo", "Foo"},
                     {"import", ""},     {"fs", ""},         {"1", ""},
                     {"\"x\"", ""},      {",", ""},          {"\u26a1", ""}};
  for (const W& c : cases) {
    auto t = lexer::lex(c.src);
    ASSERT_TRUE(t && t->size() == 1) << c.src;
    EXPECT_EQ(word_of(t->front()), c.word) << c.src;
  }
}

TEST(Frame, ErrorDisplayTexts) {
  // Built by hand, since the sources below that run out of input, such as a check without its
  // `end`, report an unexpected Eof token and not this text.
  EXPECT_EQ((ParseError{UnexpectedEof{"check block"}}.message()),
            "unexpected end of file while parsing check block");
  EXPECT_EQ(error_of("check a\n  #"), "lex error: unexpected character '#' at line 2, col 3");
  EXPECT_EQ(error_of("set x = 1"),
            "unexpected token Set, expected check, define, intent, record, or import");
  EXPECT_EQ(error_of("hello"),
            "unexpected token Identifier(\"hello\"), expected check, define, intent, record, or import");
  EXPECT_EQ(error_of("check 5 end"), "unexpected token IntLit(5), expected identifier");
  EXPECT_EQ(error_of("check a\n x"), "unexpected token Eof, expected End");
  // `otherwise` and `catch` end a run of statements even where no `when` or `try` is open. The
  // check body stops at them, and the demand for `end` then fails.
  EXPECT_EQ(error_of("check a otherwise end"), "unexpected token Otherwise, expected End");
  EXPECT_EQ(error_of("check a catch end"), "unexpected token Catch, expected End");
  EXPECT_EQ(error_of("check a\n wait 5 minutes x\n"),
            "unexpected token Eof, expected End");
  EXPECT_EQ(error_of("define function (x: Text) end"),
            "unexpected token LParen, expected identifier");
  EXPECT_EQ(error_of("define f(a: Text b: Text) end"),
            "unexpected token Identifier(\"b\"), expected RParen");
  EXPECT_EQ(error_of("define f x end"), "unexpected token Identifier(\"x\"), expected LParen");
  EXPECT_EQ(error_of("define f(a Text) end"),
            "unexpected token TyText, expected Colon");
  EXPECT_EQ(error_of("define f(a: 1) end"), "unexpected token IntLit(1), expected type");
  EXPECT_EQ(error_of("define f(a: Text): 1\nend"), "unexpected token IntLit(1), expected type");
  EXPECT_EQ(error_of("define f(a: List[Text) end"), "unexpected token RParen, expected RBracket");
  EXPECT_EQ(error_of("check a\n set x: = 1\nend"), "unexpected token Eq, expected type");
  EXPECT_EQ(error_of("intent I { max_targets \"x\" }"),
            "unexpected token StringLit(\"x\"), expected integer");
  // Intent entries take no commas between them, unlike the blocks read by parse_kv_block, so the
  // comma is met where the next key should be.
  EXPECT_EQ(error_of("intent I { max_targets 5, time_limit 5 minutes }"),
            "unexpected token Comma, expected identifier or keyword");
  EXPECT_EQ(error_of("intent I { category 5 }"),
            "unexpected token IntLit(5), expected identifier or keyword");
  EXPECT_EQ(error_of("intent I { time_limit 5 }"),
            "unexpected token IntLit(5), expected duration literal");
  EXPECT_EQ(error_of("intent I { requires_approval 1 }"),
            "unexpected token IntLit(1), expected identifier or keyword");
  EXPECT_EQ(error_of("intent I max_targets 1 }"),
            "unexpected token Identifier(\"max_targets\"), expected LBrace");
  EXPECT_EQ(error_of("intent I { max_targets 1"), "unexpected token Eof, expected RBrace");
  EXPECT_EQ(error_of("intent block { }"), "unexpected token Block, expected identifier");
  EXPECT_EQ(error_of("import x"), "unexpected token Identifier(\"x\"), expected string literal");
  // Record fields follow one another without commas too; after `Text` the parser looks for the
  // next field's name.
  EXPECT_EQ(error_of("record R\n a: Text, b: Text\nend"),
            "unexpected token Comma, expected identifier");
  EXPECT_EQ(error_of("record R\n a Text\nend"), "unexpected token TyText, expected Colon");
}

}  // namespace
}  // namespace qorv::parser::test
