/*
 * Holds the value types that statements and declarations use to describe types, severities and
 * durations. QorvType is a variant made into a class so that types such as List can contain
 * another QorvType through a Box, giving trees like a list of options of text. Each enum and the
 * variant has a table of names looked up by position, so the declaration order is part of the
 * contract. None of these types holds a span, so their == compares meaning alone.
 */
#pragma once
// Type annotations, severities, approval modes and duration literals.
#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "ast/box.h"

namespace qorv::ast {

enum class ApprovalMode { Auto, Manual, Mfa };
inline constexpr std::array<std::string_view, 3> kApprovalModeNames = {"Auto", "Manual", "Mfa"};

// The numeric values index kSeverityNames here and the lower-case words in types.cpp; a change of
// order has to be made in all three.
enum class Severity { Critical, High, Medium, Low, Warning };
inline constexpr std::array<std::string_view, 5> kSeverityNames = {"Critical", "High", "Medium",
                                                                   "Low", "Warning"};
// "critical", "high", ...
std::string_view display(Severity s);
std::string to_string(Severity s);


enum class DurationUnit { Seconds, Minutes, Hours, Days };
inline constexpr std::array<std::string_view, 4> kDurationUnitNames = {"Seconds", "Minutes",
                                                                       "Hours", "Days"};
// "seconds", "minutes", "hours", "days"
std::string_view display(DurationUnit u);
std::string to_string(DurationUnit u);

// Keeps the number and unit as given, with no conversion, so 60 seconds and 1 minute are unequal.
// The default is zero seconds.
struct DurationLit {
  std::uint64_t value = 0;
  DurationUnit unit = DurationUnit::Seconds;
  friend bool operator==(const DurationLit&, const DurationLit&) = default;
};

struct QorvType;

// Alternatives of QorvType: payload-less tags plus the few with payloads.
namespace ty {
// A tag has no members, so two values of one tag are always equal and the variant's index alone
// tells types apart.
#define QORV_TAG(N) \
  struct N {        \
    friend bool operator==(const N&, const N&) = default; \
  };
QORV_TAG(Text)
QORV_TAG(Number)
QORV_TAG(Boolean)
QORV_TAG(Duration)
QORV_TAG(IP)
QORV_TAG(CIDR)
QORV_TAG(Hash)
QORV_TAG(UserId)
QORV_TAG(IOCSet)
QORV_TAG(Incident)
QORV_TAG(Timeline)
QORV_TAG(EvidencePack)
QORV_TAG(RiskScore)
QORV_TAG(ControlId)
QORV_TAG(Object)
QORV_TAG(Void)
QORV_TAG(Any)
#undef QORV_TAG
struct List {
  // QorvType is incomplete at this point and would contain itself if held directly; the Box breaks
  // that cycle.
  Box<QorvType> element;
  friend bool operator==(const List&, const List&) = default;
};
struct Record {
  // Two record types are equal when their names are; the fields are not part of the type.
  std::string name;
  friend bool operator==(const Record&, const Record&) = default;
};
struct Tainted {
  Box<QorvType> inner;
  friend bool operator==(const Tainted&, const Tainted&) = default;
};
struct Option {
  Box<QorvType> inner;
  friend bool operator==(const Option&, const Option&) = default;
};
struct Result {
  Box<QorvType> ok;
  Box<QorvType> err;
  friend bool operator==(const Result&, const Result&) = default;
};
}  // namespace ty

// Index : variant
//  0 Text  1 Number  2 Boolean  3 Duration  4 IP  5 CIDR  6 Hash  7 UserId
//  8 IOCSet  9 Incident  10 Timeline  11 EvidencePack  12 RiskScore
//  13 ControlId  14 List(T)  15 Object  16 Record(name)  17 Tainted(T)
//  18 Option(T)  19 Result(T, E)  20 Void  21 Any
// A class (not an alias) because List, Option, ... contain it; std::visit,
// std::get and holds_alternative work on it directly.
using QorvTypeVariant =
    std::variant<ty::Text, ty::Number, ty::Boolean, ty::Duration, ty::IP, ty::CIDR, ty::Hash,
                 ty::UserId, ty::IOCSet, ty::Incident, ty::Timeline, ty::EvidencePack,
                 ty::RiskScore, ty::ControlId, ty::List, ty::Object, ty::Record, ty::Tainted,
                 ty::Option, ty::Result, ty::Void, ty::Any>;

struct QorvType : QorvTypeVariant {
  using QorvTypeVariant::QorvTypeVariant;
  using QorvTypeVariant::operator=;
  // Gives the first alternative, Text, so a type that was never set cannot be told from a real
  // Text.
  QorvType() = default;

  const QorvTypeVariant& base() const { return *this; }
  QorvTypeVariant& base() { return *this; }

  // The factories wrap the argument and let the inherited constructor turn the wrapper into a
  // QorvType: list(ty::Text{}) holds alternative 14 with a Text inside.
  static QorvType list(QorvType element) { return ty::List{std::move(element)}; }
  static QorvType option(QorvType inner) { return ty::Option{std::move(inner)}; }
  static QorvType tainted(QorvType inner) { return ty::Tainted{std::move(inner)}; }
  static QorvType result(QorvType ok, QorvType err) {
    return ty::Result{std::move(ok), std::move(err)};
  }
  static QorvType record(std::string name) { return ty::Record{std::move(name)}; }

  friend bool operator==(const QorvType& a, const QorvType& b) {
    // Going through base() selects std::variant's comparison; a == b here would call this same
    // operator again without end.
    return a.base() == b.base();
  }
};

// Looked up with index(): a ty::Result has index 19 and reads "Result". Element types and record
// names are not part of the text.
inline constexpr std::array<std::string_view, 22> kQorvTypeNames = {
    "Text",     "Number",       "Boolean",   "Duration",  "IP",     "CIDR",
    "Hash",     "UserId",       "IOCSet",    "Incident",  "Timeline", "EvidencePack",
    "RiskScore", "ControlId",   "List",      "Object",    "Record", "Tainted",
    "Option",   "Result",       "Void",      "Any"};
// Checks the count only; the order has to be kept in step with QorvTypeVariant by hand.
static_assert(kQorvTypeNames.size() == std::variant_size_v<QorvTypeVariant>);

}  // namespace qorv::ast
