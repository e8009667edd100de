#pragma once
// Runs the real `qorv` with no command (the shell) on piped standard input.
#include <map>
#include <string>
#include <vector>

#include "harness.h"

namespace qorv::e2e {

struct SessionOptions {
  std::vector<std::string> args;              // global options, e.g. --no-color
  std::map<std::string, std::string> env;     // set on top of a clean colour environment
  bool plain_banner = true;                   // QORV_PLAIN_BANNER set to ""
};

// HOME is the temporary directory unless `env` says otherwise.
Outcome run_session(const std::string& input, const TempDir& dir, const SessionOptions& opts = {});

}  // namespace qorv::e2e
