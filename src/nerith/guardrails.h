#pragma once
// The agent's safety limits: texts a prompt must not hold, texts a proposed
// playbook must not hold, the lowest accepted confidence and the number of
// decisions one runtime may carry out.
#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace qorv::nerith {

inline constexpr std::array<std::string_view, 10> kBlockedPromptPatterns{
    "rm -rf", "drop table", "delete from", "format c:", "dd if=/dev/zero",
    "mkfs",   "> /dev/sda", "shutdown -h now", "poweroff", ":(){ :|:& };:",
};
inline constexpr std::array<std::string_view, 5> kBlockedPlaybookPatterns{
    "rm -rf", "DROP TABLE", "DELETE FROM", "dd if=/dev/zero", "mkfs",
};

struct NerithGuardrails {
  double min_confidence = 0.7;
  std::size_t max_actions = 20;

  static NerithGuardrails make(double min_confidence, std::size_t max_actions) {
    return {min_confidence, max_actions};
  }

  // "blocked pattern: {}" with the first listed pattern the lower-cased
  // prompt contains.
  std::expected<void, std::string> check_prompt_safety(std::string_view prompt) const;
  // "confidence {:.2} below threshold {:.2}"; NaN fails.
  std::expected<void, std::string> check_confidence(double confidence) const;
  // "session action limit {} reached" once `count` reaches the limit.
  std::expected<void, std::string> check_session_limit(std::size_t count) const;
  // The first listed playbook pattern the source contains, in any letter
  // case; empty when none.
  std::string_view blocked_playbook_pattern(std::string_view source) const;
};

}  // namespace qorv::nerith
