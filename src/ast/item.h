#pragma once
// The program and its top-level items.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/item_fwd.h"
#include "ast/list_storage.h"
#include "ast/span.h"
#include "ast/stmt.h"
#include "ast/types.h"

namespace qorv::ast {
struct Param;
}  // namespace qorv::ast
// A `define`'s parameters, like the tree's other lists: one from the
// general allocator was a fifth of what a small function's tree cost.
QORV_AST_LIST_STORAGE(qorv::ast::Param)

namespace qorv::ast {

struct Param {
  std::string name;
  QorvType param_type;
  Span span;
  friend bool operator==(const Param&, const Param&) = default;
};

struct RecordField {
  std::string name;
  QorvType field_type;
  bool optional = false;  // no syntax sets it
  Span span;
  friend bool operator==(const RecordField&, const RecordField&) = default;
};

struct IntentConstraints {
  std::optional<std::uint64_t> max_targets;
  std::optional<DurationLit> time_limit;
  std::vector<std::string> allowed_actions;
  std::vector<std::string> prohibited_actions;
  std::optional<ApprovalMode> requires_approval;
  std::vector<std::string> exclude_scope;
  std::optional<Severity> risk_level;
  std::optional<std::string> category;
  friend bool operator==(const IntentConstraints&, const IntentConstraints&) = default;
};

struct CheckBlock {
  std::string name;
  std::optional<std::string> intent;  // the intent the block is declared under
  std::vector<Statement> body;
  Span span;
  friend bool operator==(const CheckBlock&, const CheckBlock&) = default;
};

struct FunctionDef {
  std::string name;
  std::vector<Param> params;
  std::optional<QorvType> return_type;
  std::vector<Statement> body;
  Span span;
  friend bool operator==(const FunctionDef&, const FunctionDef&) = default;
};

// A key written in an intent declaration that names no constraint.
struct IntentKey {
  std::string name;
  Span span;
  friend bool operator==(const IntentKey&, const IntentKey&) = default;
};

struct IntentDecl {
  std::string name;
  IntentConstraints constraints;
  Span span;
  std::vector<IntentKey> unknown_keys;  // skipped by the parser, refused by the validation
  friend bool operator==(const IntentDecl&, const IntentDecl&) = default;
};

struct RecordDef {
  std::string name;
  std::vector<RecordField> fields;
  Span span;
  friend bool operator==(const RecordDef&, const RecordDef&) = default;
};

struct ImportDecl {
  std::string path;  // as written
  Span span;
  friend bool operator==(const ImportDecl&, const ImportDecl&) = default;
};

inline constexpr std::array<std::string_view, 5> kTopLevelItemNames = {"Check", "Function",
                                                                       "Intent", "Record", "Import"};
static_assert(kTopLevelItemNames.size() == std::variant_size_v<TopLevelItem>);

struct Program {
  std::vector<TopLevelItem> items;  // in source order
  Span span;
  friend bool operator==(const Program&, const Program&) = default;
};

}  // namespace qorv::ast
