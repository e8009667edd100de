// Statement translation: the lines each statement form yields at the body's
// indentation of a check.
#include <gtest/gtest.h>

#include "rustgen/rustgen.h"
#include "parser/parser.h"
#include "support.h"

namespace qorv::rustgen {
namespace {

// The lines of the check body `body` (statements indented by two blanks),
// translated in a whole program so that names resolve.
std::string translate_body(std::string_view body) {
  auto program = parser::parse_source("check c\n" + std::string(body) + "\nend\n");
  EXPECT_TRUE(program.has_value()) << body;
  if (!program) return "<no parse>";
  const std::string text = generate(*program).text;
  // After the lines every check begins with.
  const std::string open = "pub fn check_c() {\n  if run_stopped() { return; }\n  gate_begin_check(None);\n";
  const std::size_t at = text.rfind(open) + open.size();
  return text.substr(at, text.size() - at - 3);  // without "}\n\n"
}

// A statement the parser cannot write, alone in a check, translated as
// `qorv rust` translates a program.
std::string translate_statement(ast::Statement s) {
  ast::Program program;
  std::vector<ast::Statement> body;
  body.push_back(std::move(s));
  program.items.push_back(ast::CheckBlock{"c", std::nullopt, std::move(body), {}});
  return generate(program).text;
}

TEST(EmitStmt, Table) {
  // An unknown name is null, as in a run; a known one has its type.
  const std::pair<const char*, const char*> cases[] = {
      {"  set x = 1", "  let mut x: f64 = 1.0;\n"},
      // A kept value is handed on to the program's keep for later checks.
      {"  keep k = \"a\"", "  let k: String = \"a\".to_string();\n  keep_set(\"k\", &k);\n"},
      // Nothing holds x: the value is worked out and kept nowhere.
      {"  change x = x + 1", "  let _ = op_add(QValue::Null, 1.0);\n"},
      {"  set type = 1", "  let mut r#type: f64 = 1.0;\n"},
      {"  stop", "  run_stop();\n  return;\n"},
      // Outside a loop a break leaves nothing; rustc refuses a bare break.
      {"  break", "  // break outside a loop: nothing to leave\n"},
      {"  return", "  return;\n"},
      {"  return 5", "  let _ = 5.0;\n  return;\n"},
      {"  wait 2 minutes", "  std::thread::sleep(Duration::from_secs(120));\n"},
      {"  wait 1 day", "  std::thread::sleep(Duration::from_secs(86400));\n"},
      {"  wait 0 seconds", "  std::thread::sleep(Duration::from_secs(0));\n"},
      {"  alert warning \"w\"", "  alert(\"low\", \"w\");\n"},
      {"  set msg = \"m\"", "  let mut msg: String = \"m\".to_string();\n"},
      {"  alert critical msg", "  alert(\"critical\", q_text(QValue::Null));\n"},
      {"  notify slack channel \"#soc\" message \"m\"", "  notify_slack(\"#soc\", \"m\");\n"},
      {"  notify email to \"a@b\" message \"m\"", "  notify_email(\"a@b\", \"m\");\n"},
      {"  notify pager to \"x\" message \"m\"", "  notify(\"pager\", \"m\");\n"},
      {"  pager trigger message \"p\"", "  pager_trigger(\"p\");\n"},
      {"  webhook to \"u\"", "  webhook_send(\"u\", vec![]);\n"},
      {"  webhook to \"u\" body { a: 1 }", "  webhook_send(\"u\", vec![(\"a\".to_string(), q_text(1.0))]);\n"},
      {"  evidence record \"t\"", "  evidence_record(\"t\");\n"},
      {"  set v = 2", "  let mut v: f64 = 2.0;\n"},
      {"  evidence record \"t\" details { k: v }", "  evidence_record_kv(\"t\", vec![(\"k\".to_string(), q_text(QValue::Null))]);\n"},
      {"  proof make type \"p\"", "  proof_make(\"p\");\n"},
      {"  audit log \"e\" details { u: 1 }", "  audit_log_kv(\"e\", vec![(\"u\".to_string(), q_text(1.0))]);\n"},
      {"  export format \"pdf\" to \"r.pdf\"", "  export_report(\"pdf\", \"r.pdf\");\n"},
      {"  veltrix anchor \"p\"", "  veltrix_anchor(\"p\");\n"},
      {"  ticket open title \"t\"", "  untranslated(\"ticket\");\n"},
      {"  hash verify file \"a\" against \"b\"", "  untranslated(\"hash verify\");\n"},
      {"  print(\"x\")", "  let _ = print(\"x\");\n"},
      {"  set infected = \"ws-042\"", "  let mut infected: String = \"ws-042\".to_string();\n"},
      {"  set h = \"ws-1\"", "  let mut h: String = \"ws-1\".to_string();\n"},
      {"  nerith ask \"q\"", "  nerith_ask(\"q\");\n"},
      {"  nerith ask", "  untranslated(\"nerith ask without an argument\");\n"},
      {"  nerith explain event", "  untranslated(\"nerith explain without an argument\");\n"},
      {"  nerith explain event \"e\"", "  nerith_explain_event(\"e\");\n"},
      {"  nerith extract_ioc from \"t\"", "  nerith_extract_ioc(\"t\");\n"},
      {"  nerith summarize a b", "  nerith_call(\"summarize\");\n"},
      {"  set x = 1\n  change x = x + 1", "  let mut x: f64 = 1.0;\n  x = (x + 1.0);\n"},
      // A value reset in place is the variable itself.
      {"  set counter = 5\n  reset value counter", "  let mut counter: f64 = 5.0;\n  let _ = reset_value(&mut counter);\n"},
      {"  set msg = \"m\"\n  alert critical msg", "  let mut msg: String = \"m\".to_string();\n  alert(\"critical\", &msg);\n"},
      {"  set n = 3\n  change n = \"three\"", "  let mut n: QValue = q(3.0);\n  n = q_lit!(\"three\");\n"},
      {"  when true\n    set late = 1\n  end\n  alert low \"{late}\"", "  let mut late: f64 = Default::default();\n  if true {\n    late = 1.0;\n  }\n  alert(\"low\", format!(\"{}\", QORV_Num(late)));\n"},
  };
  for (const auto& [source, rust] : cases) EXPECT_EQ(translate_body(source), rust) << source;
}

TEST(EmitStmt, UntranslatedPlacesAreWarnedOf) {
  auto program = parser::parse_source(
      "check c\n  ticket open title \"t\"\n  sign \"a\"\n  set x = nothing_known(1, 2)\n  set y = copy_memory(1, 2, 3)\nend\n");
  ASSERT_TRUE(program.has_value());
  const Generated g = generate(*program);
  const std::vector<std::string> want = {
      "line 2: ticket has no Rust translation",
      "line 3: sign has no Rust translation",
      "line 4: call 'nothing_known' names no builtin or define of this file: it gives null, as in a run",
      "line 5: call 'copy_memory' has no Rust translation",
  };
  EXPECT_EQ(g.warnings, want);
  EXPECT_NE(g.text.find("  let mut x: QValue = { let _ = 1.0; let _ = 2.0; QValue::Null };"), std::string::npos)
      << g.text.substr(g.text.find("pub fn check_c"));
}

// A domain action: its arguments worked out once, in order, the gate's
// judgement of them, then the act on what was judged (every argument
// before the options that holds something: a marker word holding nothing
// is left out, a name holding a value is a target like any other).
TEST(EmitStmt, DomainActions) {
  struct Row {
    const char* source;
    const char* args;  // the argument vector
    const char* act;   // the line after the gate
  };
  const std::string targets = "&gate_targets(&QORV_SITE, &qa)";
  const Row rows[] = {
      {"  firewall block \"1.2.3.4\"", "vec![q_lit!(\"1.2.3.4\")]", "firewall_block(@, None);"},
      {"  firewall block ip \"1.2.3.4\" for 2 hours", "vec![QValue::Null, q_lit!(\"1.2.3.4\"), QValue::Null, q(Duration::from_secs(7200))]",
       "firewall_block(@, Some(Duration::from_secs_f64(q_num(&qa[3]).max(0.0))));"},
      {"  set ip = \"198.51.100.1\"\n  set attacker = \"203.0.113.5\"\n  firewall block ip attacker", "vec![q(&ip), q(&attacker)]",
       "firewall_block(@, None);"},
      {"  edr isolate infected", "vec![QValue::Null]", "edr_isolate_host(@);"},
      {"  set host = \"h\"\n  edr isolate host host", "vec![q(&host), q(&host)]", "edr_isolate_host(@);"},
      {"  edr kill host \"h\"", "vec![QValue::Null, q_lit!(\"h\")]", "edr_kill_process(q_text(&qa[1]), String::new());"},
      {"  edr kill process 42", "vec![QValue::Null, q(42.0)]", "edr_kill_process(String::new(), q_text(&qa[1]));"},
      {"  edr quarantine host h path \"/p\"", "vec![QValue::Null, QValue::Null, QValue::Null, q_lit!(\"/p\")]",
       "edr_quarantine_path(q_text(&qa[1]), q_text(&qa[3]));"},
      {"  iam revoke sessions user \"bob\"", "vec![QValue::Null, QValue::Null, q_lit!(\"bob\")]", "iam_revoke_sessions(@);"},
      {"  aws block public bucket \"b\"", "vec![QValue::Null, QValue::Null, q_lit!(\"b\")]", "aws_block_public_bucket(@);"},
      {"  aws block bucket \"b\"", "vec![QValue::Null, q_lit!(\"b\")]", "untranslated(\"aws block without 'public'\");"},
      {"  aws rotate user \"bob\"", "vec![QValue::Null, q_lit!(\"bob\")]", "aws_rotate_keys(Some(q_text(&qa[1]).as_str()));"},
      {"  aws rotate", "vec![]", "aws_rotate_keys(None);"},
      {"  aws revoke ingress sg \"s\"", "vec![QValue::Null, QValue::Null, q_lit!(\"s\")]", "aws_revoke_ingress(q_text(&qa[2]), \"\");"},
      {"  aws cloudtrail off", "vec![QValue::Null]", "aws_cloudtrail_on(false, None);"},
      {"  ycf gap", "vec![]", "ycf_gap_report(\"quiltar_report.html\");"},
      {"  quiltar build report", "vec![QValue::Null]", "untranslated(\"quiltar build without 'dashboard'\");"},
      {"  docker stop x \"y\"", "vec![QValue::Null, q_lit!(\"y\")]", "domain_stub(\"docker\", \"stop\", qa.iter().map(q_text).collect());"},
  };
  for (const Row& r : rows) {
    std::string act = r.act;
    if (const auto at = act.find('@'); at != std::string::npos) act.replace(at, 1, targets);
    const std::string out = translate_body(r.source);
    EXPECT_NE(out.find("    let mut qa: Vec<QValue> = " + std::string(r.args) + ";\n    gate_action(&QORV_SITE, &mut qa);\n    " +
                       act + "\n  }\n"),
              std::string::npos)
        << r.source << "\n" << out;
  }
}

// What the gate is told of an action site: the module, its verb as written
// and folded, the kind the facts give its targets, one form per argument as
// the source fixes it (a marker word's code, 0 for a value, 255 for a
// duration literal), whether it is judged and kinetic.
TEST(EmitStmt, DomainActionSites) {
  const std::pair<const char*, const char*> rows[] = {
      {"  firewall block ip attacker",
       "GateSite { module: \"firewall\", verb: \"block\", folded: \"block\", kind: 1, forms: &[4, 2], judged: true, "
       "kinetic: true }"},
      {"  firewall block ip \"1.2.3.4\" for 2 hours",
       "GateSite { module: \"firewall\", verb: \"block\", folded: \"block\", kind: 1, forms: &[4, 0, 1, 255], judged: true, "
       "kinetic: true }"},
      {"  firewall Unblock \"1.2.3.4\"",
       "GateSite { module: \"firewall\", verb: \"Unblock\", folded: \"unblock\", kind: 1, forms: &[0], judged: false, "
       "kinetic: false }"},
      {"  iam lock account user",
       "GateSite { module: \"iam\", verb: \"lock\", folded: \"lock\", kind: 3, forms: &[6, 6], judged: true, "
       "kinetic: true }"},
      {"  fs WRITE \"a\" \"b\"",
       "GateSite { module: \"fs\", verb: \"WRITE\", folded: \"write\", kind: 11, forms: &[0, 0], judged: false, "
       "kinetic: false }"},
  };
  for (const auto& [source, site] : rows) {
    const std::string out = translate_body(source);
    EXPECT_NE(out.find("  { static QORV_SITE: GateSite = " + std::string(site) + ";\n"), std::string::npos) << source << "\n" << out;
  }
  // The fs module's changes are judged as file changes.
  EXPECT_NE(translate_body("  fs delete \"a\"").find("if let QValue::String(p) = &qa[0] { gate_file(\"delete\", p, true); }"),
            std::string::npos);
}

// A builtin that changes files hands the gate each path it changes, worked
// out once; the call then uses the judged value.
TEST(EmitStmt, FileChangesPassTheGate) {
  const std::string out = translate_body("  set ok = fs_move(\"a\", \"b\")");
  EXPECT_NE(out.find("let qorv_path0: String = \"a\".to_string(); gate_file(\"move\", &q_text(&qorv_path0), true); "
                     "let qorv_path1: String = \"b\".to_string(); gate_file(\"move\", &q_text(&qorv_path1), true); "),
            std::string::npos)
      << out;
  EXPECT_NE(translate_body("  set ok = fs_copy(\"a\", \"b\")").find("gate_file(\"write\", &q_text(&qorv_path1), false)"),
            std::string::npos);
  EXPECT_EQ(translate_body("  set ok = fs_copy(\"a\", \"b\")").find("qorv_path0"), std::string::npos);
}

// The period of a firewall block: a named "for" argument (after the
// positional ones in the vector), converted to a duration whatever it is.
TEST(EmitStmt, FirewallBlockPeriod) {
  auto block = [](std::vector<ast::NamedArg> named) {
    std::vector<ast::Expr> args;
    args.push_back(ast::Expr::identifier("ip", {}));
    args.push_back(ast::Expr::string("1.2.3.4", {}));
    const std::string out = translate_statement(
        ast::Statement{ast::DomainAction{ast::domain::Firewall{}, "block", std::move(args), std::move(named), {}}, {}});
    const auto at = out.rfind("firewall_block(");
    return at == std::string::npos ? out : out.substr(at, out.find('\n', at) - at);
  };
  auto arg = [](const char* name, ast::Expr value) { return ast::NamedArg{name, std::move(value)}; };
  const auto hour = ast::Expr::duration({1, ast::DurationUnit::Hours}, {});
  const std::string head = "firewall_block(&gate_targets(&QORV_SITE, &qa), ";
  EXPECT_EQ(block({arg("for", hour)}), head + "Some(Duration::from_secs_f64(q_num(&qa[2]).max(0.0))));");
  EXPECT_EQ(block({arg("for", ast::Expr::identifier("d", {})), arg("for", hour)}),
            head + "Some(Duration::from_secs_f64(q_num(&qa[2]).max(0.0))));");
  EXPECT_EQ(block({arg("until", hour)}), head + "None);");
  EXPECT_EQ(block({}), head + "None);");
}

// Module and verb words go into string literals escaped, whatever a custom
// module's text holds.
TEST(EmitStmt, FallbackWordsAreEscaped) {
  const std::string out =
      translate_statement(ast::Statement{ast::DomainAction{ast::domain::Other{"we\"ird"}, "v\\b", {}, {}, {}}, {}});
  EXPECT_NE(out.find("verb: \"v\\\\b\""), std::string::npos) << out;
  EXPECT_NE(out.find("    domain_stub(\"we\\\"ird\", \"v\\\\b\", qa.iter().map(q_text).collect());\n"), std::string::npos) << out;
}

TEST(EmitStmt, BlocksNestAndCloseAtTheirOwnIndentation) {
  EXPECT_EQ(translate_body("  set hs = [1, 2]\n  each h in hs\n    when h == 1\n      break\n    end\n  end"),
            // The loop's name is the function's: it keeps the last item.
            "  let mut h: QValue = Default::default();\n"
            "  let mut hs: Vec<QValue> = vec![q(1.0), q(2.0)];\n"
            "  for qorv_item in q_list(&hs) {\n"
            "    h = qorv_item;\n"
            "    if op_eq(&h, 1.0) {\n"
            "      break;\n"
            "    }\n"
            "  }\n");
  EXPECT_EQ(translate_body("  set a = true\n  when a\n  otherwise\n  end"), "  let mut a: bool = true;\n  if a {\n  } else {\n  }\n");
  EXPECT_EQ(translate_body("  when \"x\"\n  end"), "  if q_truthy(\"x\") {\n  }\n");
  EXPECT_EQ(translate_body("  do\n  end"), "  { // do ... end\n    let qorv_do = gate_do();\n  }\n");
  EXPECT_EQ(translate_body("  set x = 0\n  while x < 3\n    change x = x + 1\n  end"),
            "  let mut x: f64 = 0.0;\n  while (x < 3.0) {\n    x = (x + 1.0);\n  }\n");
}

TEST(EmitStmt, TryAndCatchBodiesAreTranslated) {
  EXPECT_EQ(translate_body("  try\n    alert high \"a\"\n  catch e\n    alert low \"{e}\"\n  end"),
            // The failure's name outlives the catch, as in a run.
            "  let mut e: String = Default::default();\n"
            "  if let Some(qorv_failure) = attempt(|| { // try\n"
            "    alert(\"high\", \"a\");\n"
            "  }) { // catch\n"
            "    e = qorv_failure;\n"
            "    alert(\"low\", format!(\"{}\", &e));\n"
            "  }\n");
  // stop, break and return keep leaving the check or the loop, not a closure.
  EXPECT_EQ(translate_body("  try\n    stop\n  catch\n    alert low \"x\"\n  end"),
            "  { // try\n"
            "    run_stop();\n"
            "    return;\n"
            "  }\n"
            "  if false { // catch\n"
            "    let _ = String::new();\n"
            "    alert(\"low\", \"x\");\n"
            "  }\n");
}

// A loop that builds a map, a list or a text from the variable itself must
// stay linear: the variable changes in place (the values are held against
// `qorv run` in the corpus). Any other variable still read later is copied.
TEST(EmitStmt, SelfUpdatesChangeTheVariableInPlace) {
  const std::pair<const char*, const char*> cases[] = {
      {"  set m = map_new()\n  change m = map_put(m, \"k\", map_len(m))",
       "  { let qorv_key = q_text(\"k\"); let qorv_value = q(map_len(&m)); q_map_put_in(&mut m, qorv_key, qorv_value); }\n"},
      {"  set m = map_new()\n  change m = map_remove(m, \"k\")",
       "  { let qorv_key = q_text(\"k\"); q_map_remove_in(&mut m, qorv_key); }\n"},
      {"  set l = []\n  change l = append(l, len(l))", "  { let qorv_value = q(len(&l)); q_append_in(&mut l, qorv_value); }\n"},
      {"  set s = \"\"\n  change s = \"{s}-{len(s)}\"",
       "  { let qorv_tail = format!(\"-{}\", QORV_Num(len(&s))); s.push_str(&qorv_tail); }\n"},
      // A rest that does not read the text is written straight onto it.
      {"  set s = \"\"\n  set i = 1\n  change s = \"{s}{i},\"",
       "  { let _ = std::fmt::Write::write_fmt(&mut s, format_args!(\"{},\", QORV_Num(i))); }\n"},
      // Another variable: the copy stays the copy.
      {"  set m = map_new()\n  set n = map_put(m, \"k\", 1)\n  alert low \"{m}\"", "  let mut n: QValue = q_map_put(&m, \"k\", 1.0);\n"},
      // A text before the old one: a new text, the old one moved into it.
      {"  set s = \"\"\n  change s = \"x{s}\"", "  s = format!(\"x{}\", std::mem::take(&mut s));\n"},
  };
  for (const auto& [body, want] : cases) {
    const std::string got = translate_body(body);
    EXPECT_NE(got.find(want), std::string::npos) << body << "\n" << got;
  }
}

// A list, map or text read for the last time is moved, not copied: only
// where no path reads the variable again before its next value.
TEST(EmitStmt, LastReadMovesTheValue) {
  const std::string kMove = "std::mem::take(&mut m)";
  const std::pair<const char*, bool> cases[] = {
      // Nothing reads m after: the end of the check.
      {"  set m = map_new()\n  set n = map_put(m, \"k\", 1)", true},
      {"  set m = [1]\n  set n = m", true},
      // Read again later, or twice in the statement.
      {"  set m = [1]\n  set n = m\n  print(m)", false},
      {"  set m = [1]\n  set n = append(m, m)", false},
      // A new value first, then reads: the old one is dead.
      {"  set m = [1]\n  set n = m\n  set m = [2]\n  print(m)", true},
      // A new value built from the old one reads it.
      {"  set m = [1]\n  set n = m\n  set m = append(m, 2)", false},
      // A loop's next turn reads it before its new value ...
      {"  set m = [1]\n  set i = 0\n  while i < 3\n    set n = m\n    change i = i + 1\n  end", false},
      // ... or gives it one first; and after the loop nothing reads it.
      {"  set i = 0\n  while i < 3\n    set m = [i]\n    set n = m\n    change i = i + 1\n  end", true},
      // After the loop it is read.
      {"  set m = []\n  set i = 0\n  while i < 3\n    set m = [i]\n    set n = m\n    change i = i + 1\n  end\n  print(m)",
       false},
      // The loop's condition reads it before the next turn.
      {"  set m = [1]\n  while len(m) < 3\n    set m = [1, 2, 3]\n    set n = m\n  end", false},
      // A break may leave before the new value.
      {"  set i = 0\n  while i < 3\n    set m = [i]\n    set n = m\n    when i > 1\n      break\n    end\n    set m = [0]\n    "
       "change i = i + 1\n  end\n  print(m)",
       false},
      // Inside a when, the rest of the check decides.
      {"  set m = [1]\n  when true\n    set n = m\n  end\n  print(m)", false},
      {"  set m = [1]\n  when true\n    set n = m\n  end\n  set m = [2]", true},
      // An action or alert after it counts as a read.
      {"  set m = [1]\n  set n = m\n  alert low \"x\"", false},
      // A failure in a try goes on to the catch, which may read it.
      {"  set m = [1]\n  try\n    set n = m\n  catch\n    print(m)\n  end", false},
      // What `keep` holds is the program's.
      {"  keep m = [1]\n  set n = m", false},
      // A template's text gets the variable itself.
      {"  set m = [1]\n  set n = copy_value(m)", false},
      // The variable given the new value is read before it is replaced ...
      {"  set m = [2, 1]\n  change m = sort(m)\n  print(m)", true},
      // ... unless a failure may leave it to a catch.
      {"  set m = [2, 1]\n  try\n    change m = sort(m)\n  catch\n    print(m)\n  end", false},
  };
  for (const auto& [body, moved] : cases) {
    const std::string got = translate_body(body);
    EXPECT_EQ(got.find(kMove) != std::string::npos, moved) << body << "\n" << got;
  }
}

// A define's return ends it: what the value reads last moves.
TEST(EmitStmt, ReturnMovesWhatItReadsLast) {
  auto program = parser::parse_source(
      "define grow(m: any, k: text, l: list): any\n  return map_put(m, k, append(l, k))\nend\n\ncheck c\n  print(grow({}, \"a\", []))\nend\n");
  ASSERT_TRUE(program.has_value());
  const std::string text = generate(*program).text;
  EXPECT_NE(text.find("return q_map_put(std::mem::take(&mut m), &k, append(std::mem::take(&mut l), &k));"), std::string::npos)
      << text.substr(text.find("pub fn grow"), 400);
}

// A map's entry read, changed and put back, with nothing else reading the
// map in between, is lent out of the map instead of copied.
TEST(EmitStmt, EntryPutBackIsLentNotCopied) {
  const std::string kLend = "q_map_lend(&mut m, ";
  const std::string head = "  set m = map_new()\n  set k = \"a\"\n  set x = map_get(m, k)\n";
  const std::pair<std::string, bool> cases[] = {
      {head + "  set x = map_put(x, \"n\", 1)\n  change m = map_put(m, k, x)", true},
      {head + "  when x == null\n    change x = map_new()\n  end\n  change m = map_put(m, k, x)", true},
      // The map is read before the entry is back.
      {head + "  print(len(map_keys(m)))\n  change m = map_put(m, k, x)", false},
      // The key changes, another key or another value goes back, or none does.
      {head + "  change k = \"b\"\n  change m = map_put(m, k, x)", false},
      {head + "  each k in [\"b\"]\n    print(k)\n  end\n  change m = map_put(m, k, x)", false},
      {head + "  return map_put(m, k, x)", true},
      {head + "  change m = map_put(m, \"b\", x)", false},
      // Whatever replaces the entry, so long as it does not read the map.
      {head + "  change m = map_put(m, k, map_put(x, \"n\", 1))", true},
      {head + "  change m = map_put(m, k, 1)", true},
      {head + "  change m = map_put(m, k, map_len(m))", false},
      {head, false},
      // A way out before the entry is back.
      {"  set m = map_new()\n  set k = \"a\"\n  set i = 0\n  while i < 2\n    set x = map_get(m, k)\n    when i > 0\n      break\n"
       "    end\n    change m = map_put(m, k, x)\n    change i = i + 1\n  end",
       false},
      // A failure inside a try leaves the entry out for the catch.
      {"  set m = map_new()\n  set k = \"a\"\n  try\n    set x = map_get(m, k)\n    change m = map_put(m, k, x)\n  catch\n"
       "    print(m)\n  end",
       false},
  };
  for (const auto& [body, lent] : cases) {
    const std::string got = translate_body(body);
    EXPECT_EQ(got.find(kLend) != std::string::npos, lent) << body << "\n" << got;
  }
}

// `each` walks a list its body leaves alone without copying it first, and
// takes it when nothing reads it after the loop.
TEST(EmitStmt, EachOverAListLeftAloneCopiesNothing) {
  const std::pair<const char*, const char*> cases[] = {
      {"  set xs = [1, 2]\n  each x in xs\n    print(x)\n  end", "in std::mem::take(&mut xs) {"},
      {"  set xs = [1, 2]\n  each x in xs\n    print(x)\n  end\n  print(xs)", "in xs.iter().cloned() {"},
      // The body changes the list: the loop walks the list as it was.
      {"  set xs = [1, 2]\n  each x in xs\n    change xs = append(xs, x)\n  end", "in q_list(&xs) {"},
  };
  for (const auto& [body, want] : cases) {
    const std::string got = translate_body(body);
    EXPECT_NE(got.find(want), std::string::npos) << body << "\n" << got;
  }
}

}  // namespace
}  // namespace qorv::rustgen
