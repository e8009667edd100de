#include "frontend/project.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include "config/config_error.h"
#include "config/loader.h"
#include "gate/judge.h"
#include "paths/paths.h"
#include "config/templates.h"

namespace qorv::frontend {

struct LoadedConfig::Impl {
  config::FullConfig config;
  std::vector<gate::ListSpec> lists;  // the safety lists as written
  gate::SharedNets nets;              // ... and as the gate read them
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

namespace {
std::vector<gate::ListSpec> safety_lists(const config::FullConfig& c);
}  // namespace

std::expected<LoadedConfig, std::string> load_config(const Path& root, bool write_missing) {
  auto loaded = config::ConfigLoader(root).load_all({}, write_missing);
  if (!loaded) return std::unexpected(loaded.error().display());
  // The lists are read once, here, by the readers the gate judges targets
  // with: an entry that reads as nothing anyone could name protects nothing,
  // so the settings do not load. All lists are read together; only after a
  // failure is each read again alone, to name the file it lies in.
  std::vector<gate::ListSpec> lists = safety_lists(*loaded);
  auto nets = gate::read_nets(lists);
  if (!nets) {
    for (const auto& l : lists) {
      auto read = gate::read_nets(std::span<const gate::ListSpec>(&l, 1));
      if (!read)
        return std::unexpected(config::ConfigError::parse((root / l.file).string(), read.error()).display());
    }
    return std::unexpected(nets.error());
  }
  return LoadedConfig(std::make_unique<LoadedConfig::Impl>(LoadedConfig::Impl{
      std::move(*loaded), std::move(lists), std::make_shared<const gate::Nets>(std::move(*nets))}));
}

namespace {

SafetySettings safety_of(const config::SafetyConfig& s) {
  return SafetySettings{s.taint_tracking == config::EnforcementLevel::Strict, s.max_blast_radius, s.memory_limit_mib,
                        s.time_limit_secs};
}

}  // namespace

namespace {

bool inside(const Path& path, const Path& tree) { return paths::within(path.native(), tree.native()); }

// Settings found through a link out of a project: a playbook of that project
// may link a directory below its root to one outside and write a qorv.toml
// there (no guard rail covers it), and a later run started below the link
// would take those settings. The working directory as the shell reached it
// ($PWD, when it names the same directory) shows the links on the way; the
// settings found from the real directory must then lie in the project that
// encloses each link leading out of its own directory.
std::optional<std::string> linked_out_of_project(const Path& root) {
  std::error_code ec;
  const Path here = std::filesystem::current_path(ec);
  const char* pwd = std::getenv("PWD");
  if (ec || !pwd || pwd[0] != '/') return std::nullopt;
  // The usual case, with no link on the way: the kernel's name is already normal.
  if (here.native() == pwd) return std::nullopt;
  const Path logical = Path(pwd).lexically_normal();
  if (logical == here || !std::filesystem::equivalent(logical, here, ec) || ec) return std::nullopt;
  const Path real_root = std::filesystem::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  for (Path at = logical; at.has_relative_path(); at = at.parent_path()) {
    if (!std::filesystem::is_symlink(at, ec)) continue;
    const Path target = std::filesystem::canonical(at, ec);
    if (ec) continue;
    const Path real_parent = std::filesystem::canonical(at.parent_path(), ec);
    if (ec || inside(target, real_parent)) continue;
    const auto project = config::ConfigLoader::find_project_root(at.parent_path());
    if (!project) continue;
    const Path real_project = std::filesystem::weakly_canonical(*project, ec);
    if (ec || inside(real_root, real_project)) continue;
    return fmt::format(
        "the settings in {} are reached through the link {}, which leads out of the project at {}; a run takes no "
        "settings from outside the project it starts in (start it from the project, or remove the link)",
        (root / "qorv.toml").string(), at.string(), project->string());
  }
  return std::nullopt;
}

}  // namespace

Project discover_project(bool apply_env) {
  Project p;
  p.root = find_project_root();
  if (p.root) p.root_error = linked_out_of_project(*p.root);
  if (p.root && apply_env && !p.root_error) p.env_error = apply_env_file(*p.root);
  return p;
}

std::expected<std::optional<LoadedConfig>, std::string> project_config(const Project& project, bool write_missing) {
  if (!project.root) return std::optional<LoadedConfig>();
  if (project.root_error) return std::unexpected(fmt::format("config error: {}", *project.root_error));
  if (project.env_error) return std::unexpected(fmt::format("config error: {}", *project.env_error));
  auto loaded = load_config(*project.root, write_missing);
  if (!loaded) return std::unexpected(fmt::format("config error: {}", loaded.error()));
  return std::optional<LoadedConfig>(std::move(*loaded));
}

namespace {
// dir / name for one plain name, joined as text: what operator/ makes of it
// (a separator unless dir is empty or ends in one), without splitting both.
Path child(const Path& dir, std::string_view name) {
  std::string s;
  s.reserve(dir.native().size() + 1 + name.size());
  s = dir.native();
  if (!s.empty() && s.back() != '/') s += '/';
  s += name;
  return Path(std::move(s));
}
}  // namespace

std::vector<Path> guard_rail_paths(const std::optional<Path>& root) {
  std::vector<Path> out;
  out.reserve(root ? 8 : 4);
  for (std::string_view name : {kEvidenceCacheName, kEvidenceJournalName, kEvidenceLockName, kEventRecordName})
    out.emplace_back(name);
  if (!root) return out;
  out.push_back(child(*root, kEventRecordName));  // the daemon keeps its record with the project
  out.push_back(child(*root, "qorv.toml"));
  out.push_back(child(*root, "integrations"));
  out.push_back(child(*root, ".qorv.env"));
  std::error_code ec;
  for (Path dir = std::filesystem::current_path(ec); !ec && !dir.empty() && dir != *root;) {
    out.push_back(child(dir, "qorv.toml"));
    Path parent = dir.parent_path();
    if (parent == dir) break;
    dir = std::move(parent);
  }
  return out;
}

namespace {

// Every list of names the enabled integrations' settings protect, each held
// against the restricting verbs of the module that acts on what it names
// (the firewall's ranges against every module), with the kind of target
// its entries are read as.
std::vector<gate::ListSpec> safety_lists(const config::FullConfig& c) {
  std::vector<gate::ListSpec> out;
  using K = facts::TargetKind;
  auto list = [&](std::string_view module, std::string_view file, std::string_view name, K kind,
                  const std::vector<std::string>& names) {
    if (!names.empty())
      out.push_back(gate::ListSpec{std::string(module), fmt::format("integrations/{}.toml", file), std::string(name),
                                   kind, names});
  };
  if (c.firewall && !c.firewall->exclude_ranges.empty())
    out.push_back(vm::GuardConfig::ranges(c.firewall->exclude_ranges));
  if (c.edr) list("edr", "edr", "exclude_hosts", K::Host, c.edr->exclude_hosts);
  if (c.iam) list("iam", "iam", "exclude_users", K::User, c.iam->exclude_users);
  if (c.aws) {
    if (c.aws->iam) list("aws", "aws", "[iam] exclude_users", K::User, c.aws->iam->exclude_users);
    if (c.aws->s3) list("aws", "aws", "[s3] exclude_buckets", K::Bucket, c.aws->s3->exclude_buckets);
  }
  if (c.gcloud) {
    if (c.gcloud->compute)
      list("gcloud", "gcloud", "[compute] exclude_instances", K::Instance, c.gcloud->compute->exclude_instances);
    if (c.gcloud->storage)
      list("gcloud", "gcloud", "[storage] exclude_buckets", K::Bucket, c.gcloud->storage->exclude_buckets);
    if (c.gcloud->iam) list("gcloud", "gcloud", "[iam] exclude_accounts", K::Account, c.gcloud->iam->exclude_accounts);
  }
  if (c.kubernetes && c.kubernetes->safety) {
    list("kube", "kubernetes", "[safety] exclude_namespaces", K::Namespace, c.kubernetes->safety->exclude_namespaces);
    list("kube", "kubernetes", "[safety] exclude_pods", K::Pod, c.kubernetes->safety->exclude_pods);
  }
  if (c.docker && c.docker->safety)
    list("docker", "docker", "[safety] exclude_containers", K::Container, c.docker->safety->exclude_containers);
  if (c.linux && c.linux->safety) {
    list("linux", "linux", "[safety] exclude_users", K::User, c.linux->safety->exclude_users);
    list("linux", "linux", "[safety] exclude_services", K::Service, c.linux->safety->exclude_services);
    list("linux", "linux", "[safety] exclude_paths", K::Path, c.linux->safety->exclude_paths);
  }
  if (c.kavlo && c.kavlo->scanning)
    list("kavlo", "kavlo", "[scanning] exclude_targets", K::ScanTarget, c.kavlo->scanning->exclude_targets);
  return out;
}

}  // namespace

vm::GuardConfig LoadedConfig::guard_config() const {
  vm::GuardConfig g;
  g.lists = impl_->lists;
  g.nets = impl_->nets;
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
