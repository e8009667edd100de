/*
 * Tests prompts, confidence values, action counts and playbook sources against fixed patterns and
 * the struct's two limits. The checks are independent and change no state; text is matched by
 * plain substring search after lower-casing.
 */
#include "nerith/guardrails.h"

#include <fmt/format.h>

#include "stdlib/text_algorithms.h"

namespace qorv::nerith {

std::expected<void, std::string> NerithGuardrails::check_prompt_safety(std::string_view prompt) const {
  const std::string lower = stdlib::str_lower(prompt);
  // Only the prompt is lowered here, so a capital letter in a newly listed pattern would keep it
  // from matching.
  for (std::string_view p : kBlockedPromptPatterns)
    if (lower.find(p) != std::string::npos) return std::unexpected(fmt::format("blocked pattern: {}", p));
  return {};
}

std::expected<void, std::string> NerithGuardrails::check_confidence(double confidence) const {
  if (confidence >= min_confidence) return {};
  return std::unexpected(fmt::format("confidence {:.2f} below threshold {:.2f}", confidence, min_confidence));
}

std::expected<void, std::string> NerithGuardrails::check_session_limit(std::size_t count) const {
  // With max_actions at 20, a count of 19 passes and 20 is refused.
  if (count < max_actions) return {};
  return std::unexpected(fmt::format("session action limit {} reached", max_actions));
}

std::string_view NerithGuardrails::blocked_playbook_pattern(std::string_view source) const {
  // A proposed playbook is outside input: "drop table" is as harmful as
  // "DROP TABLE", so the source is compared in lower case.
  const std::string lower = stdlib::str_lower(source);
  for (std::string_view p : kBlockedPlaybookPatterns)
    if (lower.find(stdlib::str_lower(p)) != std::string::npos) return p;
  return {};
}

}  // namespace qorv::nerith
