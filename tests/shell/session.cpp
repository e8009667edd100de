/*
 * Saves the scripted input to a file, builds the child's environment from the options and runs the
 * shell inside the temporary directory.
 */
#include "session.h"

namespace qorv::e2e {

Outcome run_session(const std::string& input, const TempDir& dir, const SessionOptions& opts) {
  dir.write(".session_input", input);
  RunOptions run;
  run.input = dir.path() / ".session_input";
  run.unset = {"QORV_PLAIN_BANNER", "USERPROFILE"};
  for (const auto& [k, v] : opts.env) {
    if (v == "<unset>")
      run.unset.push_back(k);
    else
      run.env[k] = v;
  }
  if (!opts.env.contains("HOME")) run.env["HOME"] = dir.path().string();
  // emplace keeps a value that `env` already gave, where operator[] would overwrite it.
  if (opts.plain_banner) run.env.emplace("QORV_PLAIN_BANNER", "");
  return run_qorv(opts.args, dir.path(), run);
}

}  // namespace qorv::e2e
