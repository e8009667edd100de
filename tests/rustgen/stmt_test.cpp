// Statement translation: the lines each statement form yields at the body's
// indentation of a check.
#include <gtest/gtest.h>

#include "rustgen/rustgen.h"
#include "support.h"

namespace qorv::rustgen {
namespace {

// The lines of the check body `body` (statements indented by two blanks).
std::string translate(std::string_view body) {
  std::string out;
  for (const auto& s : test::check_body("check c\n" + std::string(body) + "\nend\n")) emit_stmt(s, out, 2);
  return out;
}

TEST(EmitStmt, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"  set x = 1", "  let mut x = 1;\n"},
      {"  keep k = \"a\"", "  let k = \"a\";\n"},
      {"  change x = x + 1", "  x = (x + 1);\n"},
      {"  set type = 1", "  let mut r#type = 1;\n"},
      {"  stop", "  return;\n"},
      {"  return", "  return;\n"},
      {"  return 5", "  return 5;\n"},
      {"  wait 2 minutes", "  std::thread::sleep(Duration::from_secs(120));\n"},
      {"  wait 1 day", "  std::thread::sleep(Duration::from_secs(86400));\n"},
      {"  wait 0 seconds", "  std::thread::sleep(Duration::from_secs(0));\n"},
      {"  alert warning \"w\"", "  alert(\"low\", \"w\");\n"},
      {"  alert critical msg", "  alert(\"critical\", msg);\n"},
      {"  notify slack channel \"#soc\" message \"m\"", "  notify_slack(\"#soc\", \"m\");\n"},
      {"  notify email to \"a@b\" message \"m\"", "  notify_email(\"a@b\", \"m\");\n"},
      {"  notify pager to \"x\" message \"m\"", "  notify(\"pager\", \"m\");\n"},
      {"  pager trigger message \"p\"", "  pager_trigger(\"p\");\n"},
      {"  webhook to \"u\"", "  webhook_send(\"u\", vec![]);\n"},
      {"  webhook to \"u\" body { a: 1 }", "  webhook_send(\"u\", vec![(\"a\".to_string(), 1.to_string())]);\n"},
      {"  evidence record \"t\"", "  evidence_record(\"t\");\n"},
      {"  evidence record \"t\" details { k: v }", "  evidence_record_kv(\"t\", vec![(\"k\".to_string(), v.to_string())]);\n"},
      {"  proof make type \"p\"", "  proof_make(\"p\");\n"},
      {"  audit log \"e\" details { u: 1 }", "  audit_log_kv(\"e\", vec![(\"u\".to_string(), 1.to_string())]);\n"},
      {"  export format \"pdf\" to \"r.pdf\"", "  export_report(\"pdf\", \"r.pdf\");\n"},
      {"  veltrix anchor \"p\"", "  veltrix_anchor(\"p\");\n"},
      {"  ticket open title \"t\"", "  // TODO: statement not handled in phase 1\n"},
      {"  print(\"x\")", "  let _ = print(\"x\");\n"},
      {"  firewall block \"1.2.3.4\"", "  firewall_block(\"<cidr>\", None);\n"},
      {"  firewall block addr ip", "  firewall_block(\"<cidr>\", None);\n"},
      {"  edr kill host \"h\"", "  edr_kill_process(\"h\", 0);\n"},
      {"  edr quarantine host h path \"/p\"", "  edr_quarantine_path(h, \"/p\");\n"},
      {"  iam enable user \"bob\"", "  iam_enable_mfa(\"bob\");\n"},
      {"  aws block public bucket \"b\"", "  aws_block_public_bucket(\"b\");\n"},
      {"  aws block bucket \"b\"", "  // TODO: aws block variant not handled\n"},
      {"  aws rotate user \"bob\"", "  aws_rotate_keys(Some(\"bob\"));\n"},
      {"  aws rotate", "  aws_rotate_keys(None);\n"},
      {"  aws revoke ingress sg \"s\"", "  aws_revoke_ingress(\"s\", \"<rule>\");\n"},
      {"  aws cloudtrail on trail \"t\"", "  aws_cloudtrail_on(true, Some(\"t\"));\n"},
      {"  aws cloudtrail off", "  aws_cloudtrail_on(false, None);\n"},
      {"  aws guardduty findings", "  aws_guardduty_findings(None);\n"},
      {"  ycf gap", "  ycf_gap_report(\"quiltar_report.html\");\n"},
      {"  quiltar build dashboard", "  quiltar_build_dashboard();\n"},
      {"  quiltar build report", "  // TODO: quiltar build variant not handled\n"},
      {"  quiltar timeline event \"e\"", "  quiltar_timeline_add(\"e\", \"now\");\n"},
      {"  docker prune", "  domain_stub(\"docker\", \"prune\", vec![ ]);\n"},
      {"  docker stop x \"y\"", "  domain_stub(\"docker\", \"stop\", vec![format!(\"{}\", x), format!(\"{}\", \"y\")]);\n"},
      {"  nerith ask \"q\"", "  nerith_ask(\"q\");\n"},
      {"  nerith ask", "  // nerith ask missing arg\n"},
      {"  nerith explain event", "  // nerith explain missing event\n"},
      {"  nerith explain event e", "  nerith_explain_event(e);\n"},
      {"  nerith extract_ioc from t", "  nerith_extract_ioc(t);\n"},
      {"  nerith summarize a b", "  nerith_call(\"summarize\");\n"},
  };
  for (const auto& [source, rust] : cases) EXPECT_EQ(translate(source), rust) << source;
}

// The period of a firewall block is the first named "for" argument, when it
// is a duration literal.
TEST(EmitStmt, FirewallBlockPeriod) {
  auto block = [](std::vector<ast::NamedArg> named) {
    std::vector<ast::Expr> args;
    args.push_back(ast::Expr::identifier("ip", {}));
    args.push_back(ast::Expr::string("1.2.3.4", {}));
    ast::Statement s{ast::DomainAction{ast::domain::Firewall{}, "block", std::move(args), std::move(named), {}}, {}};
    std::string out;
    emit_stmt(s, out, 4);
    return out;
  };
  auto arg = [](const char* name, ast::Expr value) { return ast::NamedArg{name, std::move(value)}; };
  const auto hour = ast::Expr::duration({1, ast::DurationUnit::Hours}, {});
  EXPECT_EQ(block({arg("for", hour)}), "    firewall_block(\"1.2.3.4\", Some(Duration::from_secs(3600)));\n");
  EXPECT_EQ(block({arg("for", ast::Expr::number(5, {}))}), "    firewall_block(\"1.2.3.4\", None);\n");
  EXPECT_EQ(block({arg("for", ast::Expr::identifier("d", {})), arg("for", hour)}),
            "    firewall_block(\"1.2.3.4\", None);\n");
  EXPECT_EQ(block({arg("until", hour)}), "    firewall_block(\"1.2.3.4\", None);\n");
  EXPECT_EQ(block({}), "    firewall_block(\"1.2.3.4\", None);\n");
}

// Module and verb words go into string literals escaped, whatever a custom
// module's text holds.
TEST(EmitStmt, FallbackWordsAreEscaped) {
  ast::Statement s{ast::DomainAction{ast::domain::Other{"we\"ird"}, "v\\b", {}, {}, {}}, {}};
  std::string out;
  emit_stmt(s, out, 2);
  EXPECT_EQ(out, "  domain_stub(\"we\\\"ird\", \"v\\\\b\", vec![ ]);\n");
}

TEST(EmitStmt, BlocksNestAndCloseAtTheirOwnIndentation) {
  EXPECT_EQ(translate("  each h in hs\n    when h == 1\n      break\n    end\n  end"),
            "  for h in hs {\n"
            "    if (h == 1) {\n"
            "      break;\n"
            "    }\n"
            "  }\n");
  EXPECT_EQ(translate("  when a\n  otherwise\n  end"), "  if a {\n  } else {\n  }\n");
  EXPECT_EQ(translate("  when a\n  end"), "  if a {\n  }\n");
  EXPECT_EQ(translate("  do\n  end"), "  { // do ... end\n  }\n");
  EXPECT_EQ(translate("  while x < 3\n    change x = x + 1\n  end"), "  while (x < 3) {\n    x = (x + 1);\n  }\n");
}

TEST(EmitStmt, TryAndCatchBodiesAreTranslated) {
  EXPECT_EQ(translate("  try\n    alert high \"a\"\n  catch e\n    alert low \"{e}\"\n  end"),
            "  if let Err(qorv_failure) = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| { // try\n"
            "    alert(\"high\", \"a\");\n"
            "  })) { // catch\n"
            "    let e: String = panic_text(&qorv_failure);\n"
            "    alert(\"low\", format!(\"{}\", e));\n"
            "  }\n");
  // stop, break and return keep leaving the check or the loop, not a closure.
  EXPECT_EQ(translate("  try\n    stop\n  catch\n    alert low \"x\"\n  end"),
            "  { // try\n"
            "    return;\n"
            "  }\n"
            "  if false { // catch\n"
            "    let _: String = String::new();\n"
            "    alert(\"low\", \"x\");\n"
            "  }\n");
}

}  // namespace
}  // namespace qorv::rustgen
