/*
 * Turns tree nodes, lists and leaf values into text through one overload set, write_debug, whose
 * container templates call back into the set for their elements. debug_string creates the writer,
 * passes it by reference down the recursion and takes the text at the end. The writer is what the
 * calls share, so values go in in the order they are to appear and each open call needs its close.
 * Declarations come before the template bodies because argument-dependent lookup does not search
 * this namespace for strings or built-in types.
 */
#pragma once
// Debug rendering of the syntax tree (plain and pretty forms), written in one
// pass through support::DebugWriter. Records show their type name, variants
// their variant name only, boxes leave no trace.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "ast/span_debug.h"
#include "support/debug_writer.h"

namespace qorv::ast {

using support::DebugWriter;

// Leaves.
void write_debug(DebugWriter& w, const std::string& text);
void write_debug(DebugWriter& w, std::uint64_t v);
// A string literal passed directly would land here, since pointer to bool is a standard conversion
// and beats building a std::string. A plain int is ambiguous between the integer, bool and double
// overloads, so convert it first.
void write_debug(DebugWriter& w, bool v);
void write_debug(DebugWriter& w, double v);

// Containers: [..], Some(..)/None, the pointee, unnamed (key, value).
template <class T>
void write_debug(DebugWriter& w, const std::vector<T>& items);
template <class T>
void write_debug(DebugWriter& w, const std::optional<T>& v);
template <class T>
void write_debug(DebugWriter& w, const Box<T>& b);
template <class A, class B>
void write_debug(DebugWriter& w, const std::pair<A, B>& kv);

// Types.
void write_debug(DebugWriter& w, ApprovalMode v);
void write_debug(DebugWriter& w, Severity v);
void write_debug(DebugWriter& w, DurationUnit v);
void write_debug(DebugWriter& w, const DurationLit& v);
void write_debug(DebugWriter& w, const QorvType& v);

// Expressions.
void write_debug(DebugWriter& w, BinOp v);
// A scoped enum, like BinOp, does not convert to an integer, so it needs its own overload.
void write_debug(DebugWriter& w, UnOp v);
void write_debug(DebugWriter& w, const Literal& v);
// StringPart is an alias of std::variant over types in the nested namespace part, so a list of
// them finds this overload only because it is declared ahead of the vector template's body.
void write_debug(DebugWriter& w, const StringPart& v);
void write_debug(DebugWriter& w, const ObjectField& v);
void write_debug(DebugWriter& w, const Identifier& v);
void write_debug(DebugWriter& w, const DottedAccess& v);
void write_debug(DebugWriter& w, const BinaryOp& v);
void write_debug(DebugWriter& w, const UnaryOp& v);
void write_debug(DebugWriter& w, const FunctionCall& v);
void write_debug(DebugWriter& w, const ObjectLiteral& v);
void write_debug(DebugWriter& w, const ListLiteral& v);
void write_debug(DebugWriter& w, const StringInterpolation& v);
// An alternative converts implicitly to the variant. Without its own overload an Identifier would
// be wrapped in a temporary ExprKind and arrive here.
void write_debug(DebugWriter& w, const ExprKind& v);
void write_debug(DebugWriter& w, const Expr& v);

// Actions.
void write_debug(DebugWriter& w, const NamedArg& v);
void write_debug(DebugWriter& w, const DomainModule& v);
void write_debug(DebugWriter& w, const NotifyPlatform& v);
void write_debug(DebugWriter& w, TargetKind v);
void write_debug(DebugWriter& w, const NerithVerb& v);

// Statements.
void write_debug(DebugWriter& w, const SetVar& v);
void write_debug(DebugWriter& w, const ChangeVar& v);
void write_debug(DebugWriter& w, const KeepConst& v);
void write_debug(DebugWriter& w, const WhenBlock& v);
void write_debug(DebugWriter& w, const DoBlock& v);
void write_debug(DebugWriter& w, const EachLoop& v);
void write_debug(DebugWriter& w, const WhileLoop& v);
void write_debug(DebugWriter& w, const TryCatch& v);
void write_debug(DebugWriter& w, const WaitDuration& v);
void write_debug(DebugWriter& w, const AlertAction& v);
void write_debug(DebugWriter& w, const NotifyAction& v);
void write_debug(DebugWriter& w, const PagerAction& v);
void write_debug(DebugWriter& w, const WebhookAction& v);
void write_debug(DebugWriter& w, const TicketAction& v);
void write_debug(DebugWriter& w, const DomainAction& v);
void write_debug(DebugWriter& w, const EvidenceRecord& v);
void write_debug(DebugWriter& w, const ProofMake& v);
void write_debug(DebugWriter& w, const AuditLog& v);
void write_debug(DebugWriter& w, const ExportReport& v);
void write_debug(DebugWriter& w, const HashVerify& v);
void write_debug(DebugWriter& w, const SignArtifact& v);
void write_debug(DebugWriter& w, const VeltrixAnchor& v);
void write_debug(DebugWriter& w, const VeltrixVerify& v);
void write_debug(DebugWriter& w, const VeltrixNotarize& v);
void write_debug(DebugWriter& w, const NerithAction& v);
void write_debug(DebugWriter& w, const StatementKind& v);
void write_debug(DebugWriter& w, const Statement& v);

// Items.
void write_debug(DebugWriter& w, const Param& v);
void write_debug(DebugWriter& w, const RecordField& v);
void write_debug(DebugWriter& w, const IntentConstraints& v);
void write_debug(DebugWriter& w, const CheckBlock& v);
void write_debug(DebugWriter& w, const FunctionDef& v);
void write_debug(DebugWriter& w, const IntentDecl& v);
void write_debug(DebugWriter& w, const RecordDef& v);
void write_debug(DebugWriter& w, const ImportDecl& v);
// CheckBlock and the other alternatives have exact overloads above, which win over conversion to
// this variant.
void write_debug(DebugWriter& w, const TopLevelItem& v);
void write_debug(DebugWriter& w, const Program& v);

template <class T>
void write_debug(DebugWriter& w, const std::vector<T>& items) {
  // Open and close run for an empty list too. The loop passes no separators or indices to the
  // writer.
  w.open_list();
  for (const auto& item : items) write_debug(w, item);
  w.close_list();
}

template <class T>
void write_debug(DebugWriter& w, const std::optional<T>& v) {
  // Tests presence, not the value: a max_targets holding 0 is written as Some around 0, not None.
  // The early return also keeps *v from being read when empty.
  if (!v) {
    w.none();
    return;
  }
  w.open_some();
  write_debug(w, *v);
  w.close_some();
}

template <class T>
void write_debug(DebugWriter& w, const Box<T>& b) {
  // The box must hold a node, as it is dereferenced without a test.
  write_debug(w, *b);
}

template <class A, class B>
void write_debug(DebugWriter& w, const std::pair<A, B>& kv) {
  w.open_pair();
  write_debug(w, kv.first);
  write_debug(w, kv.second);
  w.close_pair();
}

// Each call has its own writer, with the form fixed at construction, so no text carries over
// between calls. T needs a write_debug overload.
template <class T>
std::string debug_string(const T& v, bool pretty) {
  DebugWriter w(pretty);
  write_debug(w, v);
  return w.take();
}

std::string debug_pretty(const Program& p);

}  // namespace qorv::ast
