/*
 * Manages packages as plain directories: creates a new one, installs stubs into a registry below
 * the home directory, removes and lists them, and checks a manifest before publishing. Creating,
 * installing and removing first put the name through check_package_name, because it becomes a path
 * component as it stands. Install and remove change the registry first and the qorv.toml of the
 * current directory second, so a failure in the second step leaves the first one done, and the
 * message says both. Failures come back as text in an Outcome, and no state is kept between calls.
 */
#include "pkg/manager.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "pkg/manifest_edit.h"
#include "pkg/skeleton.h"
#include "support/stable_sort.h"
#include "support/terminal_safe.h"
#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::pkg {

namespace fs = std::filesystem;

namespace {

// A manifest is small; a larger file is a mistake (or a device behind a link).
constexpr std::size_t kMaxManifestBytes = std::size_t{4} << 20;
// Well inside a file name's 255 bytes.
constexpr std::size_t kMaxNameBytes = 100;

std::unexpected<std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

bool exists_here(const Path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;  // a dangling link is something too
}

// A package's directory in the registry: its name, which is one plain word,
// so no two names share a directory.
Path package_dir(std::string_view name) { return registry_dir() / std::string(name); }

// A directory name that is not UTF-8 is listed as an empty name. The entry stays in the list, and
// its path still holds the real bytes.
std::string listed_name(const std::string& dir_name) {
  return support::is_valid_utf8(dir_name) ? dir_name : std::string();
}

// Relative, so each use looks in whatever directory the process is in at that moment.
const Path kManifestHere = Path(".") / "qorv.toml";

// The current directory's manifest text; none when there is no manifest.
Outcome<std::optional<std::string>> manifest_here() {
  auto text = support::read_regular_file(kManifestHere, kMaxManifestBytes);
  if (!text) {
    // Only a missing file counts as "no manifest". One that is too large or may not be read stays
    // an error, so an install does not silently skip recording its dependency.
    if (text.error().code == ENOENT) return std::optional<std::string>();
    return failure("cannot read " + kManifestHere.string() + ": " + text.error().text);
  }
  if (!support::is_valid_utf8(*text))
    return failure("cannot read " + kManifestHere.string() + ": stream did not contain valid UTF-8");
  return std::optional<std::string>(std::move(*text));
}

Outcome<> replace_manifest_here(const std::string& before, const std::string& after) {
  if (after == before) return {};
  if (auto w = support::write_file_atomically(kManifestHere, after); !w)
    return failure("cannot write qorv.toml: " + w.error().text);
  return {};
}

// The dependency `name` = "*" in the current directory's manifest, changed
// in place; no manifest there is nothing to record into.
Outcome<> record_dependency(std::string_view name) {
  auto text = manifest_here();
  if (!text) return failure(std::move(text.error()));
  if (!*text) return {};
  // The parse only proves that the text is a valid manifest. Its result is dropped, since the edit
  // below works on the text itself.
  if (auto loaded = read_manifest(**text); !loaded) return failure("invalid qorv.toml: " + loaded.error());
  auto changed = set_dependency(**text, name, "*");
  if (!changed) return failure(std::move(changed.error()));
  return replace_manifest_here(**text, *changed);
}

}  // namespace

// Without HOME the path is relative, and the registry is then .qorv/packages below the working
// directory. Nothing is created here.
Path registry_dir() {
  const char* home = std::getenv("HOME");
  return (home ? Path(home) : Path()) / ".qorv" / "packages";
}

Outcome<> check_package_name(std::string_view name) {
  // The name has not passed the check yet and may hold control characters, so it is made fit for a
  // terminal before it is quoted. Messages after a passed check can quote it as it is.
  auto refuse = [&](std::string_view why) {
    std::string text = "invalid package name '";
    support::append_terminal_safe(text, name);
    text += "': ";
    text += why;
    return failure(std::move(text));
  };
  // Must come before the plain-word test, which reads name.front(). That test would refuse the
  // names caught below as well; the earlier tests are there to give a more exact reason.
  if (name.empty()) return refuse("a name cannot be empty");
  if (name.find('\0') != std::string_view::npos) return refuse("a name cannot hold a NUL character");
  if (name.find('\\') != std::string_view::npos) return refuse("a name cannot hold a backslash");
  // Looks at each part between slashes before slashes themselves are refused, so "a/../b" is told
  // about ".." while "a/b" passes this loop and is refused just after it. Only whole parts count:
  // "a..b" is a valid name.
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part == "." || part == "..") return refuse("'.' and '..' cannot be parts of a name");
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  if (name.find('/') != std::string_view::npos) return refuse("a name cannot hold '/'");
  // One plain word: it is the directory's name as it stands, in the
  // registry and below the current directory.
  auto word = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  const bool plain = name.size() <= kMaxNameBytes && word(name.front()) &&
                     std::ranges::all_of(name, [&](char c) { return word(c) || c == '-' || c == '_' || c == '.'; });
  if (!plain)
    return refuse("a name is letters, digits, '-', '_' and '.', begins with a letter or digit and is at most " +
                  std::to_string(kMaxNameBytes) + " bytes");
  return {};
}

Outcome<ProjectConfig> load_config(const std::optional<Path>& dir) {
  const Path path = dir.value_or(Path(".")) / "qorv.toml";
  auto text = support::read_regular_file(path, kMaxManifestBytes);
  if (!text) return failure("cannot read " + path.string() + ": " + text.error().text);
  if (!support::is_valid_utf8(*text)) return failure("cannot read " + path.string() + ": stream did not contain valid UTF-8");
  auto config = read_manifest(*text);
  if (!config) return failure("invalid qorv.toml: " + config.error());
  return std::move(*config);
}

// The text is made in full before the file is touched, so a config that cannot be serialised
// leaves an existing manifest as it was.
Outcome<> write_config(const Path& dir, const ProjectConfig& config) {
  auto text = write_manifest(config);
  if (!text) return failure("cannot serialise config: " + text.error());
  if (auto w = support::write_file_atomically(dir / "qorv.toml", *text); !w)
    return failure("cannot write qorv.toml: " + w.error().text);
  return {};
}

Outcome<> pkg_init(std::string_view name) {
  std::error_code ec;
  const Path cwd = fs::current_path(ec);
  if (ec) return failure("cannot determine current directory: " + ec.message());
  return pkg_init_in(cwd, name);
}

Outcome<> pkg_init_in(const Path& base, std::string_view name) {
  if (auto ok = check_package_name(name); !ok) return ok;
  const Path dir = base / name;
  // Any entry of that name stops the work, a file or a dangling link too, so nothing already there
  // is written into.
  if (exists_here(dir)) return failure("directory '" + std::string(name) + "' already exists");
  for (const char* sub : {"src", "tests", "evidence"}) {
    std::error_code ec;
    fs::create_directories(dir / sub, ec);
    if (ec) return failure("cannot create " + std::string(name) + "/" + sub + ": " + ec.message());
  }
  // The files go into the directories made above. The empty .gitkeep is there because git does not
  // track empty directories.
  const struct {
    const char* path;
    std::string content;
    const char* what;
  } files[] = {
      {"src/main.qorv", main_playbook(name), "main.qorv"},
      {"tests/test_main.qorv", test_playbook(name), "test_main.qorv"},
      {"evidence/.gitkeep", "", "evidence/.gitkeep"},
      {".gitignore", std::string(kPackageIgnore), ".gitignore"},
      {"README.md", readme(name), "README.md"},
  };
  for (const auto& f : files)
    if (auto w = support::write_file_atomically(dir / f.path, f.content); !w)
      return failure(std::string("cannot write ") + f.what + ": " + w.error().text);

  ProjectConfig config;
  config.project.name = std::string(name);
  config.project.version = "0.1.0";
  config.project.description = std::string(name) + " security package";
  config.project.license = "MIT";
  // Must match the path of the main playbook in the table above, as "evidence/" below must match
  // the directory made there.
  config.project.entry = "src/main.qorv";
  config.evidence = {"evidence/", true, {"json"}};
  config.safety = {true, 50, false};
  return write_config(dir, config);
}

Outcome<> pkg_install(std::string_view name) {
  if (auto ok = check_package_name(name); !ok) return ok;
  const Path dir = package_dir(name);
  if (exists_here(dir))
    return failure("package '" + std::string(name) + "' is already installed at " + dir.string());
  std::error_code ec;
  // Creates the missing parents too, so the first install also makes the registry.
  fs::create_directories(dir / "src", ec);
  if (ec) return failure("cannot create package dir: " + ec.message());
  ProjectConfig stub;
  stub.project.name = std::string(name);
  // The same version that pkg_publish refuses, so an unchanged stub does not pass its check.
  stub.project.version = "0.0.0";
  stub.project.description = "Stub for " + std::string(name) + " (registry coming soon)";
  if (auto w = write_config(dir, stub); !w) return w;
  if (auto w = support::write_file_atomically(dir / "src" / "main.qorv", stub_source(name)); !w)
    return failure("cannot write package stub: " + w.error().text);
  if (auto recorded = record_dependency(name); !recorded)
    return failure("package '" + std::string(name) + "' is installed, but recording it as a dependency failed: " +
                   recorded.error());
  return {};
}

Outcome<> pkg_remove(std::string_view name) {
  if (auto ok = check_package_name(name); !ok) return ok;
  const Path dir = package_dir(name);
  if (!exists_here(dir)) return failure("package '" + std::string(name) + "' is not installed");
  // Only a directory that is itself a child of the registry is deleted: not
  // the registry, nothing above it, nothing a link leads to.
  std::error_code ec;
  const Path registry = fs::canonical(registry_dir(), ec);
  // Skipped when the registry did not resolve, so that the first error is still in ec for the test
  // below.
  const Path target = ec ? Path() : fs::canonical(dir, ec);
  // Both tests are needed. A link in the registry to a sibling package resolves to a path whose
  // parent is the registry, and only symlink_status, which does not follow it, shows that it is no
  // directory.
  if (ec || target.parent_path() != registry || !fs::is_directory(fs::symlink_status(dir, ec)))
    return failure("refusing to remove " + dir.string() + ": it is not a package directory inside " +
                   registry_dir().string());
  fs::remove_all(dir, ec);
  if (ec) return failure("cannot remove " + dir.string() + ": " + ec.message());

  // A manifest that is missing or does not read is left alone.
  auto text = manifest_here();
  if (!text || !*text || !read_manifest(**text)) return {};
  auto changed = drop_dependency(**text, name);
  Outcome<> written = changed ? replace_manifest_here(**text, *changed) : Outcome<>(failure(changed.error()));
  if (!written)
    return failure("package '" + std::string(name) + "' is removed, but removing its dependency failed: " +
                   written.error());
  return {};
}

Outcome<> pkg_publish() {
  auto config = load_config();
  if (!config) return failure(std::move(config.error()));
  // Problems are collected rather than returned one at a time, so a single run names them all. The
  // views point at string literals and stay valid.
  std::vector<std::string_view> problems;
  if (config->project.name.empty()) problems.push_back("missing project.name");
  if (config->project.version == "0.0.0") problems.push_back("version is 0.0.0");
  if (config->project.description.empty()) problems.push_back("missing project.description");
  if (problems.empty()) return {};
  std::string text = "publish pre-flight failed:";
  for (const auto p : problems) {
    text += "\n  - ";
    text += p;
  }
  return failure(std::move(text));
}

Outcome<std::vector<InstalledPackage>> pkg_list() {
  const Path registry = registry_dir();
  std::error_code ec;
  // A registry that does not exist yet gives an empty list, not an error.
  if (!fs::exists(registry, ec) || ec) return std::vector<InstalledPackage>();
  fs::directory_iterator it(registry, ec);
  if (ec) return failure("cannot read registry: " + ec.message());
  std::vector<InstalledPackage> out;
  // Stepped by hand because the ++ of a range-for would throw on a read error, while increment
  // reports it in ec.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return failure(ec.message());
    std::error_code type_ec;
    // A separate error code keeps an entry whose type cannot be read from ending the listing; that
    // entry is passed over.
    if (!it->is_directory(type_ec)) continue;  // follows links
    const Path& path = it->path();
    auto config = load_config(path);
    // A package whose manifest is missing or invalid is still listed, with "?" as its version.
    out.push_back({listed_name(path.filename().string()), config ? config->project.version : "?", path});
  }
  // A failed increment makes the iterator equal to the end and so leaves the loop. Without this
  // test a partial list would pass for a whole one.
  if (ec) return failure(ec.message());
  // Directory order is unspecified, so sorting by name gives a steady result.
  support::stable_sort(out, [](const InstalledPackage& a, const InstalledPackage& b) { return a.name < b.name; });
  return out;
}

}  // namespace qorv::pkg
