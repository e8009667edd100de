#include "frontend/project.h"

#include <iostream>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "config/loader.h"
#include "config/templates.h"

namespace qorv::frontend {

struct LoadedConfig::Impl {
  config::FullConfig config;
};

LoadedConfig::LoadedConfig(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LoadedConfig::~LoadedConfig() = default;
LoadedConfig::LoadedConfig(LoadedConfig&&) noexcept = default;
LoadedConfig& LoadedConfig::operator=(LoadedConfig&&) noexcept = default;

std::optional<Path> find_project_root() { return config::ConfigLoader::find_project_root(); }

std::optional<std::string> apply_env_file(const Path& root) {
  auto applied = config::ConfigLoader(root).load_env_file();
  if (!applied) return applied.error().display();
  return std::nullopt;
}

std::expected<LoadedConfig, std::string> load_config(const Path& root, bool write_missing) {
  auto loaded = config::ConfigLoader(root).load_all(std::cerr, write_missing);
  if (!loaded) return std::unexpected(loaded.error().display());
  return LoadedConfig(std::make_unique<LoadedConfig::Impl>(LoadedConfig::Impl{std::move(*loaded)}));
}

namespace {

SafetySettings safety_of(const config::SafetyConfig& s) {
  return SafetySettings{s.taint_tracking == config::EnforcementLevel::Strict, s.max_blast_radius, s.memory_limit_mib,
                        s.time_limit_secs};
}

}  // namespace

Project discover_project(bool apply_env) {
  Project p;
  p.root = find_project_root();
  if (p.root && apply_env) p.env_error = apply_env_file(*p.root);
  return p;
}

std::expected<std::optional<LoadedConfig>, std::string> project_config(const Project& project, bool write_missing) {
  if (!project.root) return std::optional<LoadedConfig>();
  if (project.env_error) return std::unexpected(fmt::format("config error: {}", *project.env_error));
  auto loaded = load_config(*project.root, write_missing);
  if (!loaded) return std::unexpected(fmt::format("config error: {}", loaded.error()));
  return std::optional<LoadedConfig>(std::move(*loaded));
}

std::vector<Path> guard_rail_paths(const std::optional<Path>& root) {
  std::vector<Path> out{Path(kEvidenceCacheName)};
  if (!root) return out;
  out.push_back(*root / "qorv.toml");
  out.push_back(*root / "integrations");
  out.push_back(*root / ".qorv.env");
  std::error_code ec;
  for (Path dir = std::filesystem::current_path(ec); !ec && !dir.empty() && dir != *root;) {
    out.push_back(dir / "qorv.toml");
    Path parent = dir.parent_path();
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return out;
}

vm::GuardConfig LoadedConfig::guard_config() const {
  vm::GuardConfig g;
  if (impl_->config.firewall) g.firewall = vm::FirewallSection{impl_->config.firewall->exclude_ranges};
  g.max_blast_radius = impl_->config.project.safety.max_blast_radius;
  return g;
}

std::size_t memory_bound(std::uint64_t mib) {
  return mib > (~std::size_t{0} >> 20) ? 0 : static_cast<std::size_t>(mib) << 20;
}

std::chrono::milliseconds time_bound(std::uint64_t seconds) {
  constexpr std::uint64_t kCentury = std::uint64_t{100} * 365 * 24 * 3600;
  return std::chrono::milliseconds(seconds > kCentury ? 0 : static_cast<std::int64_t>(seconds) * 1000);
}

SafetySettings LoadedConfig::safety() const { return safety_of(impl_->config.project.safety); }

std::expected<SafetySettings, std::string> load_safety(const Path& root) {
  auto project = config::ConfigLoader(root).load_project_config();
  if (!project) return std::unexpected(project.error().display());
  return safety_of(project->safety);
}

namespace {

template <class S>
std::string detail_of(std::string_view name, const S& section) {
  if constexpr (requires { section.provider; }) {
    if (name == "firewall" || name == "edr" || name == "iam" || name == "siem" || name == "tickets" ||
        name == "threat_intel")
      return section.provider;
  }
  if constexpr (requires { section.region; }) {
    if (name == "aws") return section.region.value_or("");
  }
  if constexpr (requires { section.targets; }) {
    if (name == "linux") return fmt::format("targets: {}", section.targets.size());
  }
  if constexpr (requires { section.retention_days; }) {
    if (name == "evidence" && section.retention_days) return fmt::format("retention: {} days", *section.retention_days);
  }
  return {};
}

}  // namespace

std::string LoadedConfig::summary() const {
  const auto& c = impl_->config;
  const auto& p = c.project.project;
  const auto& s = c.project.safety;
  std::string out = fmt::format("Project: {} v{}\n", p.name, p.version);
  out += fmt::format("Qorv: {}\n", p.qorv_version);
  out += fmt::format("Safety: kinetic={}, taint={}, blast_radius={}\n",
                     config::enforcement_level_name(s.kinetic_enforcement),
                     config::enforcement_level_name(s.taint_tracking), s.max_blast_radius);
  // The bounds every run of the project is held to, once any is set.
  if (s.memory_limit_mib != 0 || s.time_limit_secs != 0) {
    const auto bound = [](std::uint64_t n) { return n == 0 ? std::string("none") : std::to_string(n); };
    out += fmt::format("Run bounds: memory_limit_mib={}, time_limit_secs={}\n", bound(s.memory_limit_mib),
                       bound(s.time_limit_secs));
  }
  out += "\nIntegrations:\n";
#define QORV_INTEGRATION(name, Record)                                                  \
  if (c.name)                                                                           \
    out += fmt::format("  \u2713 {:<12} {}\n", #name, detail_of(#name, *c.name));        \
  else                                                                                  \
    out += fmt::format("  \u2717 {:<12} (disabled)\n", #name);
#include "config/integrations.def"
#undef QORV_INTEGRATION
  return out;
}

std::vector<std::string> LoadedConfig::warnings(const Path& root) const {
  std::vector<std::string> out;
  for (auto& w : config::ConfigLoader(root).validate(impl_->config)) out.push_back(std::move(w.message));
  return out;
}

std::optional<std::string> template_content(std::string_view name) {
  auto t = config::get_template_content(name);
  return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
}

}  // namespace qorv::frontend
