#pragma once
// What the physics engine finds wrong with one `do` block.
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qorv::intent {

struct BlastRadius {
  std::uint64_t radius = 0;
  std::uint64_t max_targets = 0;
  bool project = false;  // the limit is the project's max_blast_radius
  std::string range;     // when set: one address range alone holds `radius` targets
  friend bool operator==(const BlastRadius&, const BlastRadius&) = default;
};
struct Prohibited {
  std::string action;
  std::string intent;
  friend bool operator==(const Prohibited&, const Prohibited&) = default;
};
struct NotAllowed {
  std::string action;
  std::vector<std::string> allowed;
  friend bool operator==(const NotAllowed&, const NotAllowed&) = default;
};
struct UndeclaredIntent {
  std::string intent;
  friend bool operator==(const UndeclaredIntent&, const UndeclaredIntent&) = default;
};

struct PhysicsViolation {
  using Kind = std::variant<BlastRadius, Prohibited, NotAllowed, UndeclaredIntent>;
  Kind kind;

  std::string message() const;
  friend bool operator==(const PhysicsViolation&, const PhysicsViolation&) = default;
};

}  // namespace qorv::intent
