// evidence, proof, audit, export, hash, sign and veltrix: source to statement.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::actions_test {
namespace {

struct Case {
  const char* src;
  const char* want;
};

class Evidence : public testing::TestWithParam<Case> {};
TEST_P(Evidence, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

INSTANTIATE_TEST_SUITE_P(
    Records, Evidence,
    testing::Values(
        Case{"evidence record \"ransomware_contained\" details { host: event_hostname, action: "
             "\"isolated_and_snapshotted\" }",
             "evidence \"ransomware_contained\" {host: event_hostname, action: "
             "\"isolated_and_snapshotted\"}"},
        Case{"evidence \"Contained\"", "evidence \"Contained\" none"},
        Case{"evidence \"Contained\" details {}", "evidence \"Contained\" {}"},
        Case{"evidence record \"c\" details {\n  a: 1\n  a: 2\n}", "evidence \"c\" {a: 1.0, a: 2.0}"},
        Case{"evidence record \"Contained\" details host",
             "error: unexpected token Identifier(\"host\"), expected LBrace"},
        Case{"evidence record", "error: unexpected token End, expected expression"},
        Case{"proof make type \"file_integrity\" details { path: \"/etc/passwd\" }",
             "proof \"file_integrity\" {path: \"/etc/passwd\"}"},
        Case{"proof set type \"file_integrity\"", "proof \"file_integrity\" none"},
        Case{"proof type \"file_integrity\"", "proof \"file_integrity\" none"},
        Case{"proof \"file_integrity\"", "proof \"file_integrity\" none"},
        Case{"proof make \"file_integrity\" details {}", "proof \"file_integrity\" {}"},
        Case{"audit log \"Access revoked\" details { reason: \"brute_force\" }",
             "audit \"Access revoked\" {reason: \"brute_force\"}"},
        Case{"audit \"Access revoked\"", "audit \"Access revoked\" none"},
        Case{"audit log \"a\" details [1]", "error: unexpected token LBracket, expected LBrace"}));

INSTANTIATE_TEST_SUITE_P(
    Integrity, Evidence,
    testing::Values(
        Case{"export report format \"json\" to \"/reports/evidence.json\"",
             "export \"json\" \"/reports/evidence.json\""},
        Case{"export \"json\" \"/reports/evidence.json\"", "export \"json\" \"/reports/evidence.json\""},
        Case{"export format fmt to path", "export fmt path"},
        Case{"export \"pdf\"", "error: unexpected token End, expected expression"},
        Case{"hash verify file \"/etc/passwd\" against expected", "hash \"/etc/passwd\" expected"},
        Case{"hash \"/etc/passwd\" expected", "hash \"/etc/passwd\" expected"},
        Case{"hash file", "error: unexpected token End, expected expression"},
        Case{"sign artifact \"/reports/incident.pdf\"", "sign \"/reports/incident.pdf\""},
        Case{"sign \"/reports/incident.pdf\"", "sign \"/reports/incident.pdf\""},
        Case{"sign", "error: unexpected token End, expected expression"}));

INSTANTIATE_TEST_SUITE_P(
    Veltrix, Evidence,
    testing::Values(
        Case{"veltrix anchor evidence_pack \"incident-001\"", "veltrix-anchor \"incident-001\""},
        Case{"veltrix anchor \"incident-001\"", "veltrix-anchor \"incident-001\""},
        Case{"veltrix anchor pack_id", "veltrix-anchor pack_id"},
        Case{"veltrix verify file \"/reports/incident.pdf\"", "veltrix-verify \"/reports/incident.pdf\""},
        Case{"veltrix verify f", "veltrix-verify f"},
        Case{"veltrix notarize report \"/reports/incident.pdf\"",
             "veltrix-notarize \"/reports/incident.pdf\""},
        Case{"veltrix notarize r", "veltrix-notarize r"},
        Case{"veltrix balance wallet", "domain veltrix balance(wallet)"},
        Case{"veltrix Anchor x", "domain veltrix Anchor(x)"},
        Case{"veltrix block a b", "domain veltrix block(a, b)"},
        Case{"veltrix status", "domain veltrix status()"},
        Case{"veltrix balance a\nb", "domain veltrix balance(a); expr b"},
        Case{"veltrix \"incident-001\"",
             "error: unexpected token StringLit(\"incident-001\"), expected identifier or keyword"},
        Case{"veltrix fs", "error: unexpected token Fs, expected identifier or keyword"},
        Case{"veltrix notarize", "error: unexpected token End, expected expression"}));

TEST(EvidenceSpans, LeadingKeywordOnly) {
  auto p = parse_source("check t\nveltrix anchor x\nhash a b\nend");
  ASSERT_TRUE(p) << p.error().message();
  const auto& body = std::get<ast::CheckBlock>(p->items.at(0)).body;
  ASSERT_EQ(body.size(), 2u);
  const ast::Span veltrix{8, 15, 2, 1}, hash{25, 29, 3, 1};
  EXPECT_EQ(body[0].span, veltrix);
  EXPECT_EQ(std::get<ast::VeltrixAnchor>(body[0].kind).span, veltrix);
  EXPECT_EQ(body[1].span, hash);
  EXPECT_EQ(std::get<ast::HashVerify>(body[1].kind).span, hash);
}

TEST(EvidenceAtEndOfInput, Errors) {
  EXPECT_EQ(statement_text("export \"pdf\""), "error: unexpected token Eof, expected expression");
  EXPECT_EQ(statement_text("hash file"), "error: unexpected token Eof, expected expression");
  EXPECT_EQ(statement_text("veltrix"), "error: unexpected token Eof, expected identifier or keyword");
  EXPECT_EQ(statement_text("evidence \"c\""), "evidence \"c\" none");
  EXPECT_EQ(statement_text("evidence \"c\" details {"),
            "error: unexpected token Eof, expected RBrace");
}

}  // namespace
}  // namespace qorv::parser::actions_test
