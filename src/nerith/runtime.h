#pragma once
// The agent: builds a prompt from an incident and the recent decisions,
// refuses unsafe prompts, asks the model, reads its reply as a decision,
// refuses weak decisions and proposed playbooks that do not compile, and
// remembers what it accepted. Carrying a decision out runs a proposed
// playbook through the runner the caller hands in.
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "evidence/clock.h"
#include "frontend/frontend.h"
#include "nerith/guardrails.h"
#include "nerith/llm.h"
#include "nerith/types.h"

namespace qorv::nerith {

struct MemoryEntry {
  std::string incident_id;
  std::string summary;
  std::string action;  // the action label
  double confidence = 0;
  Timestamp timestamp;
};

struct NerithMemory {
  std::deque<MemoryEntry> entries;
  std::size_t max_entries = 50;

  void push(MemoryEntry e);
  // "" when empty; else "Recent decisions:" and one line per entry, oldest first.
  std::string context_window() const;
};

// "execute_playbook:{name}", "alert_only", "investigate:{count}",
// "escalate:{urgency}", "no_action".
std::string action_label(const NerithAction& a);

// What a playbook run reports back: the actions the adapters logged, by
// module, and the number of evidence entries; for a run that began and then
// failed, also its error (what it did before it is still reported).
struct PlaybookRun {
  std::map<std::string, std::vector<std::string>> actions;
  std::size_t evidence_count = 0;
  std::optional<NerithError> failure;
};
// Runs one proposed playbook (name, source) to its end; a failure is a
// PlaybookValidation error naming the stage.
using PlaybookRunner =
    std::function<std::expected<PlaybookRun, NerithError>(std::string_view name, std::string_view source)>;

// The outcome of carrying a decision out, with the playbook run's failure
// when there was one (the result's output line tells it too).
struct Execution {
  ExecutionResult result;
  std::optional<NerithError> failure;
};

class NerithRuntime {
 public:
  static NerithRuntime new_mock();
  static NerithRuntime with_backend(LlmBackend backend, NerithConfig config);

  std::expected<NerithDecision, NerithError> analyze(NerithContext context);
  std::string build_prompt(const NerithContext& context) const;
  std::expected<NerithDecision, NerithError> parse_response(std::string_view reply) const;
  // A proposed playbook: the blocked patterns, then the front end under the
  // rules the agent was given (every stage `run` applies).
  std::expected<void, NerithError> validate_playbook(std::string_view source) const;
  void set_rules(frontend::Rules rules) { rules_ = std::move(rules); }
  const frontend::Rules& rules() const { return rules_; }

  // Counts one decision carried out (SessionLimit once the limit is
  // reached), then carries it out; only ExecutePlaybook runs anything.
  std::expected<Execution, NerithError> execute_decision(const NerithDecision& decision,
                                                         const PlaybookRunner& run);

  const NerithMemory& memory() const { return memory_; }
  const NerithConfig& config() const { return config_; }
  std::size_t session_actions() const { return session_actions_; }
  void set_clock(evidence::Clock clock) { clock_ = std::move(clock); }

 private:
  NerithRuntime(LlmBackend backend, NerithConfig config);

  NerithGuardrails guardrails_;
  NerithMemory memory_;
  NerithConfig config_;
  LlmBackend backend_;
  std::size_t session_actions_ = 0;
  evidence::Clock clock_ = evidence::system_now;
  frontend::Rules rules_;
};

// The PlaybookValidation error of a front-end refusal: "lex: {}", "parse:
// {}", "semantic errors:\n{}", "intent errors:\n{}" or "codegen: {}".
NerithError playbook_refusal(const frontend::Refusal& refusal);

}  // namespace qorv::nerith
