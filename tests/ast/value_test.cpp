// Tree values copy deeply and compare by value.
#include <gtest/gtest.h>

#include <utility>

#include "ast/ast.h"

namespace qorv::ast {
namespace {

Span sp(std::uint32_t start, std::uint32_t end) { return Span{start, end, 1, start + 1}; }

TEST(Box, CopyIsDeepAndIndependent) {
  Box<Expr> a = Expr::identifier("x", sp(0, 1));
  Box<Expr> b = a;
  EXPECT_EQ(a, b);
  // Equal content at two addresses: the copy has its own node, so the rename below can't reach a.
  EXPECT_NE(&*a, &*b);
  std::get<Identifier>(b->kind).name = "y";
  EXPECT_EQ(std::get<Identifier>(a->kind).name, "x");
  EXPECT_NE(a, b);

  // Both boxes now hold "y" in separate nodes. Renaming a to "z" must leave "y" in b, which shows
  // that assignment copies as deeply as construction does.
  a = b;  // copy assignment
  EXPECT_EQ(a, b);
  std::get<Identifier>(a->kind).name = "z";
  EXPECT_EQ(std::get<Identifier>(b->kind).name, "y");
}

TEST(Box, MovesHandOverThePointee) {
  Box<Expr> a = Expr::number(1, sp(0, 1));
  Box<Expr> b = Expr::number(2, sp(2, 3));
  // The address is taken before the move, because b may not be dereferenced afterwards. Finding
  // the same address in a, and later in c, proves that only ownership moved.
  const Expr* pointee = &*b;
  a = std::move(b);
  EXPECT_EQ(&*a, pointee);  // no copy of the pointee
  EXPECT_EQ(*a, Expr::number(2, sp(2, 3)));
  Box<Expr> c = std::move(a);
  EXPECT_EQ(&*c, pointee);
  a = c;  // a moved-from box can be assigned again
  EXPECT_EQ(a, c);
}

TEST(Box, AssignFromOwnDescendant) {
  // Replacing a node by its own child must not read the freed parent.
  Box<Expr> b = Expr::binary(BinOp::Add, Expr::identifier("a", sp(0, 1)),
                             Expr::unary(UnOp::Neg, Expr::number(2, sp(5, 6)), sp(4, 6)), sp(0, 6));
  // The right side lives inside the tree that b owns. Assignment has to secure the child before it
  // releases the old Add node, or it would read freed memory. Afterwards b is the Neg node.
  b = std::get<BinaryOp>(b->kind).rhs;
  EXPECT_EQ(*b, Expr::unary(UnOp::Neg, Expr::number(2, sp(5, 6)), sp(4, 6)));
  // The same hazard with a move: the operand sits inside the Neg node that the assignment
  // releases. The number 2 must survive its parent.
  b = std::move(std::get<UnaryOp>(b->kind).operand);
  EXPECT_EQ(*b, Expr::number(2, sp(5, 6)));
  // The source is the very node b owns, so its value must be taken before that node is let go.
  b = *b;  // self
  EXPECT_EQ(*b, Expr::number(2, sp(5, 6)));
}

TEST(Box, EqualityComparesPointees) {
  const Box<Expr> a = Expr::string("s", sp(0, 3));
  const Box<Expr> b = Expr::string("s", sp(0, 3));
  // Same text, but the span starts one later. This alone makes c unequal to a, so positions are
  // part of a node's value.
  const Box<Expr> c = Expr::string("s", sp(1, 4));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

TEST(ExprValue, NestedCopyIsIndependent) {
  // (a + 1) * -b
  Expr e = Expr::binary(
      BinOp::Mul,
      Expr::binary(BinOp::Add, Expr::identifier("a", sp(1, 2)), Expr::number(1, sp(5, 6)),
                   sp(1, 6)),
      Expr::unary(UnOp::Neg, Expr::identifier("b", sp(11, 12)), sp(10, 12)), sp(0, 12));
  Expr copy = e;
  EXPECT_EQ(copy, e);
  // Goes from the Mul node to its left operand, the Add node, whose own left operand is the
  // identifier "a". The change is thus made two boxes below the root, where a shallow copy would
  // still share nodes with e.
  auto& inner = std::get<BinaryOp>(std::get<BinaryOp>(copy.kind).lhs->kind);
  std::get<Identifier>(inner.lhs->kind).name = "changed";
  EXPECT_NE(copy, e);
  const auto& orig_inner = std::get<BinaryOp>(std::get<BinaryOp>(e.kind).lhs->kind);
  EXPECT_EQ(std::get<Identifier>(orig_inner.lhs->kind).name, "a");

  // Only the operator changes here; operands and spans stay equal, so equality has to look at op
  // as well.
  Expr other_op = e;
  std::get<BinaryOp>(other_op.kind).op = BinOp::Div;
  EXPECT_NE(other_op, e);
}

TEST(ExprValue, InterpolationAndObjectCopies) {
  // Part 0 is the literal and part 1 the interpolated expression. The test later reaches "ip"
  // through object field 0 and then parts[1], crossing two vectors and one box, and each of them
  // must have been copied.
  Expr e{StringInterpolation{{part::Literal{"ip "}, part::Interpolated{Expr::identifier("ip", sp(4, 6))}}},
         sp(0, 8)};
  Expr obj{ObjectLiteral{{ObjectField{"k", e}}}, sp(0, 20)};
  Expr copy = obj;
  EXPECT_EQ(copy, obj);
  auto& parts = std::get<StringInterpolation>(std::get<ObjectLiteral>(copy.kind).fields[0].value.kind).parts;
  std::get<Identifier>(std::get<part::Interpolated>(parts[1]).expr->kind).name = "host";
  EXPECT_NE(copy, obj);
}

TEST(TypeValue, ResultCopiesBothSides) {
  QorvType r = QorvType::result(ty::Text{}, ty::Number{});
  QorvType copy = r;
  EXPECT_EQ(copy, r);
  // Only err is replaced at this point, so the inequality must come from that side. The ok side is
  // changed afterwards, and each time the original is checked for its old type.
  std::get<ty::Result>(copy).err = QorvType(ty::Boolean{});
  EXPECT_NE(copy, r);
  EXPECT_TRUE(std::holds_alternative<ty::Number>(*std::get<ty::Result>(r).err));
  std::get<ty::Result>(copy).ok = QorvType(ty::Any{});
  EXPECT_TRUE(std::holds_alternative<ty::Text>(*std::get<ty::Result>(r).ok));
}

TEST(TypeValue, ListOfOptionOfRecordCopiesAllLevels) {
  QorvType t = QorvType::list(QorvType::option(QorvType::record("Alert")));
  QorvType copy = t;
  EXPECT_EQ(copy, t);
  // Three levels down: list element, option content, record. The reference lets the rename act on
  // the copy's own record.
  auto& rec = std::get<ty::Record>(*std::get<ty::Option>(*std::get<ty::List>(copy).element).inner);
  rec.name = "Incident";
  EXPECT_NE(copy, t);
  const auto& orig =
      std::get<ty::Record>(*std::get<ty::Option>(*std::get<ty::List>(t).element).inner);
  EXPECT_EQ(orig.name, "Alert");
  // The first pair has the same inner type under different wrappers, the second the same wrapper
  // around different inner types. Both levels must count in equality.
  EXPECT_NE(QorvType::list(ty::Text{}), QorvType::option(ty::Text{}));
  EXPECT_NE(QorvType::list(ty::Text{}), QorvType::list(ty::Number{}));
}

// Fixes the position of chosen alternatives in each variant. Inserting a type ahead of ty::List,
// for instance, would turn its 14 into 15 and fail here, so code relying on index() is warned of a
// reorder.
TEST(TypeValue, VariantIndicesFollowDeclaredOrder) {
  EXPECT_EQ(QorvType(ty::Text{}).index(), 0u);
  EXPECT_EQ(QorvType(ty::ControlId{}).index(), 13u);
  EXPECT_EQ(QorvType::list(ty::Text{}).index(), 14u);
  EXPECT_EQ(QorvType::record("R").index(), 16u);
  EXPECT_EQ(QorvType::result(ty::Text{}, ty::Text{}).index(), 19u);
  EXPECT_EQ(QorvType(ty::Any{}).index(), 21u);
  EXPECT_EQ(StatementKind(StopStmt{}).index(), 8u);
  EXPECT_EQ(StatementKind(ReturnStmt{}).index(), 11u);
  EXPECT_EQ(StatementKind(DomainAction{}).index(), 17u);
  EXPECT_EQ(StatementKind(ExprStmt{}).index(), 28u);
  EXPECT_EQ(ExprKind(StringInterpolation{}).index(), 8u);
  EXPECT_EQ(TopLevelItem(ImportDecl{}).index(), 4u);
}

Statement value_stmt(StatementKind k, Span s) { return Statement{std::move(k), s}; }

TEST(StatementValue, AbsentOtherwiseDiffersFromEmpty) {
  const Expr cond = Expr::boolean(true, sp(5, 9));
  const WhenBlock absent{cond, {value_stmt(StopStmt{}, sp(10, 14))}, std::nullopt, sp(0, 20)};
  WhenBlock empty = absent;
  // emplace() without arguments makes the optional hold an empty vector. Assigning an empty
  // vector, as empty2 does below, must give the same state, and neither equals nullopt.
  empty.otherwise.emplace();
  EXPECT_NE(absent, empty);
  WhenBlock empty2 = absent;
  empty2.otherwise = std::vector<Statement>{};
  EXPECT_EQ(empty, empty2);
}

TEST(StatementValue, AbsentDetailsDifferFromEmpty) {
  const EvidenceRecord none{Expr::string("t", sp(9, 12)), std::nullopt, sp(0, 8)};
  // Differs from none only in holding an empty list instead of nullopt. The catch binding below is
  // held to the same rule with an empty name.
  const EvidenceRecord empty{Expr::string("t", sp(9, 12)), KeyValueList{}, sp(0, 8)};
  EXPECT_NE(none, empty);
  const TryCatch no_binding{{}, std::nullopt, {}, sp(0, 3)};
  const TryCatch empty_binding{{}, std::string{}, {}, sp(0, 3)};
  EXPECT_NE(no_binding, empty_binding);
}

TEST(StatementValue, ReturnMayHoldNothing) {
  const Statement bare = value_stmt(ReturnStmt{}, sp(0, 6));
  // The returned value is 0 on purpose: a zero result must not be taken for a bare return.
  const Statement with = value_stmt(ReturnStmt{Expr::number(0, sp(7, 8))}, sp(0, 6));
  EXPECT_FALSE(std::get<ReturnStmt>(bare.kind).value.has_value());
  EXPECT_NE(bare, with);
  EXPECT_NE(value_stmt(StopStmt{}, sp(0, 4)), value_stmt(BreakStmt{}, sp(0, 4)));
}

TEST(StatementValue, DuplicateKeysKeptInOrder) {
  // The body is a sequence of pairs, not a map, so both "k" entries stay and their order is part
  // of the value. Swapping them makes the actions unequal.
  const WebhookAction a{Expr::string("u", sp(8, 11)),
                        {{"k", Expr::number(1, sp(12, 13))}, {"k", Expr::number(2, sp(14, 15))}},
                        sp(0, 7)};
  ASSERT_EQ(a.body.size(), 2u);
  EXPECT_EQ(a.body[0].second, Expr::number(1, sp(12, 13)));
  EXPECT_EQ(a.body[1].second, Expr::number(2, sp(14, 15)));
  WebhookAction swapped = a;
  std::swap(swapped.body[0], swapped.body[1]);
  EXPECT_NE(swapped, a);
}

TEST(StatementValue, NestedBodiesCopyDeeply) {
  // The tree nests a firewall action in a do block, in a when block, in a check. The verb is
  // changed at the bottom of the copy, four levels under the program, and must still read "block"
  // in the original.
  const Expr cond = Expr::identifier("hit", sp(5, 8));
  Statement inner = value_stmt(DomainAction{domain::Firewall{}, "block", {Expr::identifier("ip", sp(30, 32))}, {}, sp(15, 23)},
                         sp(15, 23));
  Statement outer = value_stmt(WhenBlock{cond, {value_stmt(DoBlock{{inner}, sp(12, 14)}, sp(12, 14))}, std::nullopt, sp(0, 4)},
                         sp(0, 4));
  Program p{{CheckBlock{"c", std::nullopt, {outer}, sp(0, 40)}}, sp(0, 40)};
  Program copy = p;
  EXPECT_EQ(copy, p);
  auto& when = std::get<WhenBlock>(std::get<CheckBlock>(copy.items[0]).body[0].kind);
  auto& action = std::get<DomainAction>(std::get<DoBlock>(when.body[0].kind).body[0].kind);
  action.verb = "allow";
  EXPECT_NE(copy, p);
  const auto& orig_when = std::get<WhenBlock>(std::get<CheckBlock>(p.items[0]).body[0].kind);
  EXPECT_EQ(std::get<DomainAction>(std::get<DoBlock>(orig_when.body[0].kind).body[0].kind).verb,
            "block");
}

TEST(ActionValue, OtherAndCustomStayDistinctFromNamedVariants) {
  // Both show as "docker" but are different alternatives. Comparing display texts would therefore
  // merge values that equality keeps apart.
  const DomainModule other = domain::Other{"docker"};
  const DomainModule docker = domain::Docker{};
  EXPECT_NE(other, docker);
  EXPECT_EQ(display(other), display(docker));
  EXPECT_EQ(display(other), "docker");

  const NerithVerb custom = nerith::Custom{"ask"};
  const NerithVerb ask = nerith::Ask{};
  EXPECT_NE(custom, ask);
  EXPECT_EQ(display(custom), "ask");
  EXPECT_EQ(display(ask), "ask");

  EXPECT_NE(NotifyPlatform(platform::Custom{"slack"}), NotifyPlatform(platform::Slack{}));
}

TEST(ItemValue, IntentConstraintsCompareFieldByField) {
  IntentConstraints a;
  a.max_targets = 0;
  IntentConstraints b;
  EXPECT_NE(a, b);  // Some(0) is not None
  b.max_targets = 0;
  EXPECT_EQ(a, b);
  // The same two actions in another order: the list is compared as a sequence, not as a set.
  a.allowed_actions = {"block", "isolate"};
  b.allowed_actions = {"isolate", "block"};
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qorv::ast
