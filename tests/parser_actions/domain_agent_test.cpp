// Domain actions on the module keywords, the kinetic keyword statements
// (reset, rotate, move) and agent actions (nerith, ai).
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::actions_test {
namespace {

// Drives short playbook snippets through the parser and compares the resulting statements, written
// back as one line of text, with a fixed string. A failed parse is expected as "error: " plus its
// message, so good and bad sources share the same tables and the same parameterised test. The
// plain tests after the tables check what that text cannot show: source spans, the variant held
// for a module or verb, and the errors met when input stops with no closing end.
struct Case {
  const char* src;
  const char* want;
};

class Actions : public testing::TestWithParam<Case> {};
// body_of joins statements with "; ", so one string comparison checks their number, order and
// content. The source is streamed into the failure message because the generated test names carry
// only an index.
TEST_P(Actions, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// Arguments are expressions set side by side: "block ip event_source_ip" has two. The run stops at
// the line end or at a keyword that starts another statement, so "edr isolate h firewall block a"
// gives two actions on one line. The verb may be a plain name or some keywords, but not a string
// or a module keyword such as fs. The verb make comes out as set, a verb's case is kept, and the
// integer 5 is rendered as 5.0.
INSTANTIATE_TEST_SUITE_P(
    Domain, Actions,
    testing::Values(
        Case{"firewall block ip event_source_ip", "domain firewall block(ip, event_source_ip)"},
        Case{"edr isolate host event_hostname\nfirewall block ip event_source_ip",
             "domain edr isolate(host, event_hostname); domain firewall block(ip, event_source_ip)"},
        Case{"edr isolate h firewall block a", "domain edr isolate(h); domain firewall block(a)"},
        Case{"aws rotate keys", "domain aws rotate(keys)"},
        Case{"firewall block", "domain firewall block()"},
        Case{"iam make user", "domain iam set(user)"},
        Case{"linux verify x", "domain linux verify(x)"},
        Case{"kube rate_limit pod 5", "domain kube rate_limit(pod, 5.0)"},
        Case{"dns Sinkhole d", "domain dns Sinkhole(d)"},
        Case{"fs read \"/etc/passwd\"", "domain fs read(\"/etc/passwd\")"},
        Case{"firewall block a alert high \"x\"", "domain firewall block(a); alert High \"x\""},
        Case{"firewall block a ticket \"t\"", "domain firewall block(a); ticket \"t\" none []"},
        Case{"firewall \"1.2.3.4\"",
             "error: unexpected token StringLit(\"1.2.3.4\"), expected identifier or keyword"},
        Case{"edr fs", "error: unexpected token Fs, expected identifier or keyword"},
        Case{"firewall block a: b", "error: unexpected token Colon, expected expression"}));

// Every module keyword without a statement of its own builds its module.
INSTANTIATE_TEST_SUITE_P(
    ModuleKeywords, Actions,
    testing::Values(
        Case{"firewall v", "domain firewall v()"}, Case{"edr v", "domain edr v()"},
        Case{"iam v", "domain iam v()"}, Case{"aws v", "domain aws v()"},
        Case{"azure v", "domain azure v()"}, Case{"gcloud v", "domain gcloud v()"},
        Case{"docker v", "domain docker v()"}, Case{"kube v", "domain kube v()"},
        Case{"helm v", "domain helm v()"}, Case{"github v", "domain github v()"},
        Case{"gitlab v", "domain gitlab v()"}, Case{"linux v", "domain linux v()"},
        Case{"nginx v", "domain nginx v()"}, Case{"apache2 v", "domain apache2 v()"},
        Case{"dns v", "domain dns v()"}, Case{"http v", "domain http v()"},
        Case{"https v", "domain https v()"}, Case{"ssl v", "domain ssl v()"},
        Case{"ssh v", "domain ssh v()"}, Case{"crypto v", "domain crypto v()"},
        Case{"threat v", "domain threat v()"}, Case{"malware v", "domain malware v()"},
        Case{"yara v", "domain yara v()"}, Case{"feed v", "domain feed v()"},
        Case{"ycf v", "domain ycf v()"}, Case{"quiltar v", "domain quiltar v()"},
        Case{"pqc v", "domain pqc v()"}, Case{"ostrel v", "domain ostrel v()"},
        Case{"sbom v", "domain sbom v()"}, Case{"fs v", "domain fs v()"}));

// reset and move become calls to reset_value, move_value or move_into, while "rotate log" becomes
// a domain action on a logger module. The word value is taken as filler, so "reset value" still
// lacks its operand and fails. Without log, rotate leaves just the expression after it: "rotate
// keys" is "expr keys". Only into joins a target to move; in "move x onto y" the statement ends
// after x, and onto and y become expressions of their own.
INSTANTIATE_TEST_SUITE_P(
    Kinetic, Actions,
    testing::Values(
        Case{"reset value counter", "expr reset_value(counter)"},
        Case{"reset counter", "expr reset_value(counter)"},
        Case{"reset f(1)", "expr reset_value(f(1.0))"},
        Case{"reset value", "error: unexpected token End, expected expression"},
        Case{"reset", "error: unexpected token End, expected expression"},
        Case{"rotate log app_log", "domain Other:logger rolling_file(app_log)"},
        Case{"rotate log a b", "domain Other:logger rolling_file(a, b)"},
        Case{"rotate log", "domain Other:logger rolling_file()"},
        Case{"rotate log a\nb", "domain Other:logger rolling_file(a); expr b"},
        Case{"rotate keys", "expr keys"},
        Case{"rotate \"k\" + 1", "expr (\"k\" Add 1.0)"},
        Case{"rotate", "error: unexpected token End, expected expression"},
        Case{"move value x into y", "expr move_into(x, y)"},
        Case{"move x into y", "expr move_into(x, y)"},
        Case{"move x", "expr move_value(x)"},
        Case{"move a + 1", "expr move_value((a Add 1.0))"},
        Case{"move x onto y", "expr move_value(x); expr onto; expr y"},
        Case{"move x into", "error: unexpected token End, expected expression"},
        Case{"move", "error: unexpected token End, expected expression"},
        // the other kinetic verbs start expression statements
        Case{"block x", "expr block; expr x"}));

// Known verbs match by exact case and other names are kept as Custom, so "ask" gives Ask but "Ask"
// gives Custom:Ask. A verb may stand without arguments, yet it must be there: "ai(x)" is an error
// and not a call, because the parenthesis sits where the verb belongs. The lightning sign before
// ai leaves no trace in the result.
INSTANTIATE_TEST_SUITE_P(
    Agent, Actions,
    testing::Values(
        Case{"nerith ask q", "nerith Ask(q)"}, Case{"nerith explain q", "nerith Explain(q)"},
        Case{"nerith summarize incident", "nerith Summarize(incident)"},
        Case{"nerith correlate a b", "nerith Correlate(a, b)"},
        Case{"nerith decide q", "nerith Decide(q)"},
        Case{"nerith recommend q", "nerith Recommend(q)"},
        Case{"nerith extract_ioc report", "nerith ExtractIoc(report)"},
        Case{"nerith risk_score q", "nerith RiskScore(q)"},
        Case{"nerith simulate q", "nerith Simulate(q)"},
        Case{"nerith classify incident", "nerith Custom:classify(incident)"},
        Case{"nerith Ask x", "nerith Custom:Ask(x)"},
        Case{"nerith block x", "nerith Custom:block(x)"},
        Case{"nerith ask", "nerith Ask()"},
        Case{"nerith ask a\nfirewall block b", "nerith Ask(a); domain firewall block(b)"},
        Case{"nerith fs", "error: unexpected token Fs, expected identifier or keyword"},
        Case{"nerith 1", "error: unexpected token IntLit(1), expected identifier or keyword"},
        Case{"ai ask incident", "nerith Ask(incident)"},
        Case{"ai risk_score host 5", "nerith RiskScore(host, 5.0)"},
        Case{"ai tokenize x", "nerith Custom:tokenize(x)"},
        Case{"\u26a1 ai explain x", "nerith Explain(x)"},
        Case{"ai(x)", "error: unexpected token LParen, expected identifier or keyword"},
        Case{"ai \"q\"", "error: unexpected token StringLit(\"q\"), expected identifier or keyword"},
        // only the exact identifier ai is the agent phrase
        Case{"Ai(x)", "expr Ai(x)"}, Case{"aix(x)", "expr aix(x)"}));

// Spans cover the leading keyword or phrase, not the whole statement, so anything that reports a
// position from them points at the statement's start.
TEST(ActionSpans, LeadingTokenOnly) {
  auto p = parse_source(
      "check t\n"
      "firewall block a\n"    // 8
      "reset x\n"             // 25
      "move x into y\n"       // 33
      "rotate log a\n"        // 47
      "rotate k + 1\n"        // 60
      "nerith ask q\n"        // 73
      "  \u26a1 ai ask q\n"   // 86: ai at 92
      "end");
  // The parse result is dereferenced below, so a failure has to stop the test here.
  ASSERT_TRUE(p) << p.error().message();
  const auto& body = std::get<ast::CheckBlock>(p->items.at(0)).body;
  ASSERT_EQ(body.size(), 7u);
  // The fields are start, end (one past the last byte), line and column. Offsets count bytes but
  // columns count characters: on the last line two spaces, the three-byte sign and a space put ai
  // at 86 + 2 + 3 + 1 = 92, yet in column 5. "rotate log" spans both words, 47 to 53 covering only
  // rotate.
  const ast::Span firewall{8, 16, 2, 1}, reset{25, 30, 3, 1}, move{33, 37, 4, 1},
      rotate_log{47, 53, 5, 1}, rotate{60, 66, 6, 1}, nerith{73, 79, 7, 1}, ai{92, 94, 8, 5};

  EXPECT_EQ(body[0].span, firewall);
  EXPECT_EQ(std::get<ast::DomainAction>(body[0].kind).span, firewall);

  EXPECT_EQ(body[1].span, reset);
  // reset is stored as an expression statement holding a function call. That call has no text of
  // its own in the source, so it borrows the keyword's span.
  const auto& reset_call = std::get<ast::ExprStmt>(body[1].kind).expr;
  EXPECT_EQ(reset_call.span, reset);
  const auto& reset_arg = std::get<ast::FunctionCall>(reset_call.kind).args.at(0);
  EXPECT_EQ(reset_arg.span, (ast::Span{31, 32, 3, 7}));  // x keeps its own span

  EXPECT_EQ(body[2].span, move);
  EXPECT_EQ(std::get<ast::ExprStmt>(body[2].kind).expr.span, move);

  EXPECT_EQ(body[3].span, rotate_log);
  EXPECT_EQ(std::get<ast::DomainAction>(body[3].kind).span, rotate_log);

  // rotate without log: the statement has rotate's span, the expression its own
  EXPECT_EQ(body[4].span, rotate);
  // The keyword starts at 60 and is six bytes long, so after one space k is at 67.
  EXPECT_EQ(std::get<ast::ExprStmt>(body[4].kind).expr.span.start, 67u);

  EXPECT_EQ(body[5].span, nerith);
  EXPECT_EQ(std::get<ast::NerithAction>(body[5].kind).span, nerith);

  EXPECT_EQ(body[6].span, ai);
  EXPECT_EQ(std::get<ast::NerithAction>(body[6].kind).span, ai);
}

TEST(ActionValues, ModulesAreTheirVariants) {
  // Other("docker") displays like Docker; the keyword gives the variant.
  auto st = statement_of("docker build x");
  ASSERT_TRUE(st) << st.error().message();
  const auto& d = std::get<ast::DomainAction>(st->kind);
  // Checking the held type is what tells the two apart, as the rendered text would be equal.
  EXPECT_TRUE(std::holds_alternative<ast::domain::Docker>(d.module));
  EXPECT_TRUE(d.named_args.empty());

  // veltrix has statements of its own for some verbs; balance is not one of them, so it falls
  // through to a general domain action.
  auto v = statement_of("veltrix balance w");
  ASSERT_TRUE(v) << v.error().message();
  EXPECT_TRUE(std::holds_alternative<ast::domain::Veltrix>(std::get<ast::DomainAction>(v->kind).module));

  auto a = statement_of("ai ask q");
  auto n = statement_of("nerith ask q");
  ASSERT_TRUE(a && n);
  EXPECT_EQ(std::get<ast::NerithAction>(a->kind).verb, std::get<ast::NerithAction>(n->kind).verb);
  // Equal verbs alone would also pass if both spellings gave the same Custom verb, so the variant
  // is pinned too.
  EXPECT_TRUE(std::holds_alternative<ast::nerith::Ask>(std::get<ast::NerithAction>(a->kind).verb));
}

// With no enclosing check block, a cut-off statement meets Eof where the table cases meet the
// block's End. The last line shows that a verb without arguments is complete even there.
TEST(ActionsAtEndOfInput, Errors) {
  EXPECT_EQ(statement_text("firewall"), "error: unexpected token Eof, expected identifier or keyword");
  EXPECT_EQ(statement_text("nerith"), "error: unexpected token Eof, expected identifier or keyword");
  EXPECT_EQ(statement_text("ai"), "error: unexpected token Eof, expected identifier or keyword");
  EXPECT_EQ(statement_text("reset value"), "error: unexpected token Eof, expected expression");
  EXPECT_EQ(statement_text("move x into"), "error: unexpected token Eof, expected expression");
  EXPECT_EQ(statement_text("firewall block"), "domain firewall block()");
}

}  // namespace
}  // namespace qorv::parser::actions_test
