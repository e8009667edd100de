#pragma once
// Simulates a `do` block without running it: how many targets it can touch
// and which domain actions it performs.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "ast/stmt.h"
#include "intent/physics_violation.h"
#include "intent/registry.h"

namespace qorv::intent {

// What a block that passed does.
struct BlockSummary {
  std::vector<std::string> actions;
  std::uint64_t radius = 0;
};

// "firewall.block": the module word, ".", the verb as written.
std::string action_name(const ast::DomainAction& action);

class PhysicsEngine {
 public:
  // Stops at the first violation: undeclared intent, blast radius,
  // prohibited actions, then allowed actions.
  std::expected<BlockSummary, PhysicsViolation> validate_do_block(
      const IntentRegistry& registry, std::string_view intent,
      const std::vector<ast::Statement>& block) const;
  // Saturates at the largest 64-bit value instead of wrapping to a small one.
  std::uint64_t simulate_blast_radius(const std::vector<ast::Statement>& body) const;
  std::vector<std::string> collect_actions(const std::vector<ast::Statement>& body) const;
};

}  // namespace qorv::intent
