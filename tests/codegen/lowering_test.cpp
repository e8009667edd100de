// Case tables for the lowering of expressions, calls and statements, built
// from hand-made trees so that every form is reached whatever the parser
// accepts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codegen/codegen.h"
#include "ir/listing.h"
#include "parser/parser.h"
#include "stack_check.h"

namespace qorv::codegen {
namespace {

// "n0", "n1", ...: appended, since g++ 12 -O3 misreads "n" + std::to_string(i)
// as an overlapping copy (-Wrestrict).
std::string numbered(std::string_view prefix, std::size_t i) {
  std::string name(prefix);
  name += std::to_string(i);
  return name;
}

using ast::Expr;
using ast::Statement;

// Script numbers are doubles, which is why `num(5)` shows up below as Push Float(5.0). These
// builders leave the source spans empty, as the trees come from no text; tests that need a line in
// an error set their own.
Expr num(double v) { return Expr::number(v, {}); }
Expr str(std::string s) { return Expr::string(std::move(s), {}); }
Expr id(std::string s) { return Expr::identifier(std::move(s), {}); }
Expr call(std::string name, std::vector<Expr> args = {}) {
  return Expr::call(std::move(name), std::move(args), {});
}
Statement st(ast::StatementKind k) { return Statement{std::move(k), {}}; }
Statement set(std::string name, Expr v) {
  return st(ast::SetVar{std::move(name), std::nullopt, std::move(v), {}});
}
Statement keep(std::string name, Expr v) {
  return st(ast::KeepConst{std::move(name), std::nullopt, std::move(v), {}});
}
Statement expr_stmt(Expr e) { return st(ast::ExprStmt{std::move(e)}); }
Statement domain(ast::DomainModule m, std::string verb, std::vector<Expr> pos,
                 std::vector<ast::NamedArg> named = {}) {
  return st(ast::DomainAction{std::move(m), std::move(verb), std::move(pos), std::move(named), {}});
}
ast::TopLevelItem check(std::string name, std::vector<Statement> body) {
  return ast::CheckBlock{std::move(name), std::nullopt, std::move(body), {}};
}
ast::Program program(std::vector<ast::TopLevelItem> items) { return ast::Program{std::move(items), {}}; }

// The module of a program within the limits.
ir::IRModule compiled(const ast::Program& p) {
  // A refused program is recorded as a failure and an empty module returned. A caller that reads
  // `functions.at(0)` then gets an exception, which also fails the test, and not a read past the
  // end.
  auto m = compile(p);
  if (!m) {
    ADD_FAILURE() << m.error().message();
    return {};
  }
  return std::move(*m);
}

// The instructions of one function, one per line.
std::string code(const ir::IRModule& m, const ir::IRFunction& fn) {
  std::string out;
  // Globals and verbs are named in the module and locals in the function, so the text after `;`
  // needs both.
  for (const auto& in : fn.code) out += ir::instr_text(m, fn, in) + "\n";
  return out;
}

// Code of a single check made of `body`.
std::string body_code(std::vector<Statement> body) {
  const auto m = compiled(program({check("t", std::move(body))}));
  return code(m, m.functions.at(0));
}
// Code of the expression as a statement, without the statement's Pop and
// the function's Return.
std::string expr_code(Expr e) {
  auto s = body_code({expr_stmt(std::move(e))});
  // An expression statement pops its value, which keeps the stack level between statements. When
  // this ending is missing the expectation fails first; should `s` be shorter than the tail, the
  // unsigned subtraction wraps to a huge count and substr then returns the whole text.
  const std::string tail = "Pop\nReturn\n";
  EXPECT_TRUE(s.ends_with(tail)) << s;
  return s.substr(0, s.size() - tail.size());
}

TEST(ExpressionLowering, Literals) {
  EXPECT_EQ(expr_code(str("a")), "Push Str(\"a\")\n");
  EXPECT_EQ(expr_code(num(5)), "Push Float(5.0)\n");
  EXPECT_EQ(expr_code(Expr::boolean(true, {})), "Push Bool(true)\n");
  // Durations turn into whole seconds: 5 minutes is 5 * 60 = 300 and 3 days is 3 * 86400 = 259200.
  // The product is taken modulo 2^64 and read as signed, so (2^64 - 1) * 60 leaves 2^64 - 60,
  // which is -60.
  const std::pair<ast::DurationLit, const char*> durations[] = {
      {{90, ast::DurationUnit::Seconds}, "Push Int(90)\n"},
      {{5, ast::DurationUnit::Minutes}, "Push Int(300)\n"},
      {{2, ast::DurationUnit::Hours}, "Push Int(7200)\n"},
      {{3, ast::DurationUnit::Days}, "Push Int(259200)\n"},
      // 2^63 seconds wraps to the most negative integer.
      {{9223372036854775808ull, ast::DurationUnit::Seconds}, "Push Int(-9223372036854775808)\n"},
      {{18446744073709551615ull, ast::DurationUnit::Minutes}, "Push Int(-60)\n"},
  };
  for (const auto& [d, want] : durations) EXPECT_EQ(expr_code(Expr::duration(d, {})), want);
}

TEST(ExpressionLowering, BinaryOperatorsInOrder) {
  const std::pair<ast::BinOp, const char*> ops[] = {
      {ast::BinOp::Add, "Add"}, {ast::BinOp::Sub, "Sub"},   {ast::BinOp::Mul, "Mul"},
      {ast::BinOp::Div, "Div"}, {ast::BinOp::Gt, "Gt"},     {ast::BinOp::Lt, "Lt"},
      {ast::BinOp::GtEq, "GtEq"}, {ast::BinOp::LtEq, "LtEq"}, {ast::BinOp::Eq, "Eq"},
      {ast::BinOp::NotEq, "NotEq"}, {ast::BinOp::And, "And"}, {ast::BinOp::Or, "Or"},
  };
  // The left operand is pushed before the right. `And` and `Or` follow the same pattern as the
  // arithmetic: both sides are evaluated and no jump skips the right one.
  for (const auto& [op, name] : ops)
    EXPECT_EQ(expr_code(Expr::binary(op, num(1), str("b"), {})),
              std::string("Push Float(1.0)\nPush Str(\"b\")\n") + name + "\n");
  EXPECT_EQ(expr_code(Expr::unary(ast::UnOp::Not, num(1), {})), "Push Float(1.0)\nNot\n");
  EXPECT_EQ(expr_code(Expr::unary(ast::UnOp::Neg, num(1), {})), "Push Float(1.0)\nNeg\n");
}

TEST(ExpressionLowering, CollectionsAndInterpolation) {
  EXPECT_EQ(expr_code(Expr{ast::ListLiteral{{num(1), str("x")}}, {}}),
            "Push Float(1.0)\nPush Str(\"x\")\nMakeList 2\n");
  EXPECT_EQ(expr_code(Expr{ast::ListLiteral{}, {}}), "MakeList 0\n");
  // The operand counts pairs, not values: four pushes make MakeObject 2. A repeated key is passed
  // on twice, so the lowering does not settle which value wins.
  EXPECT_EQ(expr_code(Expr{ast::ObjectLiteral{{{"a", num(1)}, {"a", num(2)}}}, {}}),
            "Push Str(\"a\")\nPush Float(1.0)\nPush Str(\"a\")\nPush Float(2.0)\nMakeObject 2\n");
  // An interpolated text is lowered as a list and a call: its three parts are pushed in order,
  // collected by MakeList 3 and handed with a separator to builtin 7, `join`, hence the argument
  // count of 2. An interpolated part can be any expression, here the number 7.
  std::vector<ast::StringPart> parts;
  parts.emplace_back(ast::part::Literal{"ip "});
  parts.emplace_back(ast::part::Interpolated{num(7)});
  parts.emplace_back(ast::part::Literal{"!"});
  EXPECT_EQ(expr_code(Expr{ast::StringInterpolation{std::move(parts)}, {}}),
            "Push Str(\"ip \")\nPush Float(7.0)\nPush Str(\"!\")\nMakeList 3\nPush Str(\"\")\n"
            "BuiltinCall 7 2  ; join\n");
}

TEST(ExpressionLowering, NamesLocalsGlobalsAndArgs) {
  // Unknown names read null; `args` interns the global the driver fills.
  EXPECT_EQ(expr_code(id("nowhere")), "Push Null\n");
  // Read as a bare name, `args` takes a global even though nothing keeps it. As the head of a path
  // it does not, and gives null here. Further parts of a path add a Push of the name and a
  // GetField apiece, so `event.source.ip` has two such pairs.
  EXPECT_EQ(expr_code(id("args")), "LoadGlobal 0  ; args\n");
  EXPECT_EQ(expr_code(Expr{ast::DottedAccess{{"args", "x"}}, {}}),
            "Push Null\nPush Str(\"x\")\nGetField\n");
  EXPECT_EQ(expr_code(Expr{ast::DottedAccess{{"event", "source", "ip"}}, {}}),
            "Push Null\nPush Str(\"source\")\nGetField\nPush Str(\"ip\")\nGetField\n");
  // A set whose value reads the same name reads the new, still null slot.
  EXPECT_EQ(body_code({set("x", id("x"))}), "LoadLocal 0  ; x\nStoreLocal 0  ; x\nReturn\n");
  // change of an unknown name assigns nothing and leaves nothing behind.
  EXPECT_EQ(body_code({st(ast::ChangeVar{"y", num(1), {}})}), "Push Float(1.0)\nPop\nReturn\n");
}

TEST(ExpressionLowering, GlobalsAreKnownFromTheirFirstKeep) {
  // Code is lowered in source order, and a name becomes a global at its first `keep`. In `a` the
  // read before it is Push Null and the read after it LoadGlobal 0; `b` comes later and finds the
  // name from the start. Moving a check ahead of the one that keeps a name therefore changes its
  // code.
  const auto m = compiled(program({
      check("a", {expr_stmt(id("limit")), keep("limit", num(5)), expr_stmt(id("limit"))}),
      check("b", {expr_stmt(id("limit")), st(ast::ChangeVar{"limit", num(6), {}})}),
  }));
  EXPECT_EQ(m.globals, std::vector<std::string>{"limit"});
  EXPECT_EQ(code(m, m.functions[0]),
            "Push Null\nPop\nPush Float(5.0)\nStoreGlobal 0  ; limit\nLoadGlobal 0  ; limit\n"
            "Pop\nReturn\n");
  // Changing a known global ends in StoreGlobal, which takes the value off the stack. No Pop
  // follows, unlike the change of an unknown name.
  EXPECT_EQ(code(m, m.functions[1]),
            "LoadGlobal 0  ; limit\nPop\nPush Float(6.0)\nStoreGlobal 0  ; limit\nReturn\n");
}

TEST(CallLowering, ArgumentsAsWritten) {
  struct Case {
    Expr e;
    const char* want;
  };
  // Argument counts are not held against what a builtin expects: `len` with none and `replace`
  // with four compile as written. `timestamp` is another name for builtin 25, listed as `now`.
  // Case matters, so `Len` is not `len` and becomes a call by verb.
  Case cases[] = {
      {call("len"), "BuiltinCall 0 0  ; len\n"},
      {call("print"), "BuiltinCall 37 0  ; print\n"},
      {call("join", {id("xs")}), "Push Null\nBuiltinCall 7 1  ; join\n"},
      {call("replace", {str("a"), str("b"), str("c"), str("d")}),
       "Push Str(\"a\")\nPush Str(\"b\")\nPush Str(\"c\")\nPush Str(\"d\")\n"
       "BuiltinCall 5 4  ; replace\n"},
      {call("timestamp"), "BuiltinCall 25 0  ; now\n"},
      {call("base64_decode", {str("Zm9v")}), "Push Str(\"Zm9v\")\nBuiltinCall 305 1  ; base64_decode\n"},
      {call("base64_encode", {str("foo")}), "Push Str(\"foo\")\nBuiltinCall 36 1  ; base64_encode\n"},
      // Neither builtin nor defined: the arguments are dropped, the call is null.
      {call("push", {num(1), num(2)}), "Push Float(1.0)\nPop\nPush Float(2.0)\nPop\nCall 0  ; push\n"},
      {call("Len"), "Call 0  ; Len\n"},
  };
  for (auto& c : cases) EXPECT_EQ(expr_code(std::move(c.e)), c.want);
}

TEST(CallLowering, AtMost255ArgumentsAreCounted) {
  // An instruction can carry a count of at most 255. The same list is copied into a builtin call
  // and an action, as both must keep the full count.
  std::vector<Expr> args;
  for (int i = 0; i < 255; ++i) args.push_back(num(i));
  const auto m = compiled(program({check("t", {expr_stmt(call("max", args)),
                                                      domain(ast::domain::Firewall{}, "block", args)})}));
  const auto& fn = m.functions.at(0);
  EXPECT_EQ(testing::check_stack(fn).error, "");
  std::size_t calls = 0;
  for (const auto& in : fn.code) {
    if (in.op == ir::Opcode::BuiltinCall || in.op == ir::Opcode::DomainCall) {
      EXPECT_EQ(in.argc(), 255);
      ++calls;
    }
  }
  // Guards the loop above: without this total, code that held no call at all would pass.
  EXPECT_EQ(calls, 2u);
  const auto r = testing::check_stack(fn);
  ASSERT_EQ(r.return_heights.size(), 1u);
  EXPECT_EQ(r.return_heights[0], 0);
}

// Past what an operand can hold the program is refused with the line of the
// statement, never compiled with a wrapped index or a cut count.
TEST(Limits, BeyondTheOperandWidthsIsAnError) {
  const auto line = [](ast::StatementKind k, std::uint32_t l) { return Statement{std::move(k), {0, 0, l, 3}}; };
  const auto many = [](std::size_t n) {
    std::vector<Expr> v;
    for (std::size_t i = 0; i < n; ++i) v.push_back(num(1));
    return v;
  };
  const auto names = [&](std::size_t n, auto make) {
    std::vector<Statement> body;
    for (std::size_t i = 0; i < n; ++i) body.push_back(line(make(numbered("n", i)), static_cast<std::uint32_t>(i + 2)));
    return body;
  };
  // The three makers spend entries of different tables: `set` takes a local slot, `keep` a global,
  // and a call of an undefined name a verb.
  const auto as_set = [](std::string n) -> ast::StatementKind { return ast::SetVar{std::move(n), std::nullopt, num(1), {}}; };
  const auto as_keep = [](std::string n) -> ast::StatementKind { return ast::KeepConst{std::move(n), std::nullopt, num(1), {}}; };
  const auto as_call = [](std::string n) -> ast::StatementKind { return ast::ExprStmt{call(std::move(n))}; };
  std::vector<ast::ObjectField> fields;
  for (int i = 0; i < 65'536; ++i) fields.push_back({"k", num(1)});
  std::vector<ast::StringPart> parts(65'536, ast::part::Literal{"x"});

  struct Case {
    const char* name;
    std::vector<ast::TopLevelItem> items;
    std::string error;  // empty: compiles
  };
  std::vector<Case> cases;
  cases.push_back({"255 arguments", {check("t", {line(ast::ExprStmt{call("max", many(255))}, 4)})}, ""});
  cases.push_back({"256 to a builtin", {check("t", {line(ast::ExprStmt{call("max", many(256))}, 4)})},
                   "line 4: call of 'max' has 256 arguments; at most 255 are allowed"});
  // The arguments of an unknown function are popped again and do not appear as a count in its
  // Call, yet the same limit applies to them.
  cases.push_back({"256 to an unknown function", {check("t", {line(ast::ExprStmt{call("nope", many(256))}, 4)})},
                   "line 4: call of 'nope' has 256 arguments; at most 255 are allowed"});
  cases.push_back({"256 to a defined function",
                   {check("t", {line(ast::ExprStmt{call("f", many(256))}, 5)}), ast::FunctionDef{"f", {}, std::nullopt, {}, {}}},
                   "line 5: call of 'f' has 256 arguments; at most 255 are allowed"});
  cases.push_back({"1000 to an action",
                   {check("t", {line(ast::DomainAction{ast::domain::Firewall{}, "block", many(1000), {}, {}}, 3)})},
                   "line 3: firewall block has 1000 arguments; at most 255 are allowed"});
  // Index and count limits differ by one. 65536 names use the indexes 0 to 65535, which fit 16
  // bits; a list of 65536 elements needs the count 65536 itself, which does not, so literals stop
  // at 65535.
  cases.push_back({"65536 locals", {check("t", names(65'536, as_set))}, ""});
  cases.push_back({"65537 locals", {check("t", names(65'537, as_set))}, "line 65538: more than 65536 locals in 't'"});
  cases.push_back({"65536 globals", {check("t", names(65'536, as_keep))}, ""});
  cases.push_back({"65537 globals", {check("t", names(65'537, as_keep))},
                   "line 65538: more than 65536 globals in one module"});
  cases.push_back({"65536 verbs", {check("t", names(65'536, as_call))}, ""});
  cases.push_back({"65537 verbs", {check("t", names(65'537, as_call))},
                   "line 65538: more than 65536 verb and function names in one module"});
  cases.push_back({"65535 list elements", {check("t", {line(ast::ExprStmt{Expr{ast::ListLiteral{many(65'535)}, {}}}, 2)})}, ""});
  cases.push_back({"65536 list elements", {check("t", {line(ast::ExprStmt{Expr{ast::ListLiteral{many(65'536)}, {}}}, 2)})},
                   "line 2: list literal has 65536 elements; at most 65535 are allowed"});
  cases.push_back({"65536 object fields", {check("t", {line(ast::ExprStmt{Expr{ast::ObjectLiteral{fields}, {}}}, 2)})},
                   "line 2: object literal has 65536 fields; at most 65535 are allowed"});
  cases.push_back({"65536 text parts", {check("t", {line(ast::ExprStmt{Expr{ast::StringInterpolation{parts}, {}}}, 2)})},
                   "line 2: interpolated text has 65536 parts; at most 65535 are allowed"});
  {
    // A text's parts are counted with what they hold.
    std::vector<ast::StringPart> held;
    held.emplace_back(ast::part::Literal{"n "});
    held.emplace_back(ast::part::Interpolated{call("max", many(256))});
    cases.push_back({"256 inside a text", {check("t", {line(ast::ExprStmt{Expr{ast::StringInterpolation{std::move(held)}, {}}}, 2)})},
                     "line 2: call of 'max' has 256 arguments; at most 255 are allowed"});
  }
  {
    // `args` read where no name holds it takes a global.
    auto body = names(65'536, as_keep);
    // The 65536 `keep` statements fill the table exactly. Reading `args` then asks for one more
    // entry, and the line reported is that of the reading statement.
    body.push_back(line(ast::ExprStmt{call("len", {id("args")})}, 65'538));
    cases.push_back({"args past 65536 globals", {check("t", std::move(body))},
                     "line 65538: more than 65536 globals in one module"});
  }
  {
    std::vector<ast::TopLevelItem> defs;
    for (int i = 0; i < 65'537; ++i)
      defs.push_back(ast::FunctionDef{numbered("f", static_cast<std::size_t>(i)), {}, std::nullopt, {}, {0, 0, static_cast<std::uint32_t>(i + 1), 1}});
    cases.push_back({"65537 defined functions", std::move(defs), "line 65537: more than 65536 defined functions in one module"});
  }
  for (auto& c : cases) {
    // Items counted one at a time meet the same limits (but the verb
    // names, which only a module holds).
    ItemLimits limits;
    // The limits object lives for one case, so its counts add up over the items of one program.
    // The first error ends the count, and an accepted program leaves `met` empty like its expected
    // text.
    std::string met;
    for (const auto& item : c.items)
      if (const auto& e = limits.add(item)) {
        met = e->message();
        break;
      }
    if (std::string_view(c.name) != "65537 verbs") EXPECT_EQ(met, c.error) << c.name << " counted by item";
    // The items are moved away here, so the count by item has to come first.
    const auto m = compile(program(std::move(c.items)));
    if (c.error.empty()) {
      // The message on the right is evaluated only if the check fails, so `m.error()` is not
      // called on a program that compiled.
      EXPECT_TRUE(m) << c.name << ": " << m.error().message();
      continue;
    }
    ASSERT_FALSE(m) << c.name;
    EXPECT_EQ(m.error().kind, CodegenError::Kind::Limit) << c.name;
    EXPECT_EQ(m.error().message(), c.error) << c.name;
  }
}

// The last of 65,536 verbs keeps its own number: nothing wraps onto verb 0.
TEST(Limits, LastVerbKeepsItsNumber) {
  std::vector<Statement> body;
  body.push_back(domain(ast::domain::Firewall{}, "block", {str("192.0.2.1")}));
  // `block` is verb 0, these calls take 1 to 65534, and `allow` gets 65535, the largest index 16
  // bits can hold. One more name would be over the limit.
  for (int i = 0; i < 65'534; ++i) body.push_back(expr_stmt(call(numbered("u", i))));
  body.push_back(domain(ast::domain::Firewall{}, "allow", {str("192.0.2.2")}));
  const auto m = compile(program({check("t", std::move(body))}));
  ASSERT_TRUE(m) << m.error().message();
  ASSERT_EQ(m->verbs.size(), 65'536u);
  const auto& code = m->functions.at(0).code;
  // Searched from the back, since the `block` at the front is a DomainCall too.
  const auto last = std::find_if(code.rbegin(), code.rend(), [](const ir::Instr& in) { return in.op == ir::Opcode::DomainCall; });
  ASSERT_NE(last, code.rend());
  EXPECT_EQ(m->verbs.at(last->verb()), "allow");
}

// A program beyond the limits gives no runnable module through the
// unchecked entry either.
TEST(CallLowering, DefinedFunctions) {
  // Calls are lowered with the definitions already known, though the check stands before them. The
  // second `later` is procedure 2 and gets the call; the first stays in the list as procedure 1.
  // Three arguments for the two parameters of `twice` are pushed and counted as 3.
  const auto m = compiled(program({
      check("t", {expr_stmt(call("twice", {num(1), num(2), num(3)})), expr_stmt(call("later"))}),
      ast::FunctionDef{"twice", {{"a", ast::ty::Number{}, {}}, {"b", ast::ty::Number{}, {}}},
                       std::nullopt, {set("c", id("a")), st(ast::ReturnStmt{})}, {}},
      ast::FunctionDef{"later", {}, std::nullopt, {}, {}},
      // A second definition of a name takes over its calls.
      ast::FunctionDef{"later", {}, std::nullopt, {st(ast::ReturnStmt{num(9)})}, {}},
      // A builtin name stays the builtin.
      ast::FunctionDef{"len", {}, std::nullopt, {}, {}},
  }));
  ASSERT_EQ(m.functions.size(), 1u);
  ASSERT_EQ(m.procedures.size(), 4u);
  EXPECT_EQ(code(m, m.functions[0]),
            "Push Float(1.0)\nPush Float(2.0)\nPush Float(3.0)\nCallDefined 0 3  ; twice\nPop\n"
            "CallDefined 2 0  ; later\nPop\nReturn\n");
  const auto& twice = m.procedures[0];
  EXPECT_EQ(twice.params, (std::vector<std::string>{"a", "b"}));
  // Parameters take the first local slots in order, and names from `set` follow: `a` is 0, `b` is
  // 1 and `c` is 2.
  EXPECT_EQ(twice.locals, (std::vector<std::string>{"a", "b", "c"}));
  // The bare `return` gives null. Another Push Null and Return close the procedure, so that
  // falling off the end also leaves a result; they are written here although the return comes
  // first.
  EXPECT_EQ(code(m, twice),
            "LoadLocal 0  ; a\nStoreLocal 2  ; c\nPush Null\nReturn\nPush Null\nReturn\n");
  EXPECT_EQ(code(m, m.procedures[1]), "Push Null\nReturn\n");
  EXPECT_TRUE(m.verbs.empty());
  EXPECT_EQ(expr_code(call("len")), "BuiltinCall 0 0  ; len\n");
}

TEST(StatementLowering, ModuleCodes) {
  // Modules may share a code: http and https are both 12. `Other` is matched by its text, so
  // "docker" gives the 6 of Docker and "apache" the 21 of Apache2. Webhook, pager, ticket and
  // nerith give 255, as does the name "logger".
  const std::pair<ast::DomainModule, std::uint8_t> cases[] = {
      {ast::domain::Firewall{}, 3}, {ast::domain::Edr{}, 4},     {ast::domain::Iam{}, 5},
      {ast::domain::Aws{}, 0},      {ast::domain::Azure{}, 1},   {ast::domain::Gcloud{}, 2},
      {ast::domain::Docker{}, 6},   {ast::domain::Kube{}, 7},    {ast::domain::Helm{}, 23},
      {ast::domain::Github{}, 9},   {ast::domain::Gitlab{}, 10}, {ast::domain::Linux{}, 8},
      {ast::domain::Nginx{}, 20},   {ast::domain::Apache2{}, 21}, {ast::domain::Dns{}, 11},
      {ast::domain::Http{}, 12},    {ast::domain::Https{}, 12},  {ast::domain::Ssl{}, 13},
      {ast::domain::Ssh{}, 14},     {ast::domain::Crypto{}, 15}, {ast::domain::Threat{}, 16},
      {ast::domain::Malware{}, 17}, {ast::domain::Yara{}, 18},   {ast::domain::Feed{}, 24},
      {ast::domain::Ycf{}, 25},    {ast::domain::Quiltar{}, 26}, {ast::domain::Veltrix{}, 27},
      {ast::domain::Nerith{}, 255}, {ast::domain::Pqc{}, 19},   {ast::domain::Ostrel{}, 28},
      {ast::domain::Sbom{}, 29},   {ast::domain::Webhook{}, 255}, {ast::domain::Pager{}, 255},
      {ast::domain::Ticket{}, 255}, {ast::domain::Fs{}, 22},    {ast::domain::Other{"docker"}, 6},
      {ast::domain::Other{"kavlo"}, 30}, {ast::domain::Other{"apache"}, 21}, {ast::domain::Other{"logger"}, 255},
  };
  for (const auto& [mod, want] : cases) EXPECT_EQ(module_code(mod), want) << ast::display(mod);
}

TEST(StatementLowering, DomainActionArgumentsAndVerbs) {
  // Options are pushed after the positional values, by value alone; the word `duration` is not
  // pushed. `DomainCall 0 3 3` reads verb 0, module 3 (firewall) and three arguments. The later
  // call of `block` finds the same verb entry, as actions and calls share one table.
  const auto m = compiled(program({check(
      "t", {domain(ast::domain::Firewall{}, "block", {str("10.0.0.1"), num(2)},
                   {ast::NamedArg{"duration", num(60)}}),
            expr_stmt(call("block", {num(1)}))})}));
  EXPECT_EQ(m.verbs, std::vector<std::string>{"block"});
  EXPECT_EQ(code(m, m.functions[0]),
            "Push Str(\"10.0.0.1\")\nPush Float(2.0)\nPush Float(60.0)\n"
            "DomainCall 0 3 3  ; firewall.block\nPop\n"
            "Push Float(1.0)\nPop\nCall 0  ; block\nPop\nReturn\n");
}

// A duration written as an action's argument is pushed as a duration (an
// option by its kind); the bare words are the action's form.
TEST(StatementLowering, DurationArgumentsAndForms) {
  // Goes through the real parser, unlike the hand-made trees. The five arguments are `ip`, the
  // first address, `for`, the duration and the last text; the form in brackets names the two bare
  // words and puts a dot for each value.
  auto program = parser::parse_source(
      "check t\n  do\n    firewall block ip \"203.0.113.5\" for 2 hours \"10.1.2.3\"\n  end\n  set d = 2 hours\nend\n");
  ASSERT_TRUE(program);
  const auto m = codegen::compile(*program);
  ASSERT_TRUE(m);
  const std::string listing = code(*m, m->functions[0]);
  EXPECT_NE(listing.find("DomainCall 0 3 5  ; firewall.block [address . for . .]"), std::string::npos) << listing;
  std::size_t durations = 0, ints = 0;
  for (const auto& in : m->functions[0].code) {
    if (in.op != ir::Opcode::Push) continue;
    durations += in.literal_kind() == ir::LiteralKind::Duration;
    ints += in.literal_kind() == ir::LiteralKind::Int;
  }
  EXPECT_EQ(durations, 1u);  // the action's
  EXPECT_EQ(ints, 1u);       // `set d = 2 hours` stays a number of seconds
}

TEST(StatementLowering, AlertAndNotifyCodes) {
  const std::pair<ast::Severity, std::uint8_t> levels[] = {
      {ast::Severity::Critical, 3}, {ast::Severity::High, 2}, {ast::Severity::Medium, 1},
      {ast::Severity::Low, 0},      {ast::Severity::Warning, 0}};
  for (const auto& [s, want] : levels) EXPECT_EQ(alert_level(s), want);
  const std::pair<ast::NotifyPlatform, std::uint8_t> channels[] = {
      {ast::platform::Slack{}, 0},   {ast::platform::Teams{}, 1},
      {ast::platform::Email{}, 2},   {ast::platform::Pager{}, 3},
      {ast::platform::Webhook{}, 4}, {ast::platform::Custom{"discord"}, 4}};
  for (const auto& [p, want] : channels) EXPECT_EQ(notify_channel(p), want);

  // The recipient `soc@x` is not pushed; the message and the channel number are what reaches the
  // code. A pager action has no instruction of its own but becomes Notify 3, the number of the
  // pager channel.
  EXPECT_EQ(body_code({st(ast::AlertAction{ast::Severity::High, str("m"), {}}),
                       st(ast::NotifyAction{ast::platform::Email{}, ast::TargetKind::To,
                                            str("soc@x"), str("n"), {}}),
                       st(ast::PagerAction{str("p"), {}})}),
            "Push Str(\"m\")\nAlert 2\nPush Str(\"n\")\nNotify 2\nPush Str(\"p\")\nNotify 3\n"
            "Return\n");
}

// The operand of RecordEvidence adds up two facts: 1 for details and 2 for a proof, so a proof
// with details is 3 and plain evidence shows no number. For Audit an empty list still counts as
// details: it gives MakeList 0 and Audit 1, while no list gives a bare Audit.
TEST(StatementLowering, EvidenceAuditExportAnchorAndSilentForms) {
  // Details ride as a list of one-member objects, in the order written.
  EXPECT_EQ(body_code({st(ast::EvidenceRecord{str("t"), ast::KeyValueList{{"k", num(1)}, {"a", str("x")}}, {}}),
                       st(ast::EvidenceRecord{str("u"), std::nullopt, {}}),
                       st(ast::AuditLog{str("e"), std::nullopt, {}}),
                       st(ast::AuditLog{str("f"), ast::KeyValueList{}, {}}),
                       st(ast::ProofMake{str("p"), std::nullopt, {}}),
                       st(ast::ProofMake{str("q"), ast::KeyValueList{{"k", num(2)}}, {}}),
                       st(ast::ExportReport{str("json"), str("out.json"), {}}),
                       st(ast::VeltrixAnchor{str("pack"), {}})}),
            "Push Str(\"t\")\nEvidenceBegin\nPush Str(\"k\")\nPush Float(1.0)\nMakeObject 1\n"
            "Push Str(\"a\")\nPush Str(\"x\")\nMakeObject 1\nMakeList 2\nRecordEvidence 1\n"
            "Push Str(\"u\")\nEvidenceBegin\nRecordEvidence\n"
            "Push Str(\"e\")\nAudit\nPush Str(\"f\")\nMakeList 0\nAudit 1\n"
            "Push Str(\"p\")\nEvidenceBegin\nRecordEvidence 2\n"
            "Push Str(\"q\")\nEvidenceBegin\nPush Str(\"k\")\nPush Float(2.0)\nMakeObject 1\nMakeList 1\n"
            "RecordEvidence 3\n"
            "Push Str(\"json\")\nPush Str(\"out.json\")\nExport\nPush Str(\"pack\")\n"
            "AnchorEvidence\nReturn\n");
  // These eight statements produce no instruction. Their texts are not evaluated either, since a
  // Push would show, and the check is left with its Return.
  EXPECT_EQ(body_code({st(ast::WaitDuration{{5, ast::DurationUnit::Seconds}, {}}),
                       st(ast::WebhookAction{str("u"), {}, {}}),
                       st(ast::TicketAction{str("t"), std::nullopt, {}, {}}),
                       st(ast::HashVerify{str("f"), str("h"), {}}),
                       st(ast::SignArtifact{str("a"), {}}),
                       st(ast::VeltrixVerify{str("f"), {}}),
                       st(ast::VeltrixNotarize{str("r"), {}}),
                       st(ast::BreakStmt{})}),  // no loop to leave
            "Return\n");
}

TEST(StatementLowering, AgentActionsLeaveNothingBehind) {
  // NerithCall adds one result and leaves the arguments where they are, so a Pop for the result
  // and one per positional argument follow: three pops for two texts, one for none. The option `k`
  // is not pushed and so needs no Pop.
  const auto m = compiled(program({check(
      "t", {st(ast::NerithAction{ast::nerith::ExtractIoc{}, {str("a"), str("b")},
                                 {ast::NamedArg{"k", num(1)}}, {}}),
            st(ast::NerithAction{ast::nerith::Custom{"tokenize"}, {}, {}, {}})})}));
  EXPECT_EQ(m.verbs, (std::vector<std::string>{"extract_ioc", "tokenize"}));
  EXPECT_EQ(code(m, m.functions[0]),
            "Push Str(\"a\")\nPush Str(\"b\")\nNerithCall 0  ; extract_ioc\nPop\nPop\nPop\n"
            "NerithCall 1  ; tokenize\nPop\nReturn\n");
  const std::pair<ast::NerithVerb, const char*> words[] = {
      {ast::nerith::Ask{}, "ask"},           {ast::nerith::Explain{}, "explain"},
      {ast::nerith::Summarize{}, "summarize"}, {ast::nerith::Correlate{}, "correlate"},
      {ast::nerith::Decide{}, "decide"},     {ast::nerith::Recommend{}, "recommend"},
      {ast::nerith::ExtractIoc{}, "extract_ioc"}, {ast::nerith::RiskScore{}, "risk_score"},
      {ast::nerith::Simulate{}, "simulate"}, {ast::nerith::Custom{"x"}, "x"}};
  for (const auto& [v, want] : words) EXPECT_EQ(nerith_verb_word(v), want);
}

TEST(StatementLowering, ReturnClosesOpenBlocks) {
  // A return inside do (and try) must not leave the guard open for the
  // functions that run after it.
  std::vector<Statement> inner;
  inner.push_back(st(ast::ReturnStmt{num(1)}));
  std::vector<Statement> try_body;
  try_body.push_back(st(ast::DoBlock{std::move(inner), {}}));
  // Counting from 0, the handler is at 10, where Pop drops the caught error, and the final Return
  // is at 11. The early return closes what is open, inner block first: EndDo, TryEnd, then Return
  // at 6. The EndDo and TryEnd behind it belong to the normal way out, so the blocks are closed on
  // both paths.
  EXPECT_EQ(body_code({st(ast::TryCatch{std::move(try_body), std::nullopt, {}, {}})}),
            "TryBegin 10\nBeginDo\nPush Float(1.0)\nPop\nEndDo\nTryEnd\nReturn\nEndDo\nTryEnd\n"
            "Jump 11\nPop\nReturn\n");
}

// A check's `return` leaves nothing on the operand stack: its value and the
// iterators of the `each` loops it leaves would stay there for every later
// check. A procedure's return keeps its value (the machine cuts the rest).
TEST(StatementLowering, ReturnFromNestedEachLoopsUnwindsThem) {
  const auto list = [] { return Expr{ast::ListLiteral{{num(1), num(2)}}, {}}; };
  // From outside in the nesting is each, while, try, each, return. The two each loops hold an
  // iterator on the stack; the while and the try between them hold none, which checks that the
  // unwinding does not count open blocks as iterators.
  const auto nested = [&](std::optional<Expr> value) {
    std::vector<Statement> inner;
    inner.push_back(st(ast::ReturnStmt{std::move(value)}));
    std::vector<Statement> try_body;
    try_body.push_back(st(ast::EachLoop{"b", list(), std::move(inner), {}}));
    std::vector<Statement> mid;
    mid.push_back(st(ast::TryCatch{std::move(try_body), "e", {}, {}}));
    std::vector<Statement> loop_body;
    loop_body.push_back(st(ast::WhileLoop{Expr::boolean(true, {}), std::move(mid), {}}));
    std::vector<Statement> body;
    body.push_back(st(ast::EachLoop{"a", list(), std::move(loop_body), {}}));
    return body;
  };
  // Both forms are needed: a bare return has no written value to drop from a check, but the
  // iterators still have to go.
  for (auto value : {std::optional<Expr>{}, std::optional<Expr>{num(7)}}) {
    const bool has_value = value.has_value();
    const auto m = compiled(program({check("t", nested(value)),
                                            ast::FunctionDef{"f", {}, std::nullopt, nested(value), {}}}));
    const auto c = testing::check_stack(m.functions.at(0));
    EXPECT_EQ(c.error, "");
    ASSERT_FALSE(c.return_heights.empty());
    for (long h : c.return_heights) EXPECT_EQ(h, 0) << "check, value " << has_value;
    const auto p = testing::check_stack(m.procedures.at(0));
    EXPECT_EQ(p.error, "");
    // Sorted so that the comparison does not depend on the order in which the returns were met.
    auto heights = p.return_heights;
    std::sort(heights.begin(), heights.end());
    // The closing `Push Null; Return`, and two iterators under the value.
    EXPECT_EQ(heights, (std::vector<long>{1, 3}));
  }
}

TEST(ProgramShape, EmptyAndNonCheckItems) {
  const auto empty = compiled(program({}));
  EXPECT_EQ(empty.name, "module");
  EXPECT_TRUE(empty.functions.empty());
  EXPECT_TRUE(empty.globals.empty() && empty.verbs.empty() && empty.constants.values.empty());

  // Intents, records and imports add no function. Two checks of one name are both kept, in source
  // order; neither replaces the other.
  const auto m = compiled(program({
      ast::IntentDecl{"Safe", {}, {}, {}}, ast::RecordDef{"R", {}, {}}, ast::ImportDecl{"x.qorv", {}},
      check("dup", {}), check("dup", {expr_stmt(num(1))}),
  }));
  ASSERT_EQ(m.functions.size(), 2u);
  EXPECT_EQ(m.functions[0].name, "dup");
  EXPECT_EQ(m.functions[1].name, "dup");
  EXPECT_TRUE(m.functions[0].params.empty());
  EXPECT_EQ(code(m, m.functions[0]), "Return\n");
  EXPECT_TRUE(m.procedures.empty());
}

TEST(ProgramShape, ManyNamesInternInOrder) {
  // 20,000 locals, globals and verbs: each name keeps its first index.
  std::vector<Statement> body;
  for (int i = 0; i < 20000; ++i) {
    const auto n = std::to_string(i);
    // Reading its own new name makes `set` a LoadLocal and a StoreLocal on one slot. The three
    // names of a round get the same index i, one in each table.
    body.push_back(set("v" + n, id("v" + n)));
    body.push_back(keep("g" + n, num(i)));
    body.push_back(domain(ast::domain::Edr{}, "act" + n, {id("g" + n)}));
  }
  const auto m = compiled(program({check("big", std::move(body))}));
  const auto& fn = m.functions[0];
  ASSERT_EQ(fn.locals.size(), 20000u);
  ASSERT_EQ(m.globals.size(), 20000u);
  ASSERT_EQ(m.verbs.size(), 20000u);
  EXPECT_EQ(fn.locals[19999], "v19999");
  EXPECT_EQ(m.verbs[12345], "act12345");
  // set: Load, Store; keep: Push, Store; action: Load, DomainCall, Pop; then Return.
  ASSERT_EQ(fn.code.size(), 20000u * 7 + 1);
  // The code ends in DomainCall, Pop, Return, so the last action is third from the end. Its verb
  // must be 19999, the last of the 20,000 indexes that start at 0.
  const auto& last = fn.code[fn.code.size() - 3];
  EXPECT_EQ(last.op, ir::Opcode::DomainCall);
  EXPECT_EQ(last.verb(), 19999);
  EXPECT_EQ(testing::check_stack(fn).error, "");
}

TEST(CodegenError, DisplayTexts) {
  // These two kinds put a fixed lead before the detail; the Limit messages compared in full above
  // start with the line instead.
  EXPECT_EQ((CodegenError{CodegenError::Kind::Unsupported, "x"}.message()),
            "unsupported IR construct: x");
  EXPECT_EQ((CodegenError{CodegenError::Kind::Internal, "y"}.message()),
            "internal codegen error: y");
}

}  // namespace
}  // namespace qorv::codegen
