#pragma once
// The head of a saved run's evidence cache: the chain's last link bound to
// every other member the cache holds (source, time, length, action logs), so
// an edit of any member no longer matches it. Not keyed: whoever can write
// the cache can compute a new head; detecting that needs the head kept
// somewhere else.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "evidence/digest.h"

namespace qorv::evidence {

// The digest of one module's action log, fed action by action in order.
class ActionLogDigest {
 public:
  void add(std::string_view action);
  Digest finish();

 private:
  Sha256 hasher_;
  std::uint64_t count_ = 0;
};

class CacheSeal {
 public:
  // One module's log; modules may come in any order, a name given again
  // replaces the earlier log.
  void module(std::string_view name, const Digest& actions) { modules_[std::string(name)] = actions; }
  Digest head(std::string_view source_file, std::uint64_t run_at, std::uint64_t chain_length,
              const Digest& last_link) const;

 private:
  std::map<std::string, Digest> modules_;  // byte order of the names
};

}  // namespace qorv::evidence
