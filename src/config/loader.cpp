#include "config/loader.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "config/records.h"
#include "config/settings_error.h"
#include "config/templates.h"
#include "config/toml_reader.h"
#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::config {
namespace fs = std::filesystem;

namespace {

std::string os_message(int err) { return std::error_code(err, std::generic_category()).message(); }

// "<path>: <system message>", so the user sees which file failed.
ConfigError io_error(const std::string& path, int err) { return ConfigError::io(path + ": " + os_message(err)); }

bool inspectable(const char* path) {
  struct stat st;
  return ::stat(path, &st) == 0;
}
bool inspectable(const fs::path& path) { return inspectable(path.c_str()); }

// Settings are small; a larger file is a mistake (or /dev/zero behind a link).
constexpr std::size_t kMaxSettingsBytes = std::size_t{4} << 20;

// Reads a regular file only: a FIFO, a device or a directory where settings
// belong fails at once instead of hanging or reading without end.
// Its UTF-8 is not checked yet: see checked_utf8.
std::expected<std::string, ConfigError> read_bytes(const std::string& path) {
  auto text = support::read_regular_file(path.c_str(), kMaxSettingsBytes);
  if (!text) {
    if (text.error().refused) return std::unexpected(ConfigError::io(path + ": " + text.error().text));
    return std::unexpected(io_error(path, text.error().code));
  }
  return std::move(*text);
}

std::expected<support::CheckedUtf8, ConfigError> checked_utf8(const std::string& path, std::string_view text) {
  auto checked = support::CheckedUtf8::check(text);
  if (!checked) return std::unexpected(ConfigError::io(path + ": stream did not contain valid UTF-8"));
  return *checked;
}

std::expected<std::string, ConfigError> read_file(const std::string& path) {
  auto text = read_bytes(path);
  if (text) {
    if (auto ok = checked_utf8(path, *text); !ok) return std::unexpected(std::move(ok.error()));
  }
  return text;
}
std::expected<std::string, ConfigError> read_file(const fs::path& path) { return read_file(path.string()); }

enum class Placed { Written, AlreadyThere };

// Writes `text` beside `path` and links it into place, so readers never see
// a half-written file and an existing file is never replaced.
std::expected<Placed, ConfigError> write_new_file(const fs::path& path, std::string_view text) {
  support::StagedFile file;
  std::expected<bool, support::FileError> placed = std::unexpected(support::FileError{});
  if (auto r = file.open(path); !r) placed = std::unexpected(r.error());
  else if (auto w = file.write(text); !w) placed = std::unexpected(w.error());
  else placed = file.commit_new();
  if (!placed) return std::unexpected(io_error(path.string(), placed.error().code));
  return *placed ? Placed::Written : Placed::AlreadyThere;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Removes Unicode white space from both ends.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto d = support::decode_utf8(s, begin);
    if (!is_unicode_space(d.cp) || !d.valid) break;
    begin += d.length;
  }
  std::size_t end = s.size();
  while (end > begin) {
    // Step back to the start of the last scalar.
    const std::size_t start = support::utf8_char_start(s, end - 1, begin);
    const auto d = support::decode_utf8(s, start);
    if (!d.valid || start + d.length != end || !is_unicode_space(d.cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

}  // namespace

void Notices::say(std::string_view line) const {
  if (to_)
    *to_ << line;
  else
    std::fwrite(line.data(), 1, line.size(), stderr);
}

std::vector<EnvAssignment> parse_env_text(std::string_view text) {
  std::vector<EnvAssignment> out;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view name = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    // setenv cannot take these; skipping them beats failing the whole file.
    if (name.empty() || name.find('\0') != std::string_view::npos || value.find('\0') != std::string_view::npos)
      continue;
    out.push_back({std::string(name), std::string(value)});
  }
  return out;
}

std::optional<fs::path> ConfigLoader::find_project_root() {
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec) return std::nullopt;
  return find_project_root(cwd);
}

std::optional<fs::path> ConfigLoader::find_project_root(const fs::path& start) {
  std::error_code ec;
  fs::path dir = start.is_absolute() ? start : fs::absolute(start, ec);
  if (ec) return std::nullopt;
  for (;;) {
    if (inspectable(dir / "qorv.toml")) return dir;
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

std::expected<void, ConfigError> ConfigLoader::load_env_file() const {
  const fs::path path = root_ / ".qorv.env";
  auto text = read_file(path);
  if (!text && !inspectable(path)) return {};
  if (!text) return std::unexpected(std::move(text.error()));
  for (const EnvAssignment& a : parse_env_text(*text)) ::setenv(a.name.c_str(), a.value.c_str(), 1);
  return {};
}

namespace {

// The manifest `qorv pkg init` writes lists its enabled integrations
// (`[integrations] enabled = [...]`) where a project's names each one.
bool package_form(support::CheckedUtf8 text) {
  auto doc = parse_toml(text, support::TomlFlavour::Settings);
  if (!doc) return false;
  const TomlValue* integrations = doc->find("integrations");
  return integrations && integrations->is_table() && integrations->find("enabled") != nullptr;
}

// A package's manifest as a project's: its authors joined, the integrations
// it lists enabled (a name that is none is an error at its place), and its
// limit of targets as the blast radius when the safety table sets none.
std::expected<void, ConfigError> read_package_manifest(const std::string& path, support::CheckedUtf8 text,
                                                       ProjectConfig& out) {
  PackageManifest m;
  if (auto r = read_settings_text(text, record_type<PackageManifest>(), &m); !r)
    return std::unexpected(ConfigError::parse(path, r.error().render()));
  PackageSafety limits;
  if (auto r = read_settings_text(text, record_type<PackageSafety>(), &limits); !r)
    return std::unexpected(ConfigError::parse(path, r.error().render()));
  out.project.name = std::move(m.project.name);
  out.project.version = std::move(m.project.version);
  out.project.description = std::move(m.project.description);
  for (std::size_t i = 0; i < m.project.authors.size(); ++i)
    out.project.author += (i ? ", " : "") + m.project.authors[i];
  out.safety = m.safety;
  if (out.safety.max_blast_radius == 0 && limits.safety.max_targets) out.safety.max_blast_radius = *limits.safety.max_targets;
  const auto doc = parse_toml(text, support::TomlFlavour::Settings);
  const TomlValue* listed = doc ? doc->find("integrations")->find("enabled") : nullptr;
  for (std::size_t i = 0; i < m.integrations.enabled.size(); ++i) {
    const std::string& name = m.integrations.enabled[i];
    bool known = false;
#define QORV_INTEGRATION(flag, Record) \
    if (name == #flag) out.integrations.flag = known = true;
#include "config/integrations.def"
#undef QORV_INTEGRATION
    if (known) continue;
    SettingsReadError e{"unknown integration `" + name + "`", std::nullopt, {"integrations", "enabled"},
                        std::string(text.text())};
    if (listed && i < listed->elements.size()) e.position = listed->elements[i].pos;
    return std::unexpected(ConfigError::parse(path, e.render()));
  }
  return {};
}

}  // namespace

std::expected<void, ConfigError> ConfigLoader::load_project_config(ProjectConfig& out) const {
  const fs::path path = root_ / "qorv.toml";
  auto text = read_bytes(path.string());
  if (!text) return std::unexpected(std::move(text.error()));
  auto checked = checked_utf8(path.string(), *text);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (package_form(*checked)) return read_package_manifest(path.string(), *checked, out);
  if (auto r = read_settings_text(*checked, record_type<ProjectConfig>(), &out); !r)
    return std::unexpected(ConfigError::parse(path.string(), r.error().render()));
  return {};
}

std::expected<void, ConfigError> ConfigLoader::read_integration(std::string_view name, Notices notices,
                                                                bool write_missing, const RecordType& type,
                                                                void* out) const {
  auto file = integration_text(name, notices, write_missing);
  if (!file) return std::unexpected(std::move(file.error()));
  auto checked = checked_settings(file->first, file->second);
  if (!checked) return std::unexpected(std::move(checked.error()));
  if (auto r = read_settings_text(*checked, type, out); !r)
    return std::unexpected(ConfigError::parse(std::move(file->first), r.error().render()));
  return {};
}

std::expected<std::pair<std::string, std::string>, ConfigError> ConfigLoader::integration_text(
    std::string_view name, Notices notices, bool write_missing) const {
  // root_ / "integrations" / "<name>.toml", spelt as that path shows: the
  // file is read by this text, a path object is made only to write it.
  std::string shown;
  shown.reserve(root_.native().size() + name.size() + 20);
  shown = root_.native();
  if (!shown.empty() && shown.back() != '/') shown += '/';
  shown.append("integrations/").append(name).append(".toml");
  // Opened first: a file that opens is there, so only a failure asks
  // whether the name exists at all.
  auto text = read_bytes(shown);
  if (!text && !inspectable(shown.c_str())) {
    const auto tmpl = get_template_content(name);
    if (!tmpl) return std::unexpected(ConfigError::io("no template embedded for " + std::string(name)));
    if (!write_missing) return std::pair{std::move(shown), std::string(*tmpl)};
    const fs::path path(shown);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ConfigError::io(path.parent_path().string() + ": " + ec.message()));
    auto placed = write_new_file(path, *tmpl);
    if (!placed) return std::unexpected(std::move(placed.error()));
    if (*placed == Placed::Written) {
      notices.say("Created integrations/" + std::string(name) + ".toml from template. Edit it with your settings.\n");
      return std::pair{path.string(), std::string(*tmpl)};
    }
    // Another process wrote the file meanwhile: read theirs.
    text = read_bytes(path.string());
  }
  if (!text) return std::unexpected(std::move(text.error()));
  return std::pair{std::move(shown), std::move(*text)};
}

std::expected<support::CheckedUtf8, ConfigError> ConfigLoader::checked_settings(const std::string& path,
                                                                                std::string_view text) {
  return checked_utf8(path, text);
}

std::expected<FullConfig, ConfigError> ConfigLoader::load_all(Notices notices, bool write_missing) const {
  // Each record is read where the result keeps it.
  FullConfig config{};
  if (auto r = load_project_config(config.project); !r) return std::unexpected(std::move(r.error()));
  const IntegrationFlags& flags = config.project.integrations;
#define QORV_INTEGRATION(name, Record)                                                      \
  if (flags.name) {                                                                         \
    void* const out = &config.name.emplace();                                               \
    if (auto r = read_integration(#name, notices, write_missing, record_type<Record>(), out); \
        !r)                                                                                 \
      return std::unexpected(std::move(r.error()));                                         \
  }
#include "config/integrations.def"
#undef QORV_INTEGRATION
  return config;
}

}  // namespace qorv::config
