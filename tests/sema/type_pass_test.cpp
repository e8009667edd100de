// The type pass: source -> exact errors in order.
#include "sema/pass1_types.h"
#include "sema_test_util.h"

namespace qorv::sema::testing {
namespace {

// Wraps a body in one check block, adding the closing `end`, so the body balances only the blocks
// it opens itself. Rows about parameters, returns or bindings across checks write out their whole
// source instead.
std::string type_in_check(std::string body) { return "check c\n" + body + "\nend\n"; }

// The form used where one type was wanted and another found, as with an annotation or the right
// side of a comparison. Arithmetic uses a longer form that names both operands, such as `found
// Text and Number`, so those rows spell out their text.
const std::string kMismatchTextForNumber = "type mismatch: expected Number, found Text";

// Each row goes through the whole analyzer and not the type checker alone, so findings from other
// passes would show up too. The warnings list is empty in every row; a new row that sends event
// data to a kinetic action would have to list its warning.
std::vector<Row> type_rows() {
  // After a mismatch, inference goes on with the type that the annotation or operator promises, so
  // one slip is not reported again further out. In AnnotationAgainstLiteral, `x` is bound as
  // Number despite its Text value, so `set y: Text = x` finds Number. In
  // InnerErrorsFirstLeftBeforeRight, `"a" - 1` and `true * 2` each report and then count as
  // Number, their sum is silent, and last `> "z"` reports Text against Number. Any passes every
  // check, and an unknown name infers as Any.
  return {
      {"EmptyProgram", "", {}, {}},
      {"AnnotationAgainstLiteral",
       type_in_check("set x: Number = \"a\"\nset y: Text = x"),
       {kMismatchTextForNumber, "type mismatch: expected Text, found Number"},
       {}},
      {"ListKindsIgnoreElement", type_in_check("set xs: list[Text] = [1, 2]"), {}, {}},
      {"RecordKindsIgnoreName", "define f(a: Host)\nset b: Server = a\nend\n", {}, {}},
      {"AnyAnnotationOrValuePasses",
       type_in_check("set a: any = \"x\"\nset b: Number = a\nset c: Text = nosuch"),
       {},
       {}},
      {"ComparisonOfNumberAndText", type_in_check("set c = 1 > \"a\""), {kMismatchTextForNumber}, {}},
      {"EqualityNeverMismatches", type_in_check("set c = 1 == \"a\"\nset d = true != 3"), {}, {}},
      {"ComparisonResultIsBoolean",
       type_in_check("set n: Number = 1 <= 2"),
       {"type mismatch: expected Number, found Boolean"},
       {}},
      {"AndOfNumberAndBoolean",
       type_in_check("set c = 1 and true"),
       {"type mismatch: expected Boolean, found Number and Boolean"},
       {}},
      {"OrOfBooleanAndAny", type_in_check("set c = true or ghost"), {}, {}},
      {"AddingTexts",
       type_in_check("set c = \"a\" + \"b\""),
       {"type mismatch: expected Number, found Text and Text"},
       {}},
      {"NameOperandsTypedByTheirBinding",
       in_check("set t = \"a\"\nset n = 2\nset c = t - n\nset d: Text = n * n\nset e: Number = lower(t, n)"),
       {"type mismatch: expected Number, found Text and Number", "type mismatch: expected Text, found Number"},
       {}},
      {"RiskScoreIsNumeric", "define f(r: RiskScore)\nset s: Number = r * 2 - 1\nend\n", {}, {}},
      {"InnerErrorsFirstLeftBeforeRight",
       type_in_check("set c = (\"a\" - 1) + (true * 2) > \"z\""),
       {"type mismatch: expected Number, found Text and Number",
        "type mismatch: expected Number, found Boolean and Number", kMismatchTextForNumber},
       {}},
      {"UnaryResults",
       type_in_check("set n: Text = -1\nset b: Number = not true"),
       {"type mismatch: expected Text, found Number",
        "type mismatch: expected Number, found Boolean"},
       {}},
      {"CallArgumentsInferredResultAny",
       type_in_check("set a: Number = lower(\"a\" + 1, true)"),
       {"type mismatch: expected Number, found Text and Number"},
       {}},
      {"ObjectListDurationTypes",
       type_in_check("set o: Number = {a: 1}\nset l: Number = [1]\nset d: Number = 5 minutes"),
       {"type mismatch: expected Number, found Object",
        "type mismatch: expected Number, found List[Any]",
        "type mismatch: expected Number, found Duration"},
       {}},
      {"OperatorsDeepInRecordsReported",
       type_in_check("set rows = [{a: [1, {b: \"x\" - 1}]}, {c: -(true * 2)}]"),
       {"type mismatch: expected Number, found Text and Number",
        "type mismatch: expected Number, found Boolean and Number"},
       {}},
      {"RecordsWithoutOperatorsTypedByTheirKind",
       type_in_check("set n: Number = [{a: [1, {b: -x}], c: lower(upper(\"t {y}\"), not z)}]\n"
                     "set m: Number = {k: [[1], {j: \"{w}\"}]}"),
       {"type mismatch: expected Number, found List[Any]", "type mismatch: expected Number, found Object"},
       {}},
      {"InterpolationPartsInferredResultText",
       type_in_check("set t = true\nset s: Number = \"v {t + 1}\""),
       {"type mismatch: expected Number, found Boolean and Number", kMismatchTextForNumber},
       {}},
      {"NestedTypeNames",
       type_in_check("set x: list[option[Text]] = 5\nset r: result[Text, Number] = 1\n"
                "set h: Host = 1"),
       {"type mismatch: expected List[Option[Text]], found Number",
        "type mismatch: expected Result[Text,Number], found Number",
        "type mismatch: expected Record(Host), found Number"},
       {}},
      {"KeepThenChange",
       type_in_check("keep k = 1\nchange k = 2"),
       {"cannot assign to immutable binding 'k'"},
       {}},
      {"SetThenChange", type_in_check("set k = 1\nchange k = 2"), {}, {}},
      {"KeepInsideWhenGoneAfterEnd",
       type_in_check("when true\nkeep k = 1\nchange k = 2\nend\nchange k = 3"),
       {"cannot assign to immutable binding 'k'"},
       {}},
      {"SetInSameScopeReplacesConstant", type_in_check("keep k = 1\nset k = 2\nchange k = 3"), {}, {}},
      {"ChangeOfConstantStillInfersValue",
       type_in_check("keep k = 1\nchange k = \"a\" * 2"),
       {"cannot assign to immutable binding 'k'",
        "type mismatch: expected Number, found Text and Number"},
       {}},
      {"UndefinedNamesNeverReported", type_in_check("set a = nosuch + 1\nchange ghost = 2"), {}, {}},
      {"EachItemIsAny",
       type_in_check("set items = [1]\neach item in items\nset n: Number = item\n"
                "set c = item > \"x\"\nend"),
       {},
       {}},
      {"ShadowingRestoresOuterBinding",
       type_in_check("set v: Text = \"a\"\nwhen true\nset v = 1\nset w: Text = v\nend\n"
                "set z: Number = v"),
       {"type mismatch: expected Text, found Number", kMismatchTextForNumber},
       {}},
      {"ConditionsAndCollectionsInferred",
       type_in_check("when \"a\" * 1\nend\nwhile \"b\" * 1\nend\neach i in \"c\" * 1\nend"),
       {"type mismatch: expected Number, found Text and Number",
        "type mismatch: expected Number, found Text and Number",
        "type mismatch: expected Number, found Text and Number"},
       {}},
      {"OtherwiseBodyHasItsOwnScope",
       type_in_check("when true\nkeep k = 1\notherwise\nchange k = 2\nend"),
       {},
       {}},
      {"CatchBindingIsText",
       type_in_check("try\nset a = 1\ncatch err\nset n: Number = err\nend\nset m: Number = err"),
       {kMismatchTextForNumber},
       {}},
      {"DoBodyScoped", type_in_check("do\nkeep k = 1\nend\nchange k = 2"), {}, {}},
      {"ReturnAndExpressionStatements",
       "define f()\nlower(\"a\" * 2)\nreturn true + 1\nend\n",
       {"type mismatch: expected Number, found Text and Number",
        "type mismatch: expected Number, found Boolean and Number"},
       {}},
      {"ParamsDoNotLeakIntoChecks",
       "define f(p: Text)\nend\ncheck c\nset n: Number = p\nend\n",
       {},
       {}},
      {"BindingsDoNotCrossChecks",
       "check a\nkeep k = 1\nend\ncheck b\nchange k = 2\nend\n",
       {},
       {}},
  };
}

// Registered under the prefix `Table/`, so the hand-built TypePass tests below form a suite of
// their own. A row runs as, for instance, `Table/TypePass.Messages/AddingTexts`.
class TypePass : public ::testing::TestWithParam<Row> {};
TEST_P(TypePass, Messages) { expect_row(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Table, TypePass, ::testing::ValuesIn(type_rows()), row_name);

// The alert statement comes from a later parser stage; built by hand.
TEST(TypePass, AlertMessageIsInferred) {
  // `"a" - 1` is the smallest expression with an error of its own, so the message can appear only
  // if the pass looks inside the alert.
  auto bad = ast::Expr::binary(ast::BinOp::Sub, ast::Expr::string("a", {}),
                               ast::Expr::number(1, {}), {});
  auto program = check_program({stmt(ast::AlertAction{ast::Severity::High, bad, {}})});
  // The alert stands outside any `do` block, and the exact comparison shows that this adds no
  // second error.
  EXPECT_EQ(error_texts(SemanticAnalyzer{}.analyze(program)),
            std::vector<std::string>{"type mismatch: expected Number, found Text and Number"});
}

TEST(TypePass, FormatTyNamesEveryVariant) {
  using ast::QorvType;
  namespace ty = ast::ty;
  // Parameters are formatted by the same rules, so nested types read from the outside in, as in
  // `Option[List[Any]]`. Records put their name in round brackets, and Result separates its two
  // parts with a comma and no space. A new variant needs a row here, since nothing ties this list
  // to the type's definition.
  const std::vector<std::pair<QorvType, std::string>> cases = {
      {ty::Text{}, "Text"},
      {ty::Number{}, "Number"},
      {ty::Boolean{}, "Boolean"},
      {ty::Duration{}, "Duration"},
      {ty::IP{}, "IP"},
      {ty::CIDR{}, "CIDR"},
      {ty::Hash{}, "Hash"},
      {ty::UserId{}, "UserId"},
      {ty::IOCSet{}, "IOCSet"},
      {ty::Incident{}, "Incident"},
      {ty::Timeline{}, "Timeline"},
      {ty::EvidencePack{}, "EvidencePack"},
      {ty::RiskScore{}, "RiskScore"},
      {ty::ControlId{}, "ControlId"},
      {QorvType::list(ty::IP{}), "List[IP]"},
      {ty::Object{}, "Object"},
      {QorvType::record("Host"), "Record(Host)"},
      {QorvType::tainted(ty::Text{}), "Tainted[Text]"},
      {QorvType::option(QorvType::list(ty::Any{})), "Option[List[Any]]"},
      {QorvType::result(ty::Number{}, QorvType::record("E")), "Result[Number,Record(E)]"},
      {ty::Void{}, "Void"},
      {ty::Any{}, "Any"},
  };
  for (const auto& [t, name] : cases) EXPECT_EQ(format_ty(t), name);
}

// A left-leaning operator chain is as deep as it is long; inference must not
// recurse once per operator.
TEST(TypePass, LongOperatorChain) {
  // Text at the very bottom makes the innermost `"a" + 1` the only addition with a wrong operand.
  ast::Expr e = ast::Expr::string("a", {});
  for (int i = 0; i < 20000; ++i)
    e = ast::Expr::binary(ast::BinOp::Add, std::move(e), ast::Expr::number(1, {}), {});
  TypeChecker checker;
  // The checker is used directly here, without the analyzer, so the test opens the scope itself.
  checker.env.push_scope();
  // The mismatch below does not spoil the result: each addition infers as Number. The next one up
  // therefore sees Number and Number, and 20000 operators give one error instead of one each.
  EXPECT_TRUE(std::holds_alternative<ast::ty::Number>(checker.infer_type(e)));
  ASSERT_EQ(checker.errors.size(), 1u);  // only the innermost "a" + 1
  EXPECT_EQ(checker.errors[0].message(), "type mismatch: expected Number, found Text and Number");
  // Take the chain apart from the top so its destruction stays shallow.
  while (auto* b = std::get_if<ast::BinaryOp>(&e.kind)) {
    // The operand must leave the node before `e` is overwritten, because that assignment destroys
    // the node that owns it.
    ast::Expr lhs = std::move(*b->lhs);
    e = std::move(lhs);
  }
}

TEST(TypeEnv, InnermostBindingWinsAndScopesUnwind) {
  // Look-ups are compared by address below: a binding points at the type it was given instead of
  // copying it. The types are therefore declared before the environment, so that they outlive it.
  const ast::QorvType text{ast::ty::Text{}}, number{ast::ty::Number{}};
  TypeEnv env;
  // With no scope open there is nowhere to put a binding, so it is ignored, and opening a scope
  // afterwards does not bring it back.
  env.define("dropped", text, false);  // no scope yet
  EXPECT_FALSE(env.lookup("dropped"));
  env.push_scope();
  env.define("x", text, true);
  env.push_scope();
  env.define("x", number, false);
  // A second define in the same scope must not pile up a binding that outlasts the scope; the
  // single pop below has to bring back the outer Text binding and its constant flag.
  env.define("x", number, false);  // replaces in the same scope
  EXPECT_EQ(env.lookup("x")->type, &number);
  EXPECT_FALSE(env.lookup("x")->constant);
  env.pop_scope();
  EXPECT_EQ(env.lookup("x")->type, &text);
  EXPECT_TRUE(env.lookup("x")->constant);
  env.pop_scope();
  // The last scope has closed, so the name is unknown again and the look-up gives a null pointer,
  // not an old binding.
  EXPECT_FALSE(env.lookup("x"));
  env.pop_scope();  // popping an empty stack is harmless
  // The extra pop must leave the depth at zero; an unsigned count that wrapped round would show
  // here as a huge number.
  EXPECT_EQ(env.depth(), 0u);
}

// Many scopes, each binding a name of its own: a closed scope's names are
// gone, and a binding still open outlives any number of them.
TEST(TypeEnv, ManyScopesForgetTheirNamesButNotAnOpenBinding) {
  const ast::QorvType text{ast::ty::Text{}}, number{ast::ty::Number{}};
  TypeEnv env;
  // This base scope stays open for the whole test, so each inner scope is pushed and popped on top
  // of it.
  env.push_scope();
  for (int round = 0; round < 2; ++round) {
    // The first round runs with nothing bound outside the inner scopes. The second repeats the
    // same 10,000 names above one live binding, so clearing out closed names must also spare a
    // binding that is still open.
    if (round == 1) env.define("outer", number, true);
    for (int i = 0; i < 10'000; ++i) {
      // Appended, not "n" + ...: g++ 12 at -O3 warns falsely on that form.
      std::string name = "n";
      name += std::to_string(i);
      env.push_scope();
      env.define(name, text, false);
      // ASSERT stops at the first bad name, both to avoid up to 20,000 repeated failures and
      // because a null look-up in a later step would be dereferenced.
      ASSERT_EQ(env.lookup(name)->type, &text) << name;
      env.pop_scope();
      ASSERT_FALSE(env.lookup(name)) << name;
    }
  }
  ASSERT_TRUE(env.lookup("outer"));
  EXPECT_EQ(env.lookup("outer")->type, &number);
  EXPECT_TRUE(env.lookup("outer")->constant);
}

// Scopes of many names, short and long, shadowing each other across the
// point where older bindings are filed by name: every look-up finds the
// innermost binding, before and after the inner scopes close.
TEST(TypeEnv, ManyNamesInOneScopeShadowAndUnwind) {
  const ast::QorvType text{ast::ty::Text{}}, number{ast::ty::Number{}}, boolean{ast::ty::Boolean{}};
  std::vector<std::string> names;
  // Even positions give short names such as `n0` and `n2`, odd ones long names such as
  // `a_long_name_1`, so both lengths are mixed through every scope.
  for (int i = 0; i < 60; ++i) names.push_back((i % 2 ? "a_long_name_" : "n") + std::to_string(i));
  TypeEnv env;
  env.push_scope();
  for (const auto& n : names) env.define(n, text, false);
  env.define(names[3], boolean, true);  // over the first, in the same scope
  env.push_scope();
  // Rebinds every third name, 20 of the 60. Position 3 is among them, so its constant Boolean in
  // the outer scope is hidden by Number until this scope closes.
  for (std::size_t i = 0; i < names.size(); i += 3) env.define(names[i], number, false);
  env.push_scope();
  // Position 59 is not a multiple of three, so this binding lies directly over the Text one in the
  // outermost scope, with nothing in the scope between.
  env.define(names[59], boolean, false);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const Binding* b = env.lookup(names[i]);
    ASSERT_TRUE(b) << names[i];
    // Tests the innermost scope first, as the look-up does. Position 59 gives Boolean, position 3
    // gives Number, since its Boolean is covered at this point, and position 4 still gives the
    // original Text.
    const ast::QorvType* want = i == 59 ? &boolean : i % 3 == 0 ? &number : &text;
    EXPECT_EQ(b->type, want) << names[i];
  }
  env.pop_scope();
  env.pop_scope();
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_TRUE(env.lookup(names[i])) << names[i];
    // With both inner scopes closed, the replacement made in the outer scope shows again: position
    // 3 is Boolean and the other 59 names are Text.
    EXPECT_EQ(env.lookup(names[i])->type, i == 3 ? &boolean : &text) << names[i];
  }
  EXPECT_TRUE(env.lookup(names[3])->constant);
  // Neither name was ever bound, though both look like their neighbours: the short and long names
  // stop at `n58` and `a_long_name_59`.
  EXPECT_FALSE(env.lookup("n60"));
  EXPECT_FALSE(env.lookup("a_long_name_61"));
  env.pop_scope();
  for (const auto& n : names) EXPECT_FALSE(env.lookup(n)) << n;
  // Filled and emptied again: nothing of the first round is left behind.
  env.push_scope();
  for (std::size_t i = 0; i < names.size(); i += 2) env.define(names[i], number, false);
  // Only even positions are bound this time. An odd name that is still found would be a leftover
  // from the first filling.
  for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(env.lookup(names[i]) != nullptr, i % 2 == 0) << names[i];
  env.pop_scope();
}

}  // namespace
}  // namespace qorv::sema::testing
