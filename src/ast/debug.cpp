/*
 * Renders syntax tree nodes as debug text through overloaded write_debug functions that drive a
 * DebugWriter. A record opens, writes its fields in order and closes; a sum takes its name from a
 * table by variant index and wraps a payload as a tuple. The overloads call one another through
 * write_field and write_variant, so nested nodes recurse until scalars, enums or tags end the
 * walk. Output follows the name tables, which must keep the order of their enums and variants.
 */
#include "ast/debug.h"
#include "support/overload.h"

#include <type_traits>

namespace qorv::ast {
namespace {

using support::Overload;

// The enumerator's value is the array index, so the enum must count up from 0 without gaps and
// `names` must follow its declaration order. TargetKind::To has value 1 and prints as "To".
template <class E, std::size_t N>
void write_enum(DebugWriter& w, const std::array<std::string_view, N>& names, E v) {
  w.atom(names[static_cast<std::size_t>(v)]);
}

// Variant `name` holding one payload: Name(payload).
template <class T>
void write_variant(DebugWriter& w, std::string_view name, const T& payload) {
  w.open_tuple(name);
  write_debug(w, payload);
  w.close_tuple();
}

// The label has to reach the writer before the value, since the value may itself open a nested
// record or tuple.
template <class T>
void write_field(DebugWriter& w, std::string_view name, const T& value) {
  w.field(name);
  write_debug(w, value);
}

// A sum whose payload-less alternatives are tags: tags render as the bare
// name, the others as Name(payload) with the payload given by `payload`.
template <class V, std::size_t N, class Payload>
void write_sum(DebugWriter& w, const V& v, const std::array<std::string_view, N>& names,
               Payload payload) {
  // The name is chosen by position, not by type: a NotifyPlatform holding Custom has index 5 and
  // takes names[5], "Custom". Inserting an alternative without moving the table entries would
  // shift the names after it.
  const std::string_view name = names[v.index()];
  std::visit(
      [&](const auto& alt) {
        using T = std::decay_t<decltype(alt)>;
        // This tests the type, not the value: Slack has no members and prints as a bare name,
        // while a Custom with an empty string still prints as a tuple. The other branch is
        // discarded for tags, so a payload callable may use members that tags lack.
        if constexpr (std::is_empty_v<T>) {
          w.atom(name);
        } else {
          w.open_tuple(name);
          // The callable may write more than one value here, or none; each lands inside the tuple
          // just opened.
          payload(alt);
          w.close_tuple();
        }
      },
      v);
}

}  // namespace

// Pass a std::string to these scalar overloads, not a string literal: a character pointer converts
// to bool in preference to std::string and would print as a boolean.
void write_debug(DebugWriter& w, const std::string& text) { w.text(text); }
void write_debug(DebugWriter& w, std::uint64_t v) { w.unsigned_integer(v); }
void write_debug(DebugWriter& w, bool v) { w.boolean(v); }
void write_debug(DebugWriter& w, double v) { w.floating(v); }

// ---- types ----

void write_debug(DebugWriter& w, ApprovalMode v) { write_enum(w, kApprovalModeNames, v); }
void write_debug(DebugWriter& w, Severity v) { write_enum(w, kSeverityNames, v); }
void write_debug(DebugWriter& w, DurationUnit v) { write_enum(w, kDurationUnitNames, v); }

// Value and unit are written as stored, without conversion, so equal lengths in different units
// render differently.
void write_debug(DebugWriter& w, const DurationLit& v) {
  w.open_record("DurationLit");
  write_field(w, "value", v.value);
  write_field(w, "unit", v.unit);
  w.close_record();
}

void write_debug(DebugWriter& w, const QorvType& v) {
  // The catch-all at the end also accepts a new alternative with members, which would then print
  // as a tuple without its payload, so such an alternative needs its own handler here.
  write_sum(w, v.base(), kQorvTypeNames,
            Overload{
                [&](const ty::List& t) { write_debug(w, t.element); },
                [&](const ty::Record& t) { write_debug(w, t.name); },
                [&](const ty::Tainted& t) { write_debug(w, t.inner); },
                [&](const ty::Option& t) { write_debug(w, t.inner); },
                [&](const ty::Result& t) {
                  // Two writes in one tuple: the success type comes first, then the error type.
                  write_debug(w, t.ok);
                  write_debug(w, t.err);
                },
                [](const auto&) {},
            });
}

// ---- expressions ----

void write_debug(DebugWriter& w, BinOp v) { write_enum(w, kBinOpNames, v); }
void write_debug(DebugWriter& w, UnOp v) { write_enum(w, kUnOpNames, v); }

// A literal alternative must either have no members or keep its payload in a member called
// `value`.
void write_debug(DebugWriter& w, const Literal& v) {
  write_sum(w, v, kLiteralNames, [&](const auto& l) { write_debug(w, l.value); });
}

// With no catch-all here, a new alternative with members does not compile until it gets a handler.
void write_debug(DebugWriter& w, const StringPart& v) {
  write_sum(w, v, kStringPartNames,
            Overload{
                [&](const part::Literal& p) { write_debug(w, p.text); },
                [&](const part::Interpolated& p) { write_debug(w, p.expr); },
            });
}

void write_debug(DebugWriter& w, const ObjectField& v) {
  w.open_record("ObjectField");
  write_field(w, "key", v.key);
  write_field(w, "value", v.value);
  w.close_record();
}

void write_debug(DebugWriter& w, const Identifier& v) { write_variant(w, "Identifier", v.name); }
// The parts go in as one payload, so the list's own rendering sits inside the tuple.
void write_debug(DebugWriter& w, const DottedAccess& v) {
  write_variant(w, "DottedAccess", v.parts);
}

// Each operand is rendered by recursion, so the output shows the grouping held in the tree, and
// call depth grows with the nesting of the expression.
void write_debug(DebugWriter& w, const BinaryOp& v) {
  w.open_record("BinaryOp");
  write_field(w, "op", v.op);
  write_field(w, "lhs", v.lhs);
  write_field(w, "rhs", v.rhs);
  w.close_record();
}

void write_debug(DebugWriter& w, const UnaryOp& v) {
  w.open_record("UnaryOp");
  write_field(w, "op", v.op);
  write_field(w, "operand", v.operand);
  w.close_record();
}

void write_debug(DebugWriter& w, const FunctionCall& v) {
  w.open_record("FunctionCall");
  write_field(w, "name", v.name);
  write_field(w, "args", v.args);
  w.close_record();
}

void write_debug(DebugWriter& w, const ObjectLiteral& v) {
  write_variant(w, "ObjectLiteral", v.fields);
}
void write_debug(DebugWriter& w, const ListLiteral& v) { write_variant(w, "ListLiteral", v.items); }
void write_debug(DebugWriter& w, const StringInterpolation& v) {
  write_variant(w, "StringInterpolation", v.parts);
}

void write_debug(DebugWriter& w, const ExprKind& v) {
  // The alternatives other than Literal print their own type name, so wrapping them again would
  // give Identifier(Identifier(...)). Literal's overload prints only the name of the literal
  // alternative, so it is wrapped here, and it must keep entry 0 of kExprKindNames.
  std::visit(Overload{
                 [&](const Literal& l) { write_variant(w, kExprKindNames[0], l); },
                 [&](const auto& alt) { write_debug(w, alt); },
             },
             v);
}

void write_debug(DebugWriter& w, const Expr& v) {
  w.open_record("Expr");
  write_field(w, "kind", v.kind);
  write_field(w, "span", v.span);
  w.close_record();
}

// ---- actions ----

void write_debug(DebugWriter& w, const NamedArg& v) {
  w.open_record("NamedArg");
  write_field(w, "name", v.name);
  write_field(w, "value", v.value);
  w.close_record();
}

// Prints the variant name, such as Firewall, not the lower-case word that display() gives.
void write_debug(DebugWriter& w, const DomainModule& v) {
  write_sum(w, v, kDomainModuleNames, Overload{
                                          [&](const domain::Other& o) { write_debug(w, o.text); },
                                          [](const auto&) {},
                                      });
}

void write_debug(DebugWriter& w, const NotifyPlatform& v) {
  write_sum(w, v, kNotifyPlatformNames,
            Overload{
                [&](const platform::Custom& c) { write_debug(w, c.text); },
                [](const auto&) {},
            });
}

void write_debug(DebugWriter& w, TargetKind v) { write_enum(w, kTargetKindNames, v); }

// As with modules, the variant name is printed: ExtractIoc, where display() gives extract_ioc.
// Custom, at index 9, adds its text.
void write_debug(DebugWriter& w, const NerithVerb& v) {
  write_sum(w, v, kNerithVerbNames, Overload{
                                        [&](const nerith::Custom& c) { write_debug(w, c.text); },
                                        [](const auto&) {},
                                    });
}

// ---- statements ----
// Each payload record renders as a record named after its type.
#define QORV_RECORD(T) \
  void write_debug(DebugWriter& w, const T& v) { \
    w.open_record(#T);
// The label is the member's own spelling, so renaming a member in the tree also changes the debug
// output.
#define QORV_FIELD(F) write_field(w, #F, v.F);
// Closes both the record and the function body that QORV_RECORD leaves open, so the two must come
// in pairs with the fields between them.
#define QORV_END \
  w.close_record(); \
  }

// Fields print in the order listed, whatever the struct's declaration order. A member missing from
// the list still compiles but does not appear in the output, so a new member has to be added here
// by hand.
QORV_RECORD(SetVar)
QORV_FIELD(name) QORV_FIELD(type_annotation) QORV_FIELD(value) QORV_FIELD(span)
QORV_END
QORV_RECORD(ChangeVar)
QORV_FIELD(name) QORV_FIELD(value) QORV_FIELD(span)
QORV_END
QORV_RECORD(KeepConst)
QORV_FIELD(name) QORV_FIELD(type_annotation) QORV_FIELD(value) QORV_FIELD(span)
QORV_END
QORV_RECORD(WhenBlock)
QORV_FIELD(condition) QORV_FIELD(body) QORV_FIELD(otherwise) QORV_FIELD(span)
QORV_END
QORV_RECORD(DoBlock)
QORV_FIELD(body) QORV_FIELD(span)
QORV_END
QORV_RECORD(EachLoop)
QORV_FIELD(item) QORV_FIELD(collection) QORV_FIELD(body) QORV_FIELD(span)
QORV_END
QORV_RECORD(WhileLoop)
QORV_FIELD(condition) QORV_FIELD(body) QORV_FIELD(span)
QORV_END
QORV_RECORD(TryCatch)
QORV_FIELD(try_body) QORV_FIELD(error_binding) QORV_FIELD(catch_body) QORV_FIELD(span)
QORV_END
QORV_RECORD(WaitDuration)
QORV_FIELD(duration) QORV_FIELD(span)
QORV_END
QORV_RECORD(AlertAction)
QORV_FIELD(severity) QORV_FIELD(message) QORV_FIELD(span)
QORV_END
QORV_RECORD(NotifyAction)
QORV_FIELD(platform) QORV_FIELD(target_kind) QORV_FIELD(target) QORV_FIELD(message)
QORV_FIELD(span)
QORV_END
QORV_RECORD(PagerAction)
QORV_FIELD(message) QORV_FIELD(span)
QORV_END
QORV_RECORD(WebhookAction)
QORV_FIELD(url) QORV_FIELD(body) QORV_FIELD(span)
QORV_END
QORV_RECORD(TicketAction)
QORV_FIELD(title) QORV_FIELD(severity) QORV_FIELD(extra) QORV_FIELD(span)
QORV_END
QORV_RECORD(DomainAction)
QORV_FIELD(module) QORV_FIELD(verb) QORV_FIELD(positional_args) QORV_FIELD(named_args)
QORV_FIELD(span)
QORV_END
QORV_RECORD(EvidenceRecord)
QORV_FIELD(title) QORV_FIELD(details) QORV_FIELD(span)
QORV_END
QORV_RECORD(ProofMake)
QORV_FIELD(proof_type) QORV_FIELD(details) QORV_FIELD(span)
QORV_END
QORV_RECORD(AuditLog)
QORV_FIELD(event) QORV_FIELD(details) QORV_FIELD(span)
QORV_END
QORV_RECORD(ExportReport)
QORV_FIELD(format) QORV_FIELD(path) QORV_FIELD(span)
QORV_END
QORV_RECORD(HashVerify)
QORV_FIELD(file) QORV_FIELD(expected_hash) QORV_FIELD(span)
QORV_END
QORV_RECORD(SignArtifact)
QORV_FIELD(artifact) QORV_FIELD(span)
QORV_END
QORV_RECORD(VeltrixAnchor)
QORV_FIELD(evidence_pack_id) QORV_FIELD(span)
QORV_END
QORV_RECORD(VeltrixVerify)
QORV_FIELD(file) QORV_FIELD(span)
QORV_END
QORV_RECORD(VeltrixNotarize)
QORV_FIELD(report) QORV_FIELD(span)
QORV_END
QORV_RECORD(NerithAction)
QORV_FIELD(verb) QORV_FIELD(args) QORV_FIELD(named_args) QORV_FIELD(span)
QORV_END

void write_debug(DebugWriter& w, const StatementKind& v) {
  // Return and expression statements put their inner value straight into the tuple. The other
  // payloads go to their own overload, giving a record named after its type inside a tuple named
  // by kStatementKindNames.
  write_sum(w, v, kStatementKindNames,
            Overload{
                [&](const ReturnStmt& r) { write_debug(w, r.value); },
                [&](const ExprStmt& e) { write_debug(w, e.expr); },
                [&](const auto& record) { write_debug(w, record); },
            });
}

// The payload records above write their own span as well, so a SetVar shows one span inside `kind`
// and the statement's after it.
QORV_RECORD(Statement)
QORV_FIELD(kind) QORV_FIELD(span)
QORV_END

// ---- items ----

QORV_RECORD(Param)
QORV_FIELD(name) QORV_FIELD(param_type) QORV_FIELD(span)
QORV_END
QORV_RECORD(RecordField)
QORV_FIELD(name) QORV_FIELD(field_type) QORV_FIELD(optional) QORV_FIELD(span)
QORV_END
QORV_RECORD(IntentConstraints)
QORV_FIELD(max_targets) QORV_FIELD(time_limit) QORV_FIELD(allowed_actions)
QORV_FIELD(prohibited_actions) QORV_FIELD(requires_approval) QORV_FIELD(exclude_scope)
QORV_FIELD(risk_level) QORV_FIELD(category)
QORV_END
QORV_RECORD(CheckBlock)
QORV_FIELD(name) QORV_FIELD(intent) QORV_FIELD(body) QORV_FIELD(span)
QORV_END
QORV_RECORD(FunctionDef)
QORV_FIELD(name) QORV_FIELD(params) QORV_FIELD(return_type) QORV_FIELD(body) QORV_FIELD(span)
QORV_END
QORV_RECORD(IntentDecl)
QORV_FIELD(name) QORV_FIELD(constraints) QORV_FIELD(span)
QORV_END
QORV_RECORD(RecordDef)
QORV_FIELD(name) QORV_FIELD(fields) QORV_FIELD(span)
QORV_END
QORV_RECORD(ImportDecl)
QORV_FIELD(path) QORV_FIELD(span)
QORV_END

void write_debug(DebugWriter& w, const TopLevelItem& v) {
  // Unlike statements, no item is unwrapped: the payload's full record goes inside the variant's
  // tuple.
  write_sum(w, v, kTopLevelItemNames, [&](const auto& item) { write_debug(w, item); });
}

// The root of the tree, where debug_pretty starts; items lead down through bodies and statements
// to expressions.
QORV_RECORD(Program)
QORV_FIELD(items) QORV_FIELD(span)
QORV_END

#undef QORV_RECORD
#undef QORV_FIELD
#undef QORV_END

std::string debug_pretty(const Program& p) { return debug_string(p, true); }

}  // namespace qorv::ast
