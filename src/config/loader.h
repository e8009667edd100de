#pragma once
// The configuration loader of one project: finds the project root, applies
// `.qorv.env`, and loads `qorv.toml` and every enabled integration's settings
// file (written from its embedded template when missing) into a FullConfig.
#include <expected>
#include <filesystem>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/config_error.h"
#include "config/full_config.h"
#include "config/settings_reader.h"
#include "config/validate.h"

namespace qorv::config {

// One assignment of `.qorv.env`, in file order.
struct EnvAssignment {
  std::string name;
  std::string value;
  friend bool operator==(const EnvAssignment&, const EnvAssignment&) = default;
};

// The assignments a `.qorv.env` text makes: blank lines, lines starting with
// "#" and lines without "=" are skipped; one pair of matching outer quotes is
// removed from the value. Lines whose name is empty, or whose name or value
// holds a NUL, could not be set and are skipped too.
std::vector<EnvAssignment> parse_env_text(std::string_view text);

// Where the notice of a settings file written from its template goes:
// standard error, at once, or a stream the caller reads. (Standard error
// is written through stdio: the start-up of every command would otherwise
// pay for setting up the iostreams.)
class Notices {
 public:
  Notices() = default;
  Notices(std::ostream& to) : to_(&to) {}  // implicit: a caller passes its stream
  void say(std::string_view line) const;

 private:
  std::ostream* to_ = nullptr;
};

class ConfigLoader {
 public:
  explicit ConfigLoader(std::filesystem::path root) : root_(std::move(root)) {}
  const std::filesystem::path& root() const { return root_; }

  // The nearest directory holding `qorv.toml`, from `start` (made absolute)
  // up to and including the filesystem root. The overload without a start
  // uses the current directory and gives none when that is unknown.
  static std::optional<std::filesystem::path> find_project_root();
  static std::optional<std::filesystem::path> find_project_root(const std::filesystem::path& start);

  // Sets every variable of `root/.qorv.env` in the process environment,
  // replacing values already set; a missing file is no error. It calls
  // setenv, so it must run before any other thread starts: another thread
  // reading the environment meanwhile is undefined behaviour.
  std::expected<void, ConfigError> load_env_file() const;

  // `qorv.toml` read into `out` (a project's manifest or a package's).
  std::expected<void, ConfigError> load_project_config(ProjectConfig& out) const;

  // The settings file `root/integrations/<name>.toml` read as R. A missing
  // file is first written whole from the embedded template of `name`, with
  // one notice on `notices`.
  // With `write_missing` false nothing is written: a missing file is read
  // as its template says.
  template <class R>
  std::expected<R, ConfigError> load_integration(std::string_view name, Notices notices = {},
                                                 bool write_missing = true) const {
    R out{};
    if (auto r = read_integration(name, notices, write_missing, record_type<R>(), &out); !r)
      return std::unexpected(std::move(r.error()));
    return out;
  }

  // The manifest, then every enabled integration in flag order; the first
  // failure ends loading and nothing loaded so far is kept. A firewall
  // exclusion range that reads as no address range is a failure too.
  std::expected<FullConfig, ConfigError> load_all(Notices notices = {}, bool write_missing = true) const;

  std::vector<ConfigWarning> validate(const FullConfig& config) const { return config::validate(config); }

 private:
  // The displayed path of the integration's file and its text (UTF-8 not
  // yet checked), writing the template first when the file is missing.
  std::expected<std::pair<std::string, std::string>, ConfigError> integration_text(std::string_view name,
                                                                                   Notices notices,
                                                                                   bool write_missing) const;

  // The text of the settings file `path`, known UTF-8, or the error saying
  // it is not.
  static std::expected<support::CheckedUtf8, ConfigError> checked_settings(const std::string& path,
                                                                          std::string_view text);

  // The integration `name` read into `out`, a default-constructed record of
  // `type`: records are large, so they are filled where they are kept.
  std::expected<void, ConfigError> read_integration(std::string_view name, Notices notices, bool write_missing,
                                                    const RecordType& type, void* out) const;

  std::filesystem::path root_;
};

}  // namespace qorv::config
