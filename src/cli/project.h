#pragma once
// The driver's view of the project configuration: root discovery, the
// secrets file, loading, and what the guard and `config` read of it. The
// configuration loader's heavy types stay behind this header.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/report.h"
#include "vm/guard.h"

namespace qorv::cli {

// The nearest directory from the working directory upward holding qorv.toml.
std::optional<Path> find_project_root();
// Sets the variables of the root's .qorv.env; the loader's display text of
// a file that exists but cannot be read. Call it before any other thread
// exists (setenv is not thread-safe).
std::optional<std::string> apply_env_file(const Path& root);

// The project's [safety] settings that change what `run`, `test` and
// `guard` accept. None weakens the rule that actions stand in `do`.
struct SafetySettings {
  bool strict_taint = false;           // taint findings are errors
  std::uint64_t max_blast_radius = 0;  // bound on every check's targets; 0: none
  std::uint64_t memory_limit_mib = 0;  // bound on a run's memory; 0: none
  std::uint64_t time_limit_secs = 0;   // bound on a run's wall time; 0: none
};

class LoadedConfig {
 public:
  ~LoadedConfig();
  LoadedConfig(LoadedConfig&&) noexcept;
  LoadedConfig& operator=(LoadedConfig&&) noexcept;

  // What the guard reads: the firewall's exclusion ranges when enabled.
  vm::GuardConfig guard_config() const;
  SafetySettings safety() const;
  // The `config show-summary` text.
  std::string summary() const;
  // The `config validate` warnings.
  std::vector<std::string> warnings(const Path& root) const;

  struct Impl;
  explicit LoadedConfig(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Loads qorv.toml and every enabled integration (writing missing settings
// files from their templates unless `write_missing` is false); the error is
// the loader's display text.
std::expected<LoadedConfig, std::string> load_config(const Path& root, bool write_missing = true);

// What `run` and `test` take from the project: nothing outside a project;
// inside one the loaded configuration, or the report that stops the command
// before anything runs ("config error: ..."), for a `.qorv.env` that cannot
// be read as well as for settings that do not load.
Result<std::optional<LoadedConfig>> project_config(const std::optional<Path>& root,
                                                   const std::optional<std::string>& env_error, bool write_missing);

// The files a playbook may never change: the evidence cache in the working
// directory and, inside a project, its qorv.toml, integrations/ and
// .qorv.env, and a qorv.toml between the working directory and the root
// (it would hide the project from the next run).
std::vector<Path> guard_rail_paths(const std::optional<Path>& root);

// The [safety] settings of the root's qorv.toml alone (no integration file
// is read or written); the error is the loader's display text.
std::expected<SafetySettings, std::string> load_safety(const Path& root);

// The embedded settings template of an integration name, or none.
std::optional<std::string> template_content(std::string_view name);

}  // namespace qorv::cli
