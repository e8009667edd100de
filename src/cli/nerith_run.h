#pragma once
// A playbook the agent proposed, run as `run` runs one: the front end under
// the project's rules, then a guard with the project's exclusions and
// protected paths that lets it change no file, process or environment and
// bounds its instructions. What the guard recorded, also of a failed run,
// goes to the evidence cache.
#include <expected>
#include <optional>
#include <string_view>

#include "cli/context.h"
#include "frontend/frontend.h"
#include "nerith/runtime.h"

namespace qorv::cli {

inline constexpr std::uint64_t kProposedPlaybookBudget = 50'000'000;

// A failure is a PlaybookValidation error naming its stage ("lex: ...",
// "parse: ...", "semantic errors:...", "intent errors:...", "codegen: ...",
// "vm: ...", "evidence: ..."). `interrupted` receives the stop signal that
// ended the run, if one did.
// The agent's rules: the project's, no file, process or environment
// changes, a bounded run, and its evidence cached.
frontend::Rules agent_rules(const Context& ctx, const std::optional<frontend::LoadedConfig>& config);

std::expected<nerith::PlaybookRun, nerith::NerithError> run_proposed_playbook(
    const Context& ctx, const frontend::Rules& rules, std::string_view name, std::string_view source,
    int* interrupted = nullptr);

}  // namespace qorv::cli
