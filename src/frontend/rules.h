#pragma once
// What an entry point lets a playbook do, apart from the front end that
// reads the playbook: a run needs the rules and the guard they make, not
// the syntax tree.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ast/item_fwd.h"
#include "vm/guard.h"

namespace qorv::frontend {

// What an entry point lets a playbook do. The project's part comes from
// project_rules; the entry point then narrows the guard's options.
struct Rules {
  bool strict_taint = false;           // a taint warning is an error
  std::uint64_t max_blast_radius = 0;  // bound on every check's targets; 0: none
  // The project's settings as the guard reads them (exclusions, bound);
  // none outside a project.
  std::optional<vm::GuardConfig> project;
  // Handed to the guard unchanged: the builtin policy and protected paths,
  // the instruction budget and every other bound the guard knows.
  vm::GuardOptions guard;
  bool evidence_cache = false;  // the run's evidence goes to .qorv_evidence.json
  // When the module is compiled: only for a program no stage refused (the
  // runners), always (`test` judges each check on its own), or never.
  enum class Compile : std::uint8_t { WhenClean, Always, Never } compile = Compile::WhenClean;
  // False for an entry point that only wants the findings (with Compile::
  // Never): each top-level item is checked as it is parsed and let go
  // unless it can matter past itself (a function, a check that acts, calls
  // or writes a global, a check under an intent), so a large playbook of
  // checks that only compute holds little, and Output::program stays empty.
  // The findings are the same either way.
  bool keep_program = true;
  // With keep_program false: shown each top-level item as it is parsed,
  // before it is let go (what an entry point learns on the way, as `rust`
  // does, without parsing the source again).
  std::function<void(const ast::TopLevelItem&)> on_item;
  // A check whose values stand for run-time input (the daemon's event
  // context, filled per event): the static reading leaves it out, so what
  // it binds is judged when the run knows it, not as its placeholders.
  std::string input_check;
  // A check whose own statements are shown at a prompt (the shell's): a
  // value standing alone there is shown, not a statement without effect.
  std::string shown_check;
  // Names this road gives calls of besides the language's own (the Rust
  // generator's templates).
  bool (*road_defines)(std::string_view name) = nullptr;
};

// The guard for a module compiled under these rules.
vm::Guard make_guard(const Rules& rules);
// The same for a caller that builds one guard from `rules`: the project's
// settings are moved into it (rules.project is left empty), not copied.
vm::Guard take_guard(Rules& rules);

}  // namespace qorv::frontend
