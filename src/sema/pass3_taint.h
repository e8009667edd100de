#pragma once
// The taint pass: event data flowing into kinetic actions.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ast/stmt.h"
#include "sema/error.h"
#include "sema/name_map.h"

namespace qorv::sema {

// The flat names the event daemon binds to a posted event's fields. They
// carry the same outside data as `event.x`, and the daemon binds them with
// placeholder constants the analyser sees, so no assignment makes them clean.
inline constexpr std::array<std::string_view, 13> kEventFlatNames{
    "event_id",       "event_type",     "event_source",       "event_severity",    "event_source_ip",
    "event_dest_ip",  "event_hostname", "event_username",     "event_file_path",   "event_file_hash",
    "event_process_name", "event_process_pid", "event_timestamp",
};
inline bool is_event_flat_name(std::string_view name) {
  return name.starts_with("event_") && std::ranges::find(kEventFlatNames, name) != kEventFlatNames.end();
}

// Fed every assignment and action at every depth in source order by the
// analysis' walk of each body (sema/checker.cpp).
class TaintTracker {
 public:
  // `set`, `change` or `keep`.
  void assign(std::string_view name, const ast::Expr& value) {
    // While no name holds event data, a literal, a call or a text (which
    // launder their inputs) changes nothing.
    if (tainted_count_ == 0 && launders(value)) return;
    assign_slow(name, value);
  }
  void action(const ast::DomainAction& action);
  bool is_tainted_expr(const ast::Expr& expr) const;

  std::vector<SemaWarning> warnings;

 private:
  static bool launders(const ast::Expr& e) {
    return std::holds_alternative<ast::Literal>(e.kind) || std::holds_alternative<ast::FunctionCall>(e.kind) ||
           std::holds_alternative<ast::StringInterpolation>(e.kind);
  }
  void assign_slow(std::string_view name, const ast::Expr& value);
  // is_tainted_expr, with a literal or a name (most arguments) taken here.
  bool tainted(const ast::Expr& e) const {
    if (std::holds_alternative<ast::Literal>(e.kind)) return false;
    if (const auto* id = std::get_if<ast::Identifier>(&e.kind)) return tainted_name(id->name);
    return is_tainted_expr(e);
  }
  // While no name holds event data, only an event's flat name is tainted.
  bool tainted_name(std::string_view name) const {
    if (tainted_count_ == 0 && !name.starts_with("event_")) return false;
    return tainted_name_slow(name);
  }
  bool tainted_name_slow(std::string_view name) const;
  bool tainted_in(const ast::Expr& e, unsigned depth) const;
  bool tainted_deep(const ast::Expr& root) const;

  // Whether the last value assigned to a name was tainted. No scopes: an
  // assignment counts for everything after it in source order.
  NameMap<bool> tainted_;
  // How many names hold event data now: while none does, a clean value
  // changes nothing and no name needs looking up.
  std::size_t tainted_count_ = 0;
  // Scratch of tainted_deep(), kept to spare an allocation per expression.
  mutable std::vector<const ast::Expr*> todo_;
};

}  // namespace qorv::sema
