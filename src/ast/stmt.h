/*
 * Defines what a parsed statement is: a variant with one payload type per statement kind, wrapped
 * in Statement together with a position. Payloads own their expressions and nested statement lists
 * by value, so copying or destroying a Statement does the same to the whole subtree. Block
 * payloads hold lists of Statement before that type is complete, which is why it is declared up
 * front and defined last. The defaulted comparisons include every member, spans too, so equal code
 * at two positions compares unequal here; ast/same.h offers the comparison without spans. The
 * order of the variant's alternatives is shared with the name table after it.
 */
#pragma once
// Statements and their payload records.
#include <array>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "ast/action.h"
#include "ast/expr.h"
#include "ast/span.h"
#include "ast/types.h"

namespace qorv::ast {
struct Statement;
}  // namespace qorv::ast
// Stands at global scope and ahead of the first std::vector<Statement> member below, with only the
// forward declaration of Statement to work from.
QORV_AST_LIST_STORAGE(qorv::ast::Statement)

namespace qorv::ast {

// Ordered (key, value) pairs; a key may occur more than once.
using KeyValueList = std::vector<std::pair<std::string, Expr>>;

struct SetVar {
  std::string name;
  // Holds no value when there is no annotation, which is distinct from an annotation of Any.
  std::optional<QorvType> type_annotation;
  Expr value;
  Span span;
  friend bool operator==(const SetVar&, const SetVar&) = default;
};
struct ChangeVar {
  std::string name;
  Expr value;
  Span span;
  friend bool operator==(const ChangeVar&, const ChangeVar&) = default;
};
struct KeepConst {
  std::string name;
  std::optional<QorvType> type_annotation;
  Expr value;
  Span span;
  friend bool operator==(const KeepConst&, const KeepConst&) = default;
};
struct WhenBlock {
  Expr condition;
  std::vector<Statement> body;
  // Code that visits nested statements must test this before dereferencing it, as
  // for_each_nested_body does.
  std::optional<std::vector<Statement>> otherwise;  // absent differs from empty
  Span span;
  friend bool operator==(const WhenBlock&, const WhenBlock&) = default;
};
struct DoBlock {
  std::vector<Statement> body;
  Span span;
  friend bool operator==(const DoBlock&, const DoBlock&) = default;
};
struct EachLoop {
  std::string item;
  Expr collection;
  std::vector<Statement> body;
  Span span;
  friend bool operator==(const EachLoop&, const EachLoop&) = default;
};
struct WhileLoop {
  Expr condition;
  std::vector<Statement> body;
  Span span;
  friend bool operator==(const WhileLoop&, const WhileLoop&) = default;
};
struct TryCatch {
  std::vector<Statement> try_body;
  // No value and an empty string are two different states, and both comparisons tell them apart.
  std::optional<std::string> error_binding;
  std::vector<Statement> catch_body;
  Span span;
  friend bool operator==(const TryCatch&, const TryCatch&) = default;
};
struct WaitDuration {
  DurationLit duration;
  Span span;
  friend bool operator==(const WaitDuration&, const WaitDuration&) = default;
};
struct AlertAction {
  // An alert whose severity is never set counts as Critical. TicketAction below keeps an optional
  // instead, so there a severity left out stays visible.
  Severity severity = Severity::Critical;
  Expr message;
  Span span;
  friend bool operator==(const AlertAction&, const AlertAction&) = default;
};
struct NotifyAction {
  NotifyPlatform platform;
  TargetKind target_kind = TargetKind::Channel;
  Expr target;
  Expr message;
  Span span;
  friend bool operator==(const NotifyAction&, const NotifyAction&) = default;
};
struct PagerAction {
  Expr message;
  Span span;
  friend bool operator==(const PagerAction&, const PagerAction&) = default;
};
struct WebhookAction {
  Expr url;
  // Not optional, unlike the details of the records below: no entries is the only way to express a
  // missing body.
  KeyValueList body;
  Span span;
  friend bool operator==(const WebhookAction&, const WebhookAction&) = default;
};
struct TicketAction {
  Expr title;
  std::optional<Severity> severity;
  std::vector<NamedArg> extra;
  Span span;
  friend bool operator==(const TicketAction&, const TicketAction&) = default;
};
struct DomainAction {
  DomainModule module;
  std::string verb;
  // The two lists do not record how positional and named arguments were interleaved; only the
  // order within each list survives.
  std::vector<Expr> positional_args;
  std::vector<NamedArg> named_args;
  Span span;
  friend bool operator==(const DomainAction&, const DomainAction&) = default;
};
struct EvidenceRecord {
  Expr title;
  // Three states are kept apart: no details, details without entries, and details with entries.
  std::optional<KeyValueList> details;
  Span span;
  friend bool operator==(const EvidenceRecord&, const EvidenceRecord&) = default;
};
struct ProofMake {
  Expr proof_type;
  std::optional<KeyValueList> details;
  Span span;
  friend bool operator==(const ProofMake&, const ProofMake&) = default;
};
struct AuditLog {
  Expr event;
  std::optional<KeyValueList> details;
  Span span;
  friend bool operator==(const AuditLog&, const AuditLog&) = default;
};
struct ExportReport {
  Expr format;
  Expr path;
  Span span;
  friend bool operator==(const ExportReport&, const ExportReport&) = default;
};
struct HashVerify {
  Expr file;
  Expr expected_hash;
  Span span;
  friend bool operator==(const HashVerify&, const HashVerify&) = default;
};
struct SignArtifact {
  Expr artifact;
  Span span;
  friend bool operator==(const SignArtifact&, const SignArtifact&) = default;
};
struct VeltrixAnchor {
  Expr evidence_pack_id;
  Span span;
  friend bool operator==(const VeltrixAnchor&, const VeltrixAnchor&) = default;
};
struct VeltrixVerify {
  Expr file;
  Span span;
  friend bool operator==(const VeltrixVerify&, const VeltrixVerify&) = default;
};
struct VeltrixNotarize {
  Expr report;
  Span span;
  friend bool operator==(const VeltrixNotarize&, const VeltrixNotarize&) = default;
};
struct NerithAction {
  NerithVerb verb;
  std::vector<Expr> args;
  std::vector<NamedArg> named_args;
  Span span;
  friend bool operator==(const NerithAction&, const NerithAction&) = default;
};

// Statement variants without a payload record of their own.
struct StopStmt {
  // With no members, two values are always equal. The position of such a statement is found only
  // in Statement::span.
  friend bool operator==(const StopStmt&, const StopStmt&) = default;
};
struct BreakStmt {
  friend bool operator==(const BreakStmt&, const BreakStmt&) = default;
};
struct ReturnStmt {
  // No value stands for a bare return; test it before use.
  std::optional<Expr> value;
  friend bool operator==(const ReturnStmt&, const ReturnStmt&) = default;
};
struct ExprStmt {
  Expr expr;
  friend bool operator==(const ExprStmt&, const ExprStmt&) = default;
};

// Index : variant (payload type)
//  0 SetVar  1 ChangeVar  2 KeepConst  3 When(WhenBlock)  4 Do(DoBlock)
//  5 Each(EachLoop)  6 While(WhileLoop)  7 TryCatch  8 Stop(StopStmt)
//  9 Wait(WaitDuration)  10 Break(BreakStmt)  11 Return(ReturnStmt)
//  12 Alert(AlertAction)  13 Notify(NotifyAction)  14 Pager(PagerAction)
//  15 Webhook(WebhookAction)  16 Ticket(TicketAction)  17 Domain(DomainAction)
//  18 Evidence(EvidenceRecord)  19 Proof(ProofMake)  20 Audit(AuditLog)
//  21 Export(ExportReport)  22 HashVerify  23 Sign(SignArtifact)
//  24 VeltrixAnchor  25 VeltrixVerify  26 VeltrixNotarize
//  27 Nerith(NerithAction)  28 Expr(ExprStmt)
using StatementKind =
    std::variant<SetVar, ChangeVar, KeepConst, WhenBlock, DoBlock, EachLoop, WhileLoop, TryCatch,
                 StopStmt, WaitDuration, BreakStmt, ReturnStmt, AlertAction, NotifyAction,
                 PagerAction, WebhookAction, TicketAction, DomainAction, EvidenceRecord, ProofMake,
                 AuditLog, ExportReport, HashVerify, SignArtifact, VeltrixAnchor, VeltrixVerify,
                 VeltrixNotarize, NerithAction, ExprStmt>;
// Indexed by kind.index(), so the order must follow StatementKind exactly: a WaitDuration has
// index 9 and reads "Wait". Several names are shorter than their payload type, such as "When" for
// WhenBlock.
inline constexpr std::array<std::string_view, 29> kStatementKindNames = {
    "SetVar",   "ChangeVar",  "KeepConst",     "When",          "Do",
    "Each",     "While",      "TryCatch",      "Stop",          "Wait",
    "Break",    "Return",     "Alert",         "Notify",        "Pager",
    "Webhook",  "Ticket",     "Domain",        "Evidence",      "Proof",
    "Audit",    "Export",     "HashVerify",    "Sign",          "VeltrixAnchor",
    "VeltrixVerify", "VeltrixNotarize", "Nerith", "Expr"};
// Catches an alternative added without a name, or the reverse, but not two entries in the wrong
// order. Insert a new kind at the same place in both lists, since every later index shifts.
static_assert(kStatementKindNames.size() == std::variant_size_v<StatementKind>);

struct Statement {
  // There is no empty state: a default Statement holds the first alternative, a blank SetVar.
  // Reordering the variant would change that.
  StatementKind kind;
  Span span;  // the span of the statement's first token

  // As Expr's: a default statement, read into where it lives, is built
  // member by member instead of being zero-filled first.
  Statement() noexcept {}
  // An empty statement of kind K: a parser that knows the kind from the
  // first token builds that and nothing else.
  template <class K>
  explicit Statement(std::in_place_type_t<K> k) : kind(k) {}
  // Takes a payload directly, such as a WhenBlock, and moves or copies it straight into the
  // variant without a temporary StatementKind. The constraint keeps out types from which the
  // variant cannot be built.
  template <class K>
    requires std::constructible_from<StatementKind, K&&>
  Statement(K&& k, Span s) : kind(std::forward<K>(k)), span(s) {}
  // For a caller that already has a whole variant. When both constructors fit equally well, the
  // language prefers this one because it is not a template.
  Statement(StatementKind k, Span s) : kind(std::move(k)), span(s) {}
  // Compares the span as well as the kind, so it answers whether two statements are identical,
  // position included.
  friend bool operator==(const Statement&, const Statement&) = default;
};

}  // namespace qorv::ast
