#pragma once
// The intent of the running check, held against every domain action it
// performs: in its own `do` blocks, in the functions it calls, in loops.
// The limits of every check of the module are read when the module begins;
// each check starts with none of its targets counted.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "intent/policy.h"
#include "ir/module.h"
#include "vm/error.h"
#include "values/value.h"

namespace qorv::vm {

class IntentCounter {
 public:
  // The limits of every check of `module`; `bound`: the project's bound on
  // the distinct targets of every check (0: none).
  void prepare(const ir::IRModule& module, std::uint64_t bound);
  // `fn` starts: its limits become the active ones and nothing is counted.
  void begin_check(const ir::IRFunction& fn, std::uint64_t bound);
  // The running check's limits; null: none.
  const intent::CheckLimits* active() const { return active_; }
  // Whether the running check may do `module.action` on `args`: what it may
  // do, each range's width and its distinct targets. An action allowed is
  // counted; a refused one adds nothing. Needs active().
  std::optional<VmError> refusal(std::string_view module, std::string_view action, std::span<const Value> args);

 private:
  std::vector<intent::CheckLimits> limits_;       // by the module's intent index
  std::optional<intent::CheckLimits> unlisted_;   // a check whose intent the module does not list
  std::optional<intent::CheckLimits> bound_only_; // the project's bound, for checks without intent
  const intent::CheckLimits* active_ = nullptr;   // the running check's; none: no limits
  std::unordered_map<std::string, std::uint64_t> targets_;  // distinct targets the running check acted on
  std::uint64_t target_total_ = 0;                // what they count (a range counts its size)
};

}  // namespace qorv::vm
