/*
 * Compares two syntax trees by recursive descent through one overload set, eq, where a node type's
 * overload lists the members that count. Templates handle boxes, lists, optionals, pairs and
 * variants and call back into the set for what those hold, so a statement is followed down to its
 * strings, numbers and enums. Spans drop out because no overload mentions them, and a member newly
 * added to a node is ignored in the same way until its overload names it. The node types' own
 * defaulted == is avoided for nodes because it takes spans into account. The two functions after
 * the unnamed namespace are the way in.
 */
#include "ast/same.h"

#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qorv::ast {
namespace {

// Leaves without spans inside compare with ==.
template <class T>
bool eq(const T& a, const T& b)
  requires(std::is_arithmetic_v<T> || std::is_enum_v<T>)
{
  // The constraint admits only numbers and enums. A class type without an overload of its own
  // therefore cannot land here and be compared by its ==, which would let spans decide the answer.
  return a == b;
}
bool eq(const std::string& a, const std::string& b) { return a == b; }
// QorvType derives from std::variant, so the variant template below could match it too; this plain
// function is the closer match and wins. Types carry no spans, so == is enough.
bool eq(const QorvType& a, const QorvType& b) { return a == b; }
bool eq(const DomainModule& a, const DomainModule& b) { return a == b; }
bool eq(const NotifyPlatform& a, const NotifyPlatform& b) { return a == b; }
bool eq(const NerithVerb& a, const NerithVerb& b) { return a == b; }
bool eq(const Literal& a, const Literal& b) { return a == b; }

// Every overload is declared before the generic ones that call them.
template <class T>
bool eq(const Box<T>& a, const Box<T>& b);
// The element type may be a node, so std::vector's own == will not do: it would call the element's
// ==, spans included.
template <class T>
bool eq(const std::vector<T>& a, const std::vector<T>& b);
template <class T>
bool eq(const std::optional<T>& a, const std::optional<T>& b);
template <class A, class B>
bool eq(const std::pair<A, B>& a, const std::pair<A, B>& b);
template <class... T>
bool eq(const std::variant<T...>& a, const std::variant<T...>& b);
// These declarations are what lets the templates below find the overloads. Argument-dependent
// lookup in qorv::ast does not look inside the unnamed namespace, so a template body sees only
// what was declared before it. An overload for a new node type has to be declared here as well as
// defined further down. The first six repeat functions already defined above, which is allowed.
bool eq(const std::string&, const std::string&);
bool eq(const QorvType&, const QorvType&);
bool eq(const DomainModule&, const DomainModule&);
bool eq(const NotifyPlatform&, const NotifyPlatform&);
bool eq(const NerithVerb&, const NerithVerb&);
bool eq(const Literal&, const Literal&);
bool eq(const part::Literal&, const part::Literal&);
bool eq(const part::Interpolated&, const part::Interpolated&);
bool eq(const Identifier&, const Identifier&);
bool eq(const DottedAccess&, const DottedAccess&);
bool eq(const BinaryOp&, const BinaryOp&);
bool eq(const UnaryOp&, const UnaryOp&);
bool eq(const FunctionCall&, const FunctionCall&);
bool eq(const ObjectField&, const ObjectField&);
bool eq(const ObjectLiteral&, const ObjectLiteral&);
bool eq(const ListLiteral&, const ListLiteral&);
bool eq(const StringInterpolation&, const StringInterpolation&);
bool eq(const Expr&, const Expr&);
bool eq(const NamedArg&, const NamedArg&);
bool eq(const SetVar&, const SetVar&);
bool eq(const ChangeVar&, const ChangeVar&);
bool eq(const KeepConst&, const KeepConst&);
bool eq(const WhenBlock&, const WhenBlock&);
bool eq(const DoBlock&, const DoBlock&);
bool eq(const EachLoop&, const EachLoop&);
bool eq(const WhileLoop&, const WhileLoop&);
bool eq(const TryCatch&, const TryCatch&);
bool eq(const StopStmt&, const StopStmt&);
bool eq(const BreakStmt&, const BreakStmt&);
bool eq(const WaitDuration&, const WaitDuration&);
bool eq(const ReturnStmt&, const ReturnStmt&);
bool eq(const AlertAction&, const AlertAction&);
bool eq(const NotifyAction&, const NotifyAction&);
bool eq(const PagerAction&, const PagerAction&);
bool eq(const WebhookAction&, const WebhookAction&);
bool eq(const TicketAction&, const TicketAction&);
bool eq(const DomainAction&, const DomainAction&);
bool eq(const EvidenceRecord&, const EvidenceRecord&);
bool eq(const ProofMake&, const ProofMake&);
bool eq(const AuditLog&, const AuditLog&);
bool eq(const ExportReport&, const ExportReport&);
bool eq(const HashVerify&, const HashVerify&);
bool eq(const SignArtifact&, const SignArtifact&);
bool eq(const VeltrixAnchor&, const VeltrixAnchor&);
bool eq(const VeltrixVerify&, const VeltrixVerify&);
bool eq(const VeltrixNotarize&, const VeltrixNotarize&);
bool eq(const NerithAction&, const NerithAction&);
bool eq(const ExprStmt&, const ExprStmt&);
bool eq(const Statement&, const Statement&);
bool eq(const Param&, const Param&);
bool eq(const RecordField&, const RecordField&);
bool eq(const IntentKey&, const IntentKey&);
bool eq(const CheckBlock&, const CheckBlock&);
bool eq(const FunctionDef&, const FunctionDef&);
bool eq(const IntentDecl&, const IntentDecl&);
bool eq(const RecordDef&, const RecordDef&);
bool eq(const ImportDecl&, const ImportDecl&);

template <class T>
bool eq(const Box<T>& a, const Box<T>& b) {
  // Compares the boxed values, not their addresses, so two separately built trees can be equal.
  // Both boxes are dereferenced without a check and must hold a value.
  return eq(*a, *b);
}
template <class T>
bool eq(const std::vector<T>& a, const std::vector<T>& b) {
  // The size check comes first because the loop indexes b with a's positions. Two empty lists are
  // equal; elements pair up by position, so the same elements in another order are not.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!eq(a[i], b[i])) return false;
  return true;
}
template <class T>
bool eq(const std::optional<T>& a, const std::optional<T>& b) {
  // Absent equals only absent. Once the states agree, testing a alone tells whether both hold a
  // value, so neither dereference below can hit an empty optional.
  if (a.has_value() != b.has_value()) return false;
  return !a || eq(*a, *b);
}
template <class A, class B>
bool eq(const std::pair<A, B>& a, const std::pair<A, B>& b) {
  // Used for the entries of key and value lists: the key goes to the string overload, the value to
  // the Expr one.
  return eq(a.first, b.first) && eq(a.second, b.second);
}
template <class... T>
bool eq(const std::variant<T...>& a, const std::variant<T...>& b) {
  // Different alternatives are never equal. This check also guarantees that the std::get below
  // finds its alternative in b and does not throw.
  if (a.index() != b.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using X = std::decay_t<decltype(x)>;
        // Picking b's value by type rather than by index compiles only while each alternative type
        // occurs once in the variant.
        return eq(x, std::get<X>(b));
      },
      a);
}

// ---- expressions ----
bool eq(const part::Literal& a, const part::Literal& b) { return a.text == b.text; }
bool eq(const part::Interpolated& a, const part::Interpolated& b) { return eq(a.expr, b.expr); }
bool eq(const Identifier& a, const Identifier& b) { return a.name == b.name; }
bool eq(const DottedAccess& a, const DottedAccess& b) { return a.parts == b.parts; }
bool eq(const BinaryOp& a, const BinaryOp& b) {
  // The operator is compared first, so a mismatch ends the comparison before either subtree is
  // walked. Operands keep their sides: x + 1 and 1 + x are different.
  return a.op == b.op && eq(a.lhs, b.lhs) && eq(a.rhs, b.rhs);
}
bool eq(const UnaryOp& a, const UnaryOp& b) { return a.op == b.op && eq(a.operand, b.operand); }
bool eq(const FunctionCall& a, const FunctionCall& b) {
  return a.name == b.name && eq(a.args, b.args);
}
bool eq(const ObjectField& a, const ObjectField& b) {
  // The key is compared per field and the fields by position, so {a: 1, b: 2} and {b: 2, a: 1} are
  // not the same object literal.
  return a.key == b.key && eq(a.value, b.value);
}
bool eq(const ObjectLiteral& a, const ObjectLiteral& b) { return eq(a.fields, b.fields); }
bool eq(const ListLiteral& a, const ListLiteral& b) { return eq(a.items, b.items); }
// Parts are matched one to one. The same text cut into a different number of parts compares
// unequal.
bool eq(const StringInterpolation& a, const StringInterpolation& b) { return eq(a.parts, b.parts); }
// Only kind decides; nothing else an Expr holds affects the answer.
bool eq(const Expr& a, const Expr& b) { return eq(a.kind, b.kind); }
bool eq(const NamedArg& a, const NamedArg& b) { return a.name == b.name && eq(a.value, b.value); }

// ---- statements ----
bool eq(const SetVar& a, const SetVar& b) {
  // A variable with a written type and one without differ, even if the value would imply that
  // type.
  return a.name == b.name && eq(a.type_annotation, b.type_annotation) && eq(a.value, b.value);
}
bool eq(const ChangeVar& a, const ChangeVar& b) { return a.name == b.name && eq(a.value, b.value); }
bool eq(const KeepConst& a, const KeepConst& b) {
  return a.name == b.name && eq(a.type_annotation, b.type_annotation) && eq(a.value, b.value);
}
bool eq(const WhenBlock& a, const WhenBlock& b) {
  // A when with no otherwise part differs from one whose otherwise part is empty, because the
  // optional is compared before the list inside it.
  return eq(a.condition, b.condition) && eq(a.body, b.body) && eq(a.otherwise, b.otherwise);
}
bool eq(const DoBlock& a, const DoBlock& b) { return eq(a.body, b.body); }
bool eq(const EachLoop& a, const EachLoop& b) {
  return a.item == b.item && eq(a.collection, b.collection) && eq(a.body, b.body);
}
bool eq(const WhileLoop& a, const WhileLoop& b) {
  return eq(a.condition, b.condition) && eq(a.body, b.body);
}
bool eq(const TryCatch& a, const TryCatch& b) {
  // The binding is an optional string with no span inside, so the plain == serves; the two bodies
  // have to go through eq.
  return eq(a.try_body, b.try_body) && a.error_binding == b.error_binding &&
         eq(a.catch_body, b.catch_body);
}
// There is nothing to compare: the variant overload has already established that both sides are a
// stop.
bool eq(const StopStmt&, const StopStmt&) { return true; }
bool eq(const BreakStmt&, const BreakStmt&) { return true; }
// Value and unit are compared as written, without conversion: 60 seconds and 1 minute are
// different.
bool eq(const WaitDuration& a, const WaitDuration& b) { return a.duration == b.duration; }
// A bare return equals only another bare return.
bool eq(const ReturnStmt& a, const ReturnStmt& b) { return eq(a.value, b.value); }
bool eq(const AlertAction& a, const AlertAction& b) {
  return a.severity == b.severity && eq(a.message, b.message);
}
bool eq(const NotifyAction& a, const NotifyAction& b) {
  // Plain enum members use ==, while target and message are expressions and must go through eq to
  // leave their spans out.
  return eq(a.platform, b.platform) && a.target_kind == b.target_kind && eq(a.target, b.target) &&
         eq(a.message, b.message);
}
bool eq(const PagerAction& a, const PagerAction& b) { return eq(a.message, b.message); }
bool eq(const WebhookAction& a, const WebhookAction& b) {
  // Body entries pair up by position, so reordered or repeated keys make two webhooks differ.
  return eq(a.url, b.url) && eq(a.body, b.body);
}
bool eq(const TicketAction& a, const TicketAction& b) {
  // Leaving the severity out differs from stating one, whichever it is.
  return eq(a.title, b.title) && a.severity == b.severity && eq(a.extra, b.extra);
}
bool eq(const DomainAction& a, const DomainAction& b) {
  // Positional and named arguments are two separate lists: passing the same value by name instead
  // of by position makes the actions differ. Named arguments are also compared in order.
  return eq(a.module, b.module) && a.verb == b.verb && eq(a.positional_args, b.positional_args) &&
         eq(a.named_args, b.named_args);
}
bool eq(const EvidenceRecord& a, const EvidenceRecord& b) {
  // Absent details and an empty details list are not the same; the proof and audit records below
  // follow this rule too.
  return eq(a.title, b.title) && eq(a.details, b.details);
}
bool eq(const ProofMake& a, const ProofMake& b) {
  return eq(a.proof_type, b.proof_type) && eq(a.details, b.details);
}
bool eq(const AuditLog& a, const AuditLog& b) {
  return eq(a.event, b.event) && eq(a.details, b.details);
}
bool eq(const ExportReport& a, const ExportReport& b) {
  return eq(a.format, b.format) && eq(a.path, b.path);
}
bool eq(const HashVerify& a, const HashVerify& b) {
  return eq(a.file, b.file) && eq(a.expected_hash, b.expected_hash);
}
bool eq(const SignArtifact& a, const SignArtifact& b) { return eq(a.artifact, b.artifact); }
bool eq(const VeltrixAnchor& a, const VeltrixAnchor& b) {
  return eq(a.evidence_pack_id, b.evidence_pack_id);
}
bool eq(const VeltrixVerify& a, const VeltrixVerify& b) { return eq(a.file, b.file); }
bool eq(const VeltrixNotarize& a, const VeltrixNotarize& b) { return eq(a.report, b.report); }
bool eq(const NerithAction& a, const NerithAction& b) {
  return eq(a.verb, b.verb) && eq(a.args, b.args) && eq(a.named_args, b.named_args);
}
bool eq(const ExprStmt& a, const ExprStmt& b) { return eq(a.expr, b.expr); }
// Leaves out the statement's own span, as the payload overloads leave out theirs.
bool eq(const Statement& a, const Statement& b) { return eq(a.kind, b.kind); }

// ---- items ----
bool eq(const Param& a, const Param& b) { return a.name == b.name && a.param_type == b.param_type; }
bool eq(const RecordField& a, const RecordField& b) {
  return a.name == b.name && a.field_type == b.field_type && a.optional == b.optional;
}
// Only the name counts, so unknown keys of an intent match by spelling and order.
bool eq(const IntentKey& a, const IntentKey& b) { return a.name == b.name; }
bool eq(const CheckBlock& a, const CheckBlock& b) {
  return a.name == b.name && a.intent == b.intent && eq(a.body, b.body);
}
bool eq(const FunctionDef& a, const FunctionDef& b) {
  // Parameter names count as well as their types: renaming a parameter makes a different function
  // even if the body never uses it.
  return a.name == b.name && eq(a.params, b.params) && a.return_type == b.return_type &&
         eq(a.body, b.body);
}
bool eq(const IntentDecl& a, const IntentDecl& b) {
  return a.name == b.name && a.constraints == b.constraints && eq(a.unknown_keys, b.unknown_keys);
}
bool eq(const RecordDef& a, const RecordDef& b) { return a.name == b.name && eq(a.fields, b.fields); }
bool eq(const ImportDecl& a, const ImportDecl& b) { return a.path == b.path; }

}  // namespace

bool same_statement(const Statement& a, const Statement& b) { return eq(a, b); }
// No overload names TopLevelItem itself, so the call is resolved among the others.
bool same_item(const TopLevelItem& a, const TopLevelItem& b) { return eq(a, b); }

}  // namespace qorv::ast
