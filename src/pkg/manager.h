#pragma once
// The package manager: package skeletons, the local registry of stub
// packages, the current project's dependencies, and the publication
// pre-flight. Every operation returns success or one error text and prints
// nothing; the driver shows what happened.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pkg/manifest.h"

namespace qorv::pkg {

using Path = std::filesystem::path;
template <class T = void>
using Outcome = std::expected<T, std::string>;

// `$HOME/.qorv/packages`, or `.qorv/packages` below the current directory
// when HOME is not set.
Path registry_dir();

// A name every operation accepts before it touches a file: one plain word
// (letters, digits, '-', '_', '.'; a letter or digit first; at most 100
// bytes), which is its directory's name as it stands.
Outcome<> check_package_name(std::string_view name);

// The manifest `qorv.toml` of `dir` (the current directory when absent).
Outcome<ProjectConfig> load_config(const std::optional<Path>& dir = std::nullopt);
// Writes the whole manifest in the fixed layout to `dir/qorv.toml`.
Outcome<> write_config(const Path& dir, const ProjectConfig& config);

// A new package directory `name` below the current directory (or `base`).
Outcome<> pkg_init(std::string_view name);
Outcome<> pkg_init_in(const Path& base, std::string_view name);

// A stub package in the registry, recorded as a dependency "*" in the
// current directory's manifest when there is one.
Outcome<> pkg_install(std::string_view name);
// The package's registry directory deleted, and its dependency entry
// removed from the current directory's manifest when that reads.
Outcome<> pkg_remove(std::string_view name);
// The pre-flight checks of a publication of the current directory's
// manifest; nothing is uploaded or written.
Outcome<> pkg_publish();

struct InstalledPackage {
  std::string name;     // the directory's name
  std::string version;  // "?" when its manifest does not read
  Path path;
};
// The registry's packages sorted by name bytes; empty without a registry.
Outcome<std::vector<InstalledPackage>> pkg_list();

}  // namespace qorv::pkg
