// evidence, proof, audit, export, hash, sign and veltrix: source to statement.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::actions_test {
namespace {

// Checks how the record-keeping and integrity statements are read, by comparing each snippet's
// rendered statements or error text with a fixed string. Most of these statements allow filler
// words, so the tables pair long and short spellings that must give the same result. Three tables
// feed one parameterised test; separate tests then cover spans and input that ends early.
struct EvidenceCase {
  const char* src;
  const char* want;
};

class Evidence : public testing::TestWithParam<EvidenceCase> {};
TEST_P(Evidence, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// The words record, log, type, and make or set after proof are optional and leave no mark on the
// result. Missing details render as "none" and empty braces as "{}", so the two must stay
// distinct. Details keep their entries in source order with duplicates, as {a: 1.0, a: 2.0} shows,
// and a line break can part entries as a comma does. Once details is written, an opening brace has
// to follow.
INSTANTIATE_TEST_SUITE_P(
    Records, Evidence,
    testing::Values(
        EvidenceCase{"evidence record \"ransomware_contained\" details { host: event_hostname, action: "
             "\"isolated_and_snapshotted\" }",
             "evidence \"ransomware_contained\" {host: event_hostname, action: "
             "\"isolated_and_snapshotted\"}"},
        EvidenceCase{"evidence \"Contained\"", "evidence \"Contained\" none"},
        EvidenceCase{"evidence \"Contained\" details {}", "evidence \"Contained\" {}"},
        EvidenceCase{"evidence record \"c\" details {\n  a: 1\n  a: 2\n}", "evidence \"c\" {a: 1.0, a: 2.0}"},
        EvidenceCase{"evidence record \"Contained\" details host",
             "error: unexpected token Identifier(\"host\"), expected LBrace"},
        EvidenceCase{"evidence record", "error: unexpected token End, expected expression"},
        EvidenceCase{"proof make type \"file_integrity\" details { path: \"/etc/passwd\" }",
             "proof \"file_integrity\" {path: \"/etc/passwd\"}"},
        EvidenceCase{"proof set type \"file_integrity\"", "proof \"file_integrity\" none"},
        EvidenceCase{"proof type \"file_integrity\"", "proof \"file_integrity\" none"},
        EvidenceCase{"proof \"file_integrity\"", "proof \"file_integrity\" none"},
        EvidenceCase{"proof make \"file_integrity\" details {}", "proof \"file_integrity\" {}"},
        EvidenceCase{"audit log \"Access revoked\" details { reason: \"brute_force\" }",
             "audit \"Access revoked\" {reason: \"brute_force\"}"},
        EvidenceCase{"audit \"Access revoked\"", "audit \"Access revoked\" none"},
        EvidenceCase{"audit log \"a\" details [1]", "error: unexpected token LBracket, expected LBrace"}));

// Operands are expressions, so "export format fmt to path" takes two variables. The fillers
// report, format, to, verify, file, against and artifact can be left out, but export and hash need
// both operands: "export \"pdf\"" fails where the second should start. In "hash file" the word
// file is taken as filler, which leaves no operand at all.
INSTANTIATE_TEST_SUITE_P(
    Integrity, Evidence,
    testing::Values(
        EvidenceCase{"export report format \"json\" to \"/reports/evidence.json\"",
             "export \"json\" \"/reports/evidence.json\""},
        EvidenceCase{"export \"json\" \"/reports/evidence.json\"", "export \"json\" \"/reports/evidence.json\""},
        EvidenceCase{"export format fmt to path", "export fmt path"},
        EvidenceCase{"export \"pdf\"", "error: unexpected token End, expected expression"},
        EvidenceCase{"hash verify file \"/etc/passwd\" against expected", "hash \"/etc/passwd\" expected"},
        EvidenceCase{"hash \"/etc/passwd\" expected", "hash \"/etc/passwd\" expected"},
        EvidenceCase{"hash file", "error: unexpected token End, expected expression"},
        EvidenceCase{"sign artifact \"/reports/incident.pdf\"", "sign \"/reports/incident.pdf\""},
        EvidenceCase{"sign \"/reports/incident.pdf\"", "sign \"/reports/incident.pdf\""},
        EvidenceCase{"sign", "error: unexpected token End, expected expression"}));

// anchor, verify and notarize build statements of their own and need an operand, so "veltrix
// notarize" fails. Other verbs become domain actions, where an empty argument list is fine, as in
// "veltrix status". The match is by exact case: "veltrix Anchor x" is a domain action. An argument
// run on such an action ends at the line end.
INSTANTIATE_TEST_SUITE_P(
    Veltrix, Evidence,
    testing::Values(
        EvidenceCase{"veltrix anchor evidence_pack \"incident-001\"", "veltrix-anchor \"incident-001\""},
        EvidenceCase{"veltrix anchor \"incident-001\"", "veltrix-anchor \"incident-001\""},
        EvidenceCase{"veltrix anchor pack_id", "veltrix-anchor pack_id"},
        EvidenceCase{"veltrix verify file \"/reports/incident.pdf\"", "veltrix-verify \"/reports/incident.pdf\""},
        EvidenceCase{"veltrix verify f", "veltrix-verify f"},
        EvidenceCase{"veltrix notarize report \"/reports/incident.pdf\"",
             "veltrix-notarize \"/reports/incident.pdf\""},
        EvidenceCase{"veltrix notarize r", "veltrix-notarize r"},
        EvidenceCase{"veltrix balance wallet", "domain veltrix balance(wallet)"},
        EvidenceCase{"veltrix Anchor x", "domain veltrix Anchor(x)"},
        EvidenceCase{"veltrix block a b", "domain veltrix block(a, b)"},
        EvidenceCase{"veltrix status", "domain veltrix status()"},
        EvidenceCase{"veltrix balance a\nb", "domain veltrix balance(a); expr b"},
        EvidenceCase{"veltrix \"incident-001\"",
             "error: unexpected token StringLit(\"incident-001\"), expected identifier or keyword"},
        EvidenceCase{"veltrix fs", "error: unexpected token Fs, expected identifier or keyword"},
        EvidenceCase{"veltrix notarize", "error: unexpected token End, expected expression"}));

// The statement and the node inside it each carry a span, and both must cover just the first
// keyword, leaving out anchor and the operands.
TEST(EvidenceSpans, LeadingKeywordOnly) {
  auto p = parse_source("check t\nveltrix anchor x\nhash a b\nend");
  ASSERT_TRUE(p) << p.error().message();
  const auto& body = std::get<ast::CheckBlock>(p->items.at(0)).body;
  ASSERT_EQ(body.size(), 2u);
  // "check t" and its line break fill bytes 0 to 7, so veltrix starts at 8; its line is 17 bytes
  // long with the break, which puts hash at 8 + 17 = 25.
  const ast::Span veltrix{8, 15, 2, 1}, hash{25, 29, 3, 1};
  EXPECT_EQ(body[0].span, veltrix);
  EXPECT_EQ(std::get<ast::VeltrixAnchor>(body[0].kind).span, veltrix);
  EXPECT_EQ(body[1].span, hash);
  EXPECT_EQ(std::get<ast::HashVerify>(body[1].kind).span, hash);
}

// These sources have no closing end after them, so the parser runs into Eof instead of End.
TEST(EvidenceAtEndOfInput, Errors) {
  EXPECT_EQ(statement_text("export \"pdf\""), "error: unexpected token Eof, expected expression");
  EXPECT_EQ(statement_text("hash file"), "error: unexpected token Eof, expected expression");
  EXPECT_EQ(statement_text("veltrix"), "error: unexpected token Eof, expected identifier or keyword");
  // Details are optional, so running out of input after the name still gives a complete statement.
  EXPECT_EQ(statement_text("evidence \"c\""), "evidence \"c\" none");
  // An open brace must be closed, and the end of input does not close it.
  EXPECT_EQ(statement_text("evidence \"c\" details {"),
            "error: unexpected token Eof, expected RBrace");
}

}  // namespace
}  // namespace qorv::parser::actions_test
