#pragma once
// What the shell keeps between inputs: the accepted input as text, the
// values its variables hold, and the evidence shown so far.
#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "values/value.h"

namespace qorv::shell {

struct EvidenceLine {
  std::string tag;
  std::string detail;
  friend bool operator==(const EvidenceLine&, const EvidenceLine&) = default;
};

// Name of the check block that holds the stored statements.
inline constexpr const char* kReplBlock = "__repl";
// Name of the block that declares the kept variables when an input runs.
inline constexpr const char* kCarryBlock = "__carry";

struct ReplState {
  std::vector<std::string> definitions;  // check, define, intent and record items, as entered
  std::vector<std::string> statements;   // run inside the statements' block, in order
  // The values the inputs run so far left in their variables; each input
  // runs once and starts from these.
  std::map<std::string, vm::Value, std::less<>> variables;
  std::vector<EvidenceLine> evidence_log;  // every entry shown, once, in order

  // The definitions joined by an empty line, then the statements inside the
  // statements' block (none when there are no statements).
  std::string build_source() const;
  // Where the last statement (or, with `statement` false, the last
  // definition) starts in build_source().
  std::size_t entry_start(bool statement) const;
  void clear() { *this = ReplState{}; }
};

}  // namespace qorv::shell
