// alert, notify, pager, webhook and ticket: source to statement, and the
// ticket item list ending at the line end.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::actions_test {
namespace {

// `src` is the text placed inside a check block, `want` the rendered body or the error text. A
// source may hold several statements, whose renderings are then joined by "; ".
struct ResponseCase {
  const char* src;
  const char* want;
};

// One fixture for the whole file: the instantiations below only add case tables, and each case
// runs through the single test body.
class Response : public testing::TestWithParam<ResponseCase> {};
// `body_of` returns a `std::string`, so this compares text and not pointers. The source is
// streamed because `ResponseCase` has no printer of its own, and a failure would otherwise not
// show readable input.
TEST_P(Response, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// The level is required and comes directly after `alert`; the word `message` before the text is
// optional. Levels are matched in lower case only, so `High` arrives as an identifier and is
// refused. The message is a full expression: `"a" + b` becomes one binary node. With `alert high`
// the parser has its level and then finds the block's `end` where the message should start.
INSTANTIATE_TEST_SUITE_P(
    Alert, Response,
    testing::Values(
        ResponseCase{"alert critical message \"Brute force detected\"", "alert Critical \"Brute force detected\""},
        ResponseCase{"alert critical \"Brute force detected\"", "alert Critical \"Brute force detected\""},
        ResponseCase{"alert high msg", "alert High msg"},
        ResponseCase{"alert medium \"a\" + b", "alert Medium (\"a\" Add b)"},
        ResponseCase{"alert low \"x\"", "alert Low \"x\""},
        ResponseCase{"alert warning \"x\"", "alert Warning \"x\""},
        ResponseCase{"alert \"x\"", "error: unexpected token StringLit(\"x\"), expected severity level"},
        ResponseCase{"alert High \"x\"", "error: unexpected token Identifier(\"High\"), expected severity level"},
        ResponseCase{"alert message high \"x\"", "error: unexpected token Message, expected severity level"},
        ResponseCase{"alert high", "error: unexpected token End, expected expression"}));

// `channel` or `to` before the target is optional, and leaving it out gives `To`, as the `teams`
// case shows. An unknown identifier becomes a custom platform with its spelling kept, so
// `pagerduty` and the capitalised `Slack` both land there. Words the lexer gives their own token,
// such as `ticket`, `fs` or `high`, are refused instead, while `pager` and `webhook` are accepted
// as platforms. The last case reads its target and then lacks a message.
INSTANTIATE_TEST_SUITE_P(
    Notify, Response,
    testing::Values(
        ResponseCase{"notify slack channel \"#soc\" message \"Incident contained\"",
             "notify Slack Channel \"#soc\" \"Incident contained\""},
        ResponseCase{"notify email to \"soc\" \"Alert\"", "notify Email To \"soc\" \"Alert\""},
        ResponseCase{"notify teams \"#alerts\" \"Scan complete\"", "notify Teams To \"#alerts\" \"Scan complete\""},
        ResponseCase{"notify pager to oncall message m", "notify Pager To oncall m"},
        ResponseCase{"notify webhook channel url body", "notify Webhook Channel url body"},
        ResponseCase{"notify pagerduty \"oncall\" \"Wake up!\"",
             "notify Custom(pagerduty) To \"oncall\" \"Wake up!\""},
        ResponseCase{"notify Slack \"a\" \"b\"", "notify Custom(Slack) To \"a\" \"b\""},
        ResponseCase{"notify ticket \"oncall\" \"Wake up!\"", "error: unexpected token Ticket, expected notify platform"},
        ResponseCase{"notify fs \"a\" \"b\"", "error: unexpected token Fs, expected notify platform"},
        ResponseCase{"notify message \"a\" \"b\"", "error: unexpected token Message, expected notify platform"},
        ResponseCase{"notify channel \"a\" \"b\"", "error: unexpected token Channel, expected notify platform"},
        ResponseCase{"notify high \"a\" \"b\"", "error: unexpected token High, expected notify platform"},
        ResponseCase{"notify \"a\" \"b\"", "error: unexpected token StringLit(\"a\"), expected notify platform"},
        ResponseCase{"notify slack channel \"#soc\"", "error: unexpected token End, expected expression"}));

// `trigger` and `message` may each be left out, so all four spellings give the same pager action.
// A webhook without `body` has an empty list, shown as `{}`. Inside the braces colons and commas
// are optional: `a 1 a 2` reads as two pairs, and the repeated key is kept. Once `body` is written
// a brace must follow, and a key must be a word, not a string.
INSTANTIATE_TEST_SUITE_P(
    PagerAndWebhook, Response,
    testing::Values(
        ResponseCase{"pager trigger message \"Wake up!\"", "pager \"Wake up!\""},
        ResponseCase{"pager \"Wake up!\"", "pager \"Wake up!\""},
        ResponseCase{"pager message \"Wake up!\"", "pager \"Wake up!\""},
        ResponseCase{"pager trigger \"Wake up!\"", "pager \"Wake up!\""},
        ResponseCase{"webhook to hook_url", "webhook hook_url {}"},
        ResponseCase{"webhook hook_url", "webhook hook_url {}"},
        ResponseCase{"webhook hook_url body { a: 1, b: \"x\" }", "webhook hook_url {a: 1.0, b: \"x\"}"},
        ResponseCase{"webhook to \"https://h\" body { a 1 a 2 }", "webhook \"https://h\" {a: 1.0, a: 2.0}"},
        ResponseCase{"webhook hook_url body x", "error: unexpected token Identifier(\"x\"), expected LBrace"},
        ResponseCase{"webhook u body { \"k\": 1 }",
             "error: unexpected token StringLit(\"k\"), expected identifier or keyword"}));

// Items after the title come in any order. A bare level or `severity` with a level sets the
// severity, and the last one wins: `critical` and then `low` gives Low. What follows `severity`
// matters when it is no level: a string leaves the earlier value, but an identifier such as
// `urgent` clears it to none. Other words take an expression and become extra fields, so `priority
// high` is a field and leaves the severity unset.
INSTANTIATE_TEST_SUITE_P(
    Ticket, Response,
    testing::Values(
        ResponseCase{"ticket open title \"Incident contained\" high", "ticket \"Incident contained\" High []"},
        ResponseCase{"ticket \"Incident contained\" severity critical owner \"#soc\"",
             "ticket \"Incident contained\" Critical [owner: \"#soc\"]"},
        ResponseCase{"ticket \"t\" severity critical owner \"#soc\" severity low",
             "ticket \"t\" Low [owner: \"#soc\"]"},
        ResponseCase{"ticket \"t\" critical severity \"high\"", "ticket \"t\" Critical []"},
        ResponseCase{"ticket \"t\" high severity urgent", "ticket \"t\" none []"},
        ResponseCase{"ticket \"t\" high severity High", "ticket \"t\" none []"},
        ResponseCase{"ticket \"t\" severity warning medium", "ticket \"t\" Medium []"},
        ResponseCase{"ticket open title \"Incident contained\" priority high",
             "ticket \"Incident contained\" none [priority: high]"},
        ResponseCase{"ticket open title \"Incident contained\"", "ticket \"Incident contained\" none []"},
        ResponseCase{"ticket \"t\" owner a owner b", "ticket \"t\" none [owner: a, owner: b]"},
        ResponseCase{"ticket \"t\" block x", "ticket \"t\" none [block: x]"},
        // a token without a word ends the items, unconsumed
        ResponseCase{"ticket \"t\" high 5", "ticket \"t\" High []; expr 5.0"},
        ResponseCase{"ticket \"t\" owner", "error: unexpected token End, expected expression"}));

// The item list ends at the line end: the next line's statement is not a
// ticket field.
INSTANTIATE_TEST_SUITE_P(
    TicketLineEnd, Response,
    testing::Values(
        ResponseCase{"ticket \"t\" high\nalert critical \"y\"", "ticket \"t\" High []; alert Critical \"y\""},
        ResponseCase{"ticket \"t\" owner o\nfirewall block ip a",
             "ticket \"t\" none [owner: o]; domain firewall block(ip, a)"},
        ResponseCase{"ticket \"t\"\nlow", "ticket \"t\" none []; expr low"},
        ResponseCase{"ticket \"t\" owner [a,\n b] high", "ticket \"t\" High [owner: [a, b]]"},
        ResponseCase{"ticket \"t\" low owner o", "ticket \"t\" Low [owner: o]"}));

// The span of an action covers its first word, not the whole statement, and the statement node and
// the action inside it must agree on it.
TEST(ResponseSpans, LeadingKeywordOnly) {
  auto p = parse_source("check t\n  notify slack channel \"#soc\" \"m\"\n  \u26a1 ticket \"x\" high\nend");
  ASSERT_TRUE(p) << p.error().message();
  const auto& body = std::get<ast::CheckBlock>(p->items.at(0)).body;
  // The symbol before `ticket` adds no statement. The assertion also stops the test before
  // `body[1]` is read from a shorter list.
  ASSERT_EQ(body.size(), 2u);
  const ast::Span notify{10, 16, 2, 3};
  EXPECT_EQ(body[0].span, notify);
  EXPECT_EQ(std::get<ast::NotifyAction>(body[0].kind).span, notify);
  const auto& ticket = std::get<ast::TicketAction>(body[1].kind);
  EXPECT_EQ(body[1].span.line, 3u);
  // Columns count characters: two spaces, the symbol and a space put `ticket` at 5. The symbol
  // takes three bytes in UTF-8, so a byte count would give 7.
  EXPECT_EQ(body[1].span.col, 5u);
  EXPECT_EQ(body[1].span.end - body[1].span.start, 6u);  // "ticket"
  EXPECT_EQ(ticket.span, body[1].span);
}

// Uses `statement_text`, which adds no closing `end`, so the missing part is reported at `Eof`.
// The last line shows that the end of input is also a valid end for a ticket's items.
TEST(ResponseAtEndOfInput, ValueMissing) {
  EXPECT_EQ(statement_text("alert critical"), "error: unexpected token Eof, expected expression");
  EXPECT_EQ(statement_text("alert"), "error: unexpected token Eof, expected severity level");
  EXPECT_EQ(statement_text("notify"), "error: unexpected token Eof, expected notify platform");
  EXPECT_EQ(statement_text("ticket \"t\" high"), "ticket \"t\" High []");
}

}  // namespace
}  // namespace qorv::parser::actions_test
