#pragma once
// The type pass: annotations against inferred types, operator operands,
// assignments to constants.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "ast/item.h"
#include "sema/error.h"
#include "sema/type_env.h"

namespace qorv::sema {

class KineticSafetyChecker;
class TaintTracker;

// The type's name as written in mismatch messages ("List[Text]").
std::string format_ty(const ast::QorvType& t);
void append_ty(std::string& out, const ast::QorvType& t);

class TypeChecker {
 public:
  TypeChecker();
  TypeChecker(const TypeChecker&) = delete;  // the env points at our constants
  TypeChecker& operator=(const TypeChecker&) = delete;

  // One item of a program, inside the program's scope (env.push_scope()
  // first): check blocks and functions get their own scopes.
  void check_item(const ast::TopLevelItem& item);
  void check_body(const std::vector<ast::Statement>& body);
  // The type lives in the tree or in this checker; typing reports what the
  // expression's operators find.
  const ast::QorvType& infer_type(const ast::Expr& expr);

  TypeEnv env;
  std::vector<SemaError> errors;
  // When set, fed every action and assignment this pass walks, at every
  // depth and in source order (the analysis' other passes): one walk of the
  // tree, not three.
  KineticSafetyChecker* kinetic = nullptr;
  TaintTracker* taint = nullptr;

 private:
  void check_statement(const ast::Statement& stmt);
  void bind(const std::string& name, const std::optional<ast::QorvType>& annotation,
            const ast::Expr& value, bool constant);
  // `depth`: how deep the recursion is, to hand a tall tree to walk().
  const ast::QorvType& type_of(const ast::Expr& expr, unsigned depth);
  void check_expr(const ast::Expr& expr, unsigned depth);
  const ast::QorvType& operator_type(const ast::Expr& expr, unsigned depth);
  void check_inner(const ast::Expr& expr, unsigned depth);
  const ast::QorvType& walk(const ast::Expr& root);
  const ast::QorvType& combine(const ast::Expr& expr, const ast::QorvType* const* children);
  // The type of a literal, a name or a dotted access.
  const ast::QorvType& leaf_type(const ast::Expr& leaf);
  const ast::QorvType& binary_type(const ast::BinaryOp& b, const ast::QorvType& l, const ast::QorvType& r,
                                   ast::Span at);
  [[gnu::noinline, gnu::cold]] void mismatch(std::string_view expected, const ast::QorvType& l,
                                             const ast::QorvType& r, ast::Span at);
  void scoped_body(const std::vector<ast::Statement>& body);

  // Scratch of walk(), kept to spare an allocation per expression.
  struct Frame {
    const ast::Expr* expr;
    std::size_t next;  // next child index
    std::size_t base;  // where this frame's child results start in results_
  };
  std::vector<Frame> frames_;
  std::vector<const ast::QorvType*> results_;

  const ast::QorvType text_{ast::ty::Text{}};
  const ast::QorvType number_{ast::ty::Number{}};
  const ast::QorvType boolean_{ast::ty::Boolean{}};
  const ast::QorvType duration_{ast::ty::Duration{}};
  const ast::QorvType object_{ast::ty::Object{}};
  const ast::QorvType list_any_;
  const ast::QorvType any_{ast::ty::Any{}};
};

}  // namespace qorv::sema
