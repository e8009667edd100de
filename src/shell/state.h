#pragma once
// What the shell keeps between inputs: the accepted input as text, the
// evidence shown so far, and how much of the statements' output was shown.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace qorv::shell {

struct EvidenceLine {
  std::string tag;
  std::string detail;
  friend bool operator==(const EvidenceLine&, const EvidenceLine&) = default;
};

// Name of the check block that holds the stored statements.
inline constexpr const char* kReplBlock = "__repl";

struct ReplState {
  std::vector<std::string> definitions;  // check, define, intent and record items, as entered
  std::vector<std::string> statements;   // run inside the statements' block, in order
  // How much of the statements' block output was shown: its actions per
  // module and its evidence entries.
  std::map<std::string, std::size_t> shown_actions;
  std::vector<EvidenceLine> evidence_log;  // every entry shown, once, in order
  std::size_t shown_evidence = 0;

  // The definitions joined by an empty line, then the statements inside the
  // statements' block (none when there are no statements).
  std::string build_source() const;
  void clear() { *this = ReplState{}; }
};

}  // namespace qorv::shell
