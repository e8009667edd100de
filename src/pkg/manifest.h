#pragma once
// The package manager's record of a project manifest (`qorv.toml`): how a
// manifest text reads into it and the fixed layout it is written in.
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qorv::pkg {

struct ProjectMeta {
  std::string name;
  std::string version;  // "0.1.0" when a present `project` lacks it
  std::string description;
  std::vector<std::string> authors;
  std::string license;
  std::string entry;
  friend bool operator==(const ProjectMeta&, const ProjectMeta&) = default;
};

// One `dependencies` entry; the text carries no tag, the shape decides.
struct DependencySpec {
  struct Plain {
    std::string version;  // a version requirement
    friend bool operator==(const Plain&, const Plain&) = default;
  };
  struct Table {
    std::string version;
    bool optional = false;
    friend bool operator==(const Table&, const Table&) = default;
  };
  std::variant<Plain, Table> form;
  friend bool operator==(const DependencySpec&, const DependencySpec&) = default;
};

struct EvidenceConfig {
  std::string output_dir;
  bool chain_enabled = false;
  std::vector<std::string> formats;
  friend bool operator==(const EvidenceConfig&, const EvidenceConfig&) = default;
};

struct IntegrationsConfig {
  std::vector<std::string> enabled;
  friend bool operator==(const IntegrationsConfig&, const IntegrationsConfig&) = default;
};

struct SafetyConfig {
  bool require_intent = false;
  std::optional<std::uint64_t> max_targets;
  bool dry_run_default = false;
  friend bool operator==(const SafetyConfig&, const SafetyConfig&) = default;
};

struct ProjectConfig {
  ProjectMeta project;
  std::map<std::string, DependencySpec> dependencies;  // byte order of the names
  EvidenceConfig evidence;
  IntegrationsConfig integrations;
  SafetyConfig safety;
  friend bool operator==(const ProjectConfig&, const ProjectConfig&) = default;
};

// Reads a manifest text. The language's `--` comments are read as the run
// pipeline's configuration loader reads them, so one file serves both; keys
// this record has no field for are skipped. The error is the message text,
// with the quoted line and carets when its position is known.
std::expected<ProjectConfig, std::string> read_manifest(std::string_view text);

// The manifest text in the fixed layout: the five tables in order, every
// field written (`max_targets` only when set). Fails only for a
// `max_targets` beyond the signed 64-bit range of TOML integers.
std::expected<std::string, std::string> write_manifest(const ProjectConfig& config);

// A key as the writer puts it: bare when it is made of ASCII letters,
// digits, "-" and "_" only, else a quoted string.
std::string toml_key(std::string_view key);
// A text as a TOML basic string that reads back as exactly `text`.
std::string toml_string(std::string_view text);

}  // namespace qorv::pkg
