#pragma once
// Maps what a playbook's check blocks do onto the control catalogue. Nothing
// is run: only the syntax tree is read.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/ast.h"
#include "compliance/catalogue.h"

namespace qorv::compliance {

// One covered control and the action that covered it.
struct ControlMapping {
  std::string control_id;
  std::string framework;  // display name
  std::string title;
  std::string check_name;
  std::string action_key;
  friend bool operator==(const ControlMapping&, const ControlMapping&) = default;
};

struct MappingReport {
  std::vector<ControlMapping> mappings;  // catalogue order
  std::vector<std::string> uncovered;    // ids, catalogue order
  std::vector<std::string> frameworks;   // display names occurring in mappings, once each
};

// (check name, action key) in source order.
using ActionPairs = std::vector<std::pair<std::string, std::string>>;

// Appends the action keys of `stmts` (nested bodies included) under `check`.
void collect_stmts(std::string_view check, const std::vector<ast::Statement>& stmts, ActionPairs& out);

class YcfEngine {
 public:
  explicit YcfEngine(std::span<const ComplianceControl> controls = CONTROL_CATALOGUE) : controls_(controls) {}

  MappingReport map_program(const ast::Program& program) const;

 private:
  std::span<const ComplianceControl> controls_;
};

}  // namespace qorv::compliance
