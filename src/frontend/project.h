#pragma once
// The project as every entry point sees it: root discovery, the secrets
// file, loading the settings, and what the front end and the guard take of
// them. The configuration loader's heavy types stay behind this header.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vm/guard_config.h"

namespace qorv::frontend {

using Path = std::filesystem::path;

// The evidence cache in the working directory; no playbook may change it.
inline constexpr std::string_view kEvidenceCacheName = ".qorv_evidence.json";
inline constexpr std::string_view kEvidenceJournalName = ".qorv_evidence.journal";
// Held (flock) by the one run recording in a directory; made once, never
// truncated, renamed or removed, so two runs always meet on the same file.
inline constexpr std::string_view kEvidenceLockName = ".qorv_evidence.lock";
// The daemon's record of its event runs (one journal per event and playbook).
inline constexpr std::string_view kEventRecordName = ".qorv_daemon";

// The nearest directory from the working directory upward holding qorv.toml.
std::optional<Path> find_project_root();
// Sets the variables of the root's .qorv.env; the loader's display text of
// a file that exists but cannot be read. Call it before any other thread
// exists (setenv is not thread-safe).
std::optional<std::string> apply_env_file(const Path& root);

// Where an entry point stands: the project it found, if any, and whether
// its .qorv.env could not be applied.
struct Project {
  std::optional<Path> root;
  std::optional<std::string> env_error;
  // Set when the settings were found through a link that leads out of the
  // project the working directory stands in: they are not taken.
  std::optional<std::string> root_error;
};
// Looks for the project from the working directory upward and, when
// `apply_env`, applies its .qorv.env. Same caveat as apply_env_file.
Project discover_project(bool apply_env);

// The project's [safety] settings that change what every entry point
// accepts. None weakens the rule that actions stand in `do`.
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

// What an entry point takes from the project: nothing outside a project;
// inside one the loaded settings, or the text that stops the entry point
// before anything runs ("config error: ..."), for a `.qorv.env` that cannot
// be read as well as for settings that do not load.
std::expected<std::optional<LoadedConfig>, std::string> project_config(const Project& project, bool write_missing);

// The files a playbook may never change: the evidence cache in the working
// directory and, inside a project, its qorv.toml, integrations/ and
// .qorv.env, and a qorv.toml between the working directory and the root
// (it would hide the project from the next run).
std::vector<Path> guard_rail_paths(const std::optional<Path>& root);

// A bound in settings or flags as the guard takes it; one too large to
// hold is none (0).
std::size_t memory_bound(std::uint64_t mib);
std::chrono::milliseconds time_bound(std::uint64_t seconds);

// The embedded settings template of an integration name, or none.
std::optional<std::string> template_content(std::string_view name);

}  // namespace qorv::frontend
