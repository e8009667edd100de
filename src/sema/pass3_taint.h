#pragma once
// The taint pass: event data flowing into kinetic actions.
#include <array>
#include <string>
#include <string_view>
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
bool is_event_flat_name(std::string_view name);

// Fed every statement at every depth in source order by the analysis' walk
// of each body (sema/checker.cpp).
class TaintTracker {
 public:
  // An assignment or an action; the walk enters nested bodies itself.
  void statement(const ast::Statement& stmt);
  bool is_tainted_expr(const ast::Expr& expr) const;

  std::vector<SemaWarning> warnings;

 private:
  void assign(const std::string& name, const ast::Expr& value);
  bool tainted_name(std::string_view name) const;

  // Whether the last value assigned to a name was tainted. No scopes: an
  // assignment counts for everything after it in source order.
  NameMap<bool> tainted_;
  // How many names hold event data now: while none does, a clean value
  // changes nothing and no name needs looking up.
  std::size_t tainted_count_ = 0;
  // Scratch of is_tainted_expr, kept to spare an allocation per expression.
  mutable std::vector<const ast::Expr*> todo_;
  void check_action(const ast::DomainAction& action);
};

}  // namespace qorv::sema
