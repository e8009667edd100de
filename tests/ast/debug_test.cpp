// Debug rendering: plain and pretty forms, written from the rendering rules.
#include "ast/debug.h"

#include <gtest/gtest.h>

#include <string>

namespace qorv::ast {
namespace {

// Builds syntax-tree values by hand and compares their debug text with complete expected strings,
// so a changed name, field order, comma or indent shows up as a failure. No source is parsed:
// spans are chosen by the tests and need not match any text. Small values such as literals, types
// and enumerators come first, then statements and whole programs in the indented form. The tests
// share nothing but constants and stateless helpers, so they can run in any order. Where a wrapper
// such as StatementKind(...) is written around a value, it decides which text is expected, because
// the helpers pass the static type on.
Statement stmt(StatementKind k, Span s) { return Statement{std::move(k), s}; }

// The parameter is a template, so the static type of the argument selects what is rendered. A bare
// WhenBlock is expected as "WhenBlock { ... }", while a StatementKind holding a DoBlock is
// expected as "Do(DoBlock { ... })".
std::string plain(const auto& v) { return debug_string(v, false); }
// The true flag asks for the indented form: four spaces per level, one element per line and a
// comma after the last element too. Empty lists still stay on one line as [].
std::string pretty(const auto& v) { return debug_string(v, true); }

constexpr Span kX{0, 1, 1, 1};
// This is the plain text of kX and has to change together with it. It is a raw pointer, so
// expected strings start with a std::string before adding it; two character pointers cannot be
// added.
constexpr const char* kXSpan = "Span { start: 0, end: 1, line: 1, col: 1 }";

// Pins both layouts for the smallest complete node. The raw string opens directly before "Expr {"
// and closes directly after the final brace, so an extra newline at either end of the output would
// fail the comparison.
TEST(DebugExpr, IdentifierPlainAndElevenLinePretty) {
  const Expr e = Expr::identifier("x", kX);
  EXPECT_EQ(plain(e), std::string("Expr { kind: Identifier(\"x\"), span: ") + kXSpan + " }");
  EXPECT_EQ(pretty(e), R"(Expr {
    kind: Identifier(
        "x",
    ),
    span: Span {
        start: 0,
        end: 1,
        line: 1,
        col: 1,
    },
})");
}

// Numbers are the subtle part here: 3 gains ".0", 0.5 stays as it is, and 1e16 switches to an
// exponent with neither ".0" nor a plus sign. Strings come out quoted, with inner quotes and
// newlines escaped.
TEST(DebugExpr, LiteralsAndKinds) {
  const struct {
    // Holding the kind rather than a full Expr keeps spans out of the expected texts.
    ExprKind kind;
    const char* text;
  } cases[] = {
      {Literal{lit::Number{3}}, "Literal(Number(3.0))"},
      {Literal{lit::Number{0.5}}, "Literal(Number(0.5))"},
      {Literal{lit::Number{1e16}}, "Literal(Number(1e16))"},
      {Literal{lit::Number{-2}}, "Literal(Number(-2.0))"},
      {Literal{lit::Bool{false}}, "Literal(Bool(false))"},
      {Literal{lit::Str{"a\"b\nc"}}, R"(Literal(Str("a\"b\nc")))"},
      // an emoji stays, the variation selector after it is escaped
      {Literal{lit::Str{"\xE2\x9A\xA1\xEF\xB8\x8F"}}, "Literal(Str(\"\xE2\x9A\xA1\\u{fe0f}\"))"},
      {Literal{lit::Duration{{2, DurationUnit::Hours}}},
       "Literal(Duration(DurationLit { value: 2, unit: Hours }))"},
      {DottedAccess{{"event", "source", "ip"}}, R"(DottedAccess(["event", "source", "ip"]))"},
      {DottedAccess{}, "DottedAccess([])"},
      {ListLiteral{}, "ListLiteral([])"},
      {ObjectLiteral{}, "ObjectLiteral([])"},
      {FunctionCall{"now", {}}, R"(FunctionCall { name: "now", args: [] })"},
      {StringInterpolation{{part::Literal{"ip "}}}, R"(StringInterpolation([Literal("ip ")]))"},
  };
  // EXPECT_EQ does not stop the loop on a mismatch, so one run reports every failing row, and the
  // expected text in the message tells which row it was.
  for (const auto& c : cases) EXPECT_EQ(plain(c.kind), c.text);
}

// Operators and calls put their fields in braces right after the variant name, as in "BinaryOp {
// op: ... }", whereas Identifier and Literal put their payload in parentheses.
TEST(DebugExpr, OperatorsRenderAsRecordsNamedAfterTheVariant) {
  // The spans fit a text like "a + 1": a takes offset 0 to 1, the digit 4 to 5, and the whole 0 to
  // 5. Ends are exclusive, and columns count from 1, so offset 4 is column 5. Since the three
  // differ, a span printed on the wrong node would be noticed.
  const Span a{0, 1, 1, 1}, b{4, 5, 1, 5}, whole{0, 5, 1, 1};
  // The integer 1 is stored as a floating-point number, hence Number(1.0) in the expected text.
  const Expr sum = Expr::binary(BinOp::Add, Expr::identifier("a", a), Expr::number(1, b), whole);
  EXPECT_EQ(plain(sum),
            "Expr { kind: BinaryOp { op: Add, "
            "lhs: Expr { kind: Identifier(\"a\"), span: Span { start: 0, end: 1, line: 1, col: 1 } }, "
            "rhs: Expr { kind: Literal(Number(1.0)), span: Span { start: 4, end: 5, line: 1, col: 5 } } }, "
            "span: Span { start: 0, end: 5, line: 1, col: 1 } }");
  const Expr neg = Expr::unary(UnOp::Not, Expr::boolean(true, b), whole);
  // Rendering neg.kind leaves out the outer span, so "whole" does not appear and the one span in
  // the text belongs to the operand.
  EXPECT_EQ(plain(neg.kind),
            "UnaryOp { op: Not, operand: Expr { kind: Literal(Bool(true)), "
            "span: Span { start: 4, end: 5, line: 1, col: 5 } } }");
  // Arguments are full expressions with their own spans, listed in brackets even when there is
  // just one.
  const Expr call = Expr::call("lower", {Expr::identifier("a", a)}, whole);
  EXPECT_EQ(plain(call.kind), std::string("FunctionCall { name: \"lower\", args: [Expr { kind: "
                                          "Identifier(\"a\"), span: ") +
                                  kXSpan + " }] }");
}

TEST(DebugExpr, ObjectFieldsAndInterpolatedParts) {
  // The inner pair of braces makes the field list and the outer pair the ObjectLiteral; kX then
  // becomes the span of the surrounding Expr.
  const Expr obj{ObjectLiteral{{ObjectField{"k", Expr::identifier("x", kX)}}}, kX};
  // The field list sits in parentheses like other single payloads, but each entry is a record that
  // names its key and value.
  EXPECT_EQ(plain(obj.kind), std::string("ObjectLiteral([ObjectField { key: \"k\", value: Expr { "
                                         "kind: Identifier(\"x\"), span: ") +
                                 kXSpan + " } }])");
  // Declaring p as StringPart sends it through the variant, which is what puts "Interpolated(" in
  // front of the expression. The payload follows directly, with no record name or field name
  // between.
  const StringPart p = part::Interpolated{Expr::identifier("x", kX)};
  EXPECT_EQ(plain(p), std::string("Interpolated(Expr { kind: Identifier(\"x\"), span: ") +
                          kXSpan + " })");
}

// Types without a payload are a bare word. Those with one nest it in parentheses, so a list of
// optional Alert records reads List(Option(Record("Alert"))), with quotes around the record name
// because it is a string.
TEST(DebugTypes, VariantsByNameOnly) {
  const struct {
    QorvType type;
    const char* text;
  } cases[] = {
      {ty::Text{}, "Text"},
      {ty::IP{}, "IP"},
      {ty::EvidencePack{}, "EvidencePack"},
      {ty::Void{}, "Void"},
      {QorvType::result(ty::Text{}, ty::Number{}), "Result(Text, Number)"},
      {QorvType::list(QorvType::option(QorvType::record("Alert"))),
       R"(List(Option(Record("Alert"))))"},
      {QorvType::tainted(ty::CIDR{}), "Tainted(CIDR)"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain(c.type), c.text);
  // With two payloads, each gets its own line and trailing comma, while the plain form joins them
  // with a comma and a space and has no trailing comma.
  EXPECT_EQ(pretty(QorvType::result(ty::Text{}, ty::Number{})), "Result(\n    Text,\n    Number,\n)");
}

// Enumerators print as their bare names, without the enum's name in front.
TEST(DebugTypes, EnumsAndDurations) {
  EXPECT_EQ(plain(Severity::Warning), "Warning");
  EXPECT_EQ(plain(ApprovalMode::Mfa), "Mfa");
  EXPECT_EQ(plain(TargetKind::To), "To");
  EXPECT_EQ(plain(BinOp::GtEq), "GtEq");
  EXPECT_EQ(plain(UnOp::Neg), "Neg");
  // The duration value is a whole number and prints as 5, unlike a number literal, which would
  // print as 5.0.
  EXPECT_EQ(plain(DurationLit{5, DurationUnit::Minutes}), "DurationLit { value: 5, unit: Minutes }");
  EXPECT_EQ(pretty(DurationLit{5, DurationUnit::Minutes}),
            "DurationLit {\n    value: 5,\n    unit: Minutes,\n}");
}

// Alternatives that carry no text print as a word, and those that carry one add it quoted in
// parentheses.
TEST(DebugActions, WordsAndCustomTexts) {
  // The explicit DomainModule(...) makes the argument the variant itself; without it the template
  // would deduce domain::Firewall.
  EXPECT_EQ(plain(DomainModule(domain::Firewall{})), "Firewall");
  EXPECT_EQ(plain(DomainModule(domain::Apache2{})), "Apache2");
  EXPECT_EQ(plain(DomainModule(domain::Other{"docker"})), R"(Other("docker"))");
  EXPECT_EQ(plain(NerithVerb(nerith::ExtractIoc{})), "ExtractIoc");
  EXPECT_EQ(plain(NerithVerb(nerith::Custom{"ask"})), R"(Custom("ask"))");
  EXPECT_EQ(plain(NotifyPlatform(platform::Email{})), "Email");
  EXPECT_EQ(plain(NotifyPlatform(platform::Custom{"pigeon"})), R"(Custom("pigeon"))");
  // A named argument is a plain record, and its value keeps the full Expr with kind and span, so
  // 60 shows as Number(60.0) inside it.
  EXPECT_EQ(plain(NamedArg{"ttl", Expr::number(60, kX)}),
            std::string("NamedArg { name: \"ttl\", value: Expr { kind: Literal(Number(60.0)), span: ") +
                kXSpan + " } }");
}

TEST(DebugStatements, PayloadlessAndWrapperVariants) {
  // The printed word is the variant's name and not the struct's: StopStmt gives "Stop", and
  // BreakStmt gives "Break".
  EXPECT_EQ(plain(StatementKind(StopStmt{})), "Stop");
  EXPECT_EQ(plain(StatementKind(BreakStmt{})), "Break");
  // A return without a value still has a payload, an empty optional, so it prints Return(None) and
  // not a bare Return.
  EXPECT_EQ(plain(StatementKind(ReturnStmt{})), "Return(None)");
  // A variant with a payload opens its own lines even when the payload is None.
  EXPECT_EQ(pretty(StatementKind(ReturnStmt{})), "Return(\n    None,\n)");
  // A present value gains a Some(...) layer inside Return(...), which keeps it distinct from the
  // None case.
  EXPECT_EQ(plain(StatementKind(ReturnStmt{Expr::identifier("x", kX)})),
            std::string("Return(Some(Expr { kind: Identifier(\"x\"), span: ") + kXSpan + " }))");
  // The doubled word is intended: the outer Expr names the statement variant, the inner one is the
  // expression node it holds.
  EXPECT_EQ(plain(StatementKind(ExprStmt{Expr::call("f", {}, kX)})),
            std::string("Expr(Expr { kind: FunctionCall { name: \"f\", args: [] }, span: ") +
                kXSpan + " })");
  // A full Statement adds its own kind and span around the variant, and a payloadless kind appears
  // there as the bare word.
  EXPECT_EQ(plain(Statement{StopStmt{}, kX}),
            std::string("Statement { kind: Stop, span: ") + kXSpan + " }");
}

// When a variant holds a record, the variant name and the record name both appear, and they may
// differ, as in Wait(WaitDuration { ... }) or Ticket(TicketAction { ... }).
TEST(DebugStatements, RecordPayloadsShowBothNames) {
  // An empty initializer yields zeros in all four places, and zs below spells out that text.
  const Span z{};
  const char* zs = "Span { start: 0, end: 0, line: 0, col: 0 }";
  EXPECT_EQ(plain(StatementKind(WaitDuration{{30, DurationUnit::Seconds}, z})),
            std::string("Wait(WaitDuration { duration: DurationLit { value: 30, unit: Seconds }, span: ") +
                zs + " })");
  // Number appears here in two roles: Some(Number) is the annotated type, and Number(1.0) is the
  // literal value. The two zero spans belong to the value expression and to the SetVar itself, in
  // that order.
  EXPECT_EQ(plain(StatementKind(SetVar{"n", QorvType(ty::Number{}), Expr::number(1, z), z})),
            std::string("SetVar(SetVar { name: \"n\", type_annotation: Some(Number), value: Expr { "
                        "kind: Literal(Number(1.0)), span: ") +
                zs + " }, span: " + zs + " })");
  EXPECT_EQ(plain(StatementKind(DoBlock{{}, z})),
            std::string("Do(DoBlock { body: [], span: ") + zs + " })");
  // The two empty bodies print as [] under their own field names, with the optional binding
  // between them, so the field order is checked even without any statements.
  EXPECT_EQ(plain(StatementKind(TryCatch{{}, std::string("err"), {}, z})),
            std::string("TryCatch(TryCatch { try_body: [], error_binding: Some(\"err\"), "
                        "catch_body: [], span: ") +
                zs + " })");
  // An absent severity prints None while an empty extra list prints []; neither field is dropped
  // from the output.
  EXPECT_EQ(plain(StatementKind(TicketAction{Expr::string("t", z), std::nullopt, {}, z})),
            std::string("Ticket(TicketAction { title: Expr { kind: Literal(Str(\"t\")), span: ") +
                zs + " }, severity: None, extra: [], span: " + zs + " })");
}

TEST(DebugStatements, KeyValuePairsAreUnnamedTuples) {
  const Span z{};
  // A std::string is used here so that expected texts can begin with a bare literal followed by +
  // zs.
  const std::string zs = "Span { start: 0, end: 0, line: 0, col: 0 }";
  // The key "k" is given twice on purpose. Both pairs must appear in the order they were written,
  // which would fail if the pairs were merged or sorted into a map.
  const AuditLog audit{Expr::string("e", z),
                       KeyValueList{{"k", Expr::number(1, z)}, {"k", Expr::number(2, z)}}, z};
  EXPECT_EQ(plain(audit),
            "AuditLog { event: Expr { kind: Literal(Str(\"e\")), span: " + zs +
                " }, details: Some([(\"k\", Expr { kind: Literal(Number(1.0)), span: " + zs +
                " }), (\"k\", Expr { kind: Literal(Number(2.0)), span: " + zs + " })]), span: " +
                zs + " }");
  // No details at all must read None, in contrast to the present but empty list below.
  const EvidenceRecord none{Expr::string("e", z), std::nullopt, z};
  EXPECT_EQ(plain(none), "EvidenceRecord { title: Expr { kind: Literal(Str(\"e\")), span: " + zs +
                             " }, details: None, span: " + zs + " }");
  // The optional holds a list with nothing in it, so the text is Some([]). Printing None here
  // would lose the difference between the two states.
  const ProofMake empty{Expr::string("e", z), KeyValueList{}, z};
  EXPECT_EQ(plain(empty), "ProofMake { proof_type: Expr { kind: Literal(Str(\"e\")), span: " + zs +
                              " }, details: Some([]), span: " + zs + " }");
  // A pair has no name, so in the indented form its opening parenthesis stands alone on a line,
  // with key and value one level deeper, each followed by a comma.
  const KeyValueList one{{"k", Expr::boolean(true, z)}};
  EXPECT_EQ(pretty(one), R"([
    (
        "k",
        Expr {
            kind: Literal(
                Bool(
                    true,
                ),
            ),
            span: Span {
                start: 0,
                end: 0,
                line: 0,
                col: 0,
            },
        },
    ),
])");
}

// The two CheckBlock cases differ only in the intent, so the None and Some("safe") forms can be
// compared directly.
TEST(DebugItems, CheckBlockIntentNoneOrSome) {
  const Span z{};
  const std::string zs = "Span { start: 0, end: 0, line: 0, col: 0 }";
  EXPECT_EQ(plain(CheckBlock{"c", std::nullopt, {}, z}),
            "CheckBlock { name: \"c\", intent: None, body: [], span: " + zs + " }");
  EXPECT_EQ(plain(CheckBlock{"c", std::string("safe"), {}, z}),
            "CheckBlock { name: \"c\", intent: Some(\"safe\"), body: [], span: " + zs + " }");
  // Top-level items follow the same rule as statements: the variant name Import goes around the
  // record name ImportDecl.
  EXPECT_EQ(plain(TopLevelItem(ImportDecl{"lib/x.qorv", z})),
            "Import(ImportDecl { path: \"lib/x.qorv\", span: " + zs + " })");
}

TEST(DebugItems, IntentConstraintsAllFieldsInOrder) {
  // Five of the eight fields are set below. The remaining three must still be printed, with
  // prohibited_actions and exclude_scope as [] and category as None.
  IntentConstraints c;
  c.max_targets = 10;
  c.time_limit = DurationLit{5, DurationUnit::Minutes};
  c.allowed_actions = {"block"};
  c.requires_approval = ApprovalMode::Manual;
  c.risk_level = Severity::High;
  // The expected order interleaves set and unset fields, so skipping an empty one or moving a
  // field breaks the match. Optional values gain Some(...), while lists are printed without it.
  EXPECT_EQ(plain(c),
            "IntentConstraints { max_targets: Some(10), time_limit: Some(DurationLit { value: 5, "
            "unit: Minutes }), allowed_actions: [\"block\"], prohibited_actions: [], "
            "requires_approval: Some(Manual), exclude_scope: [], risk_level: Some(High), "
            "category: None }");
  // The member called optional is a plain flag and prints false, not None. The type shows as the
  // bare word IP.
  EXPECT_EQ(plain(RecordField{"ip", ty::IP{}, false, Span{}}),
            "RecordField { name: \"ip\", field_type: IP, optional: false, "
            "span: Span { start: 0, end: 0, line: 0, col: 0 } }");
}

TEST(DebugProgram, EmptyProgramAndEmptyBody) {
  const Program empty{{}, Span{}};
  EXPECT_EQ(debug_string(empty, false), "Program { items: [], span: Span { start: 0, end: 0, line: 0, col: 0 } }");
  // An empty item list stays on one line even in the indented form, whereas the span still opens a
  // line per field.
  EXPECT_EQ(debug_pretty(empty), R"(Program {
    items: [],
    span: Span {
        start: 0,
        end: 0,
        line: 0,
        col: 0,
    },
})");
  // The check block and the program are given the same span, so both levels show identical numbers
  // in the expected texts.
  const Program p{{CheckBlock{"idle", std::nullopt, {}, Span{0, 14, 1, 1}}}, Span{0, 14, 1, 1}};
  EXPECT_EQ(debug_string(p, false),
            "Program { items: [Check(CheckBlock { name: \"idle\", intent: None, body: [], "
            "span: Span { start: 0, end: 14, line: 1, col: 1 } })], "
            "span: Span { start: 0, end: 14, line: 1, col: 1 } }");
  // Each wrapper costs one level of four spaces: items at 4, Check( at 8, CheckBlock at 12 and its
  // fields at 16. A variant and the record inside it therefore do not share a line.
  EXPECT_EQ(debug_pretty(p), R"(Program {
    items: [
        Check(
            CheckBlock {
                name: "idle",
                intent: None,
                body: [],
                span: Span {
                    start: 0,
                    end: 14,
                    line: 1,
                    col: 1,
                },
            },
        ),
    ],
    span: Span {
        start: 0,
        end: 14,
        line: 1,
        col: 1,
    },
})");
}

TEST(DebugProgram, CheckWithIntentPretty) {
  // check "contain" under "safe"
  //   alert high "hit"
  // end
  const Span alert{31, 36, 2, 3};
  const Statement s =
      stmt(AlertAction{Severity::High, Expr::string("hit", Span{42, 47, 2, 14}), alert}, alert);
  // The end of 51 comes from the closing word: "hit" stops at 47, a newline follows, and end
  // covers 48 to 51.
  const Program p{{CheckBlock{"contain", std::string("safe"), {s}, Span{0, 51, 1, 1}}},
                  Span{0, 51, 1, 1}};
  // The alert span is expected twice at different depths, once inside AlertAction and once on the
  // Statement.
  EXPECT_EQ(debug_pretty(p), R"(Program {
    items: [
        Check(
            CheckBlock {
                name: "contain",
                intent: Some(
                    "safe",
                ),
                body: [
                    Statement {
                        kind: Alert(
                            AlertAction {
                                severity: High,
                                message: Expr {
                                    kind: Literal(
                                        Str(
                                            "hit",
                                        ),
                                    ),
                                    span: Span {
                                        start: 42,
                                        end: 47,
                                        line: 2,
                                        col: 14,
                                    },
                                },
                                span: Span {
                                    start: 31,
                                    end: 36,
                                    line: 2,
                                    col: 3,
                                },
                            },
                        ),
                        span: Span {
                            start: 31,
                            end: 36,
                            line: 2,
                            col: 3,
                        },
                    },
                ],
                span: Span {
                    start: 0,
                    end: 51,
                    line: 1,
                    col: 1,
                },
            },
        ),
    ],
    span: Span {
        start: 0,
        end: 51,
        line: 1,
        col: 1,
    },
})");
}

TEST(DebugProgram, WhenOtherwiseWithBinaryConditionPretty) {
  // when score > 80 ... stop otherwise break (zero spans keep the text short)
  const Span z{};
  const Expr cond = Expr::binary(BinOp::Gt, Expr::identifier("score", z), Expr::number(80, z), z);
  // The otherwise branch is an optional list, so its vector type is written out to make a present
  // value holding one statement.
  const Statement when = stmt(
      WhenBlock{cond, {stmt(StopStmt{}, z)}, std::vector<Statement>{stmt(BreakStmt{}, z)}, z}, z);
  const Program p{{CheckBlock{"w", std::nullopt, {when}, z}}, z};
  // Stop and Break have no payload and stay on the line of their kind. The present otherwise
  // branch needs two extra levels, one for Some( and one for the list bracket inside it.
  EXPECT_EQ(debug_pretty(p), R"(Program {
    items: [
        Check(
            CheckBlock {
                name: "w",
                intent: None,
                body: [
                    Statement {
                        kind: When(
                            WhenBlock {
                                condition: Expr {
                                    kind: BinaryOp {
                                        op: Gt,
                                        lhs: Expr {
                                            kind: Identifier(
                                                "score",
                                            ),
                                            span: Span {
                                                start: 0,
                                                end: 0,
                                                line: 0,
                                                col: 0,
                                            },
                                        },
                                        rhs: Expr {
                                            kind: Literal(
                                                Number(
                                                    80.0,
                                                ),
                                            ),
                                            span: Span {
                                                start: 0,
                                                end: 0,
                                                line: 0,
                                                col: 0,
                                            },
                                        },
                                    },
                                    span: Span {
                                        start: 0,
                                        end: 0,
                                        line: 0,
                                        col: 0,
                                    },
                                },
                                body: [
                                    Statement {
                                        kind: Stop,
                                        span: Span {
                                            start: 0,
                                            end: 0,
                                            line: 0,
                                            col: 0,
                                        },
                                    },
                                ],
                                otherwise: Some(
                                    [
                                        Statement {
                                            kind: Break,
                                            span: Span {
                                                start: 0,
                                                end: 0,
                                                line: 0,
                                                col: 0,
                                            },
                                        },
                                    ],
                                ),
                                span: Span {
                                    start: 0,
                                    end: 0,
                                    line: 0,
                                    col: 0,
                                },
                            },
                        ),
                        span: Span {
                            start: 0,
                            end: 0,
                            line: 0,
                            col: 0,
                        },
                    },
                ],
                span: Span {
                    start: 0,
                    end: 0,
                    line: 0,
                    col: 0,
                },
            },
        ),
    ],
    span: Span {
        start: 0,
        end: 0,
        line: 0,
        col: 0,
    },
})");
  // The same tree in the plain form, and an empty otherwise part.
  const std::string zs = "Span { start: 0, end: 0, line: 0, col: 0 }";
  // This takes a copy, so the edits below leave the statement and the program built from it
  // untouched. std::get would throw if the kind held another alternative.
  WhenBlock empty_otherwise = std::get<WhenBlock>(when.kind);
  empty_otherwise.body.clear();
  // Calling emplace with no arguments replaces the old branch with an empty list but keeps the
  // optional filled, giving Some([]). A reset would give None instead.
  empty_otherwise.otherwise.emplace();
  // The block is passed without its StatementKind, so the expected text starts at "WhenBlock" with
  // no "When(" in front and no statement span at the end.
  EXPECT_EQ(plain(empty_otherwise),
            "WhenBlock { condition: Expr { kind: BinaryOp { op: Gt, lhs: Expr { kind: "
            "Identifier(\"score\"), span: " + zs + " }, rhs: Expr { kind: Literal(Number(80.0)), "
            "span: " + zs + " } }, span: " + zs + " }, body: [], otherwise: Some([]), span: " + zs +
                " }");
}

TEST(DebugProgram, FunctionWithReturnNoneAndDomainActionPretty) {
  // define f(ip: IP)  do firewall block ip end  return  end
  const Span z{};
  // The first braced list holds the positional arguments and the empty one the named arguments;
  // the latter appears as [] in the output.
  const Statement action = stmt(
      DomainAction{domain::Firewall{}, "block", {Expr::identifier("ip", z)}, {}, z}, z);
  // The missing return type and the bare return statement both involve None, but in different
  // places: as a field value it stays on the line, as "return_type: None,", while as the payload
  // of Return it gets a line of its own.
  const FunctionDef f{"f",
                      {Param{"ip", ty::IP{}, z}},
                      std::nullopt,
                      {stmt(DoBlock{{action}, z}, z), stmt(ReturnStmt{}, z)},
                      z};
  const Program p{{f}, z};
  // The module prints as the bare word Firewall because it is a variant, while the verb is a
  // string and keeps its quotes. The nested do block repeats the Statement, variant and record
  // layers at a deeper indent.
  EXPECT_EQ(debug_pretty(p), R"(Program {
    items: [
        Function(
            FunctionDef {
                name: "f",
                params: [
                    Param {
                        name: "ip",
                        param_type: IP,
                        span: Span {
                            start: 0,
                            end: 0,
                            line: 0,
                            col: 0,
                        },
                    },
                ],
                return_type: None,
                body: [
                    Statement {
                        kind: Do(
                            DoBlock {
                                body: [
                                    Statement {
                                        kind: Domain(
                                            DomainAction {
                                                module: Firewall,
                                                verb: "block",
                                                positional_args: [
                                                    Expr {
                                                        kind: Identifier(
                                                            "ip",
                                                        ),
                                                        span: Span {
                                                            start: 0,
                                                            end: 0,
                                                            line: 0,
                                                            col: 0,
                                                        },
                                                    },
                                                ],
                                                named_args: [],
                                                span: Span {
                                                    start: 0,
                                                    end: 0,
                                                    line: 0,
                                                    col: 0,
                                                },
                                            },
                                        ),
                                        span: Span {
                                            start: 0,
                                            end: 0,
                                            line: 0,
                                            col: 0,
                                        },
                                    },
                                ],
                                span: Span {
                                    start: 0,
                                    end: 0,
                                    line: 0,
                                    col: 0,
                                },
                            },
                        ),
                        span: Span {
                            start: 0,
                            end: 0,
                            line: 0,
                            col: 0,
                        },
                    },
                    Statement {
                        kind: Return(
                            None,
                        ),
                        span: Span {
                            start: 0,
                            end: 0,
                            line: 0,
                            col: 0,
                        },
                    },
                ],
                span: Span {
                    start: 0,
                    end: 0,
                    line: 0,
                    col: 0,
                },
            },
        ),
    ],
    span: Span {
        start: 0,
        end: 0,
        line: 0,
        col: 0,
    },
})");
}

TEST(DebugProgram, OtherModuleAndNotifyPretty) {
  const Span z{};
  // Target and message are both expressions, so they carry different texts, "#soc" and "up", to
  // expose a swap of the two fields.
  const NotifyAction n{platform::Slack{}, TargetKind::Channel, Expr::string("#soc", z),
                       Expr::string("up", z), z};
  EXPECT_EQ(plain(StatementKind(n)),
            "Notify(NotifyAction { platform: Slack, target_kind: Channel, target: Expr { kind: "
            "Literal(Str(\"#soc\")), span: Span { start: 0, end: 0, line: 0, col: 0 } }, message: "
            "Expr { kind: Literal(Str(\"up\")), span: Span { start: 0, end: 0, line: 0, col: 0 } }, "
            "span: Span { start: 0, end: 0, line: 0, col: 0 } })");
  // A module with a text payload breaks over three lines when indented, unlike the payloadless
  // Firewall above, which stays a single word.
  EXPECT_EQ(pretty(DomainModule(domain::Other{"docker"})), "Other(\n    \"docker\",\n)");
}

}  // namespace
}  // namespace qorv::ast
