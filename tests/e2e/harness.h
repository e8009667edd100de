#pragma once
// Runs the real `qorv` binary (path in QORV_BIN) in a fresh temporary
// directory and captures its exit status, standard output and standard error.
#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::e2e {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  long max_rss_kb = 0;  // the process's peak resident memory
  double cpu_secs = 0;  // user + system time: what a busy machine does not stretch
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes a file below the directory, creating its parents.
  void write(const std::filesystem::path& rel, const std::string& text) const;
  std::optional<std::string> read(const std::filesystem::path& rel) const;

 private:
  std::filesystem::path path_;
};

struct RunOptions {
  // Colour variables are removed from the inherited environment; these are set.
  std::map<std::string, std::string> env;
  // Removed from the inherited environment too, and not set.
  std::vector<std::string> unset{};
  bool close_stdout = false;  // stdout is a pipe whose reader is already gone
  std::filesystem::path input{};  // standard input read from this file (none: /dev/null)
};

std::filesystem::path qorv_bin();

// The whole of a file ("" when it cannot be read).
std::string slurp(const std::filesystem::path& p);
// The bytes of `s` in lower-case hexadecimal, two digits each.
std::string hex(const std::string& s);

// Text of an HTML page with its five character references read back.
std::string html_unescape(std::string s);

Outcome run_qorv(const std::vector<std::string>& args, const std::filesystem::path& cwd, const RunOptions& opts = {});

// Every integration a manifest names, in its order.
inline constexpr std::array<const char*, 22> kIntegrationNames = {
    "firewall", "edr",       "iam",    "aws",   "azure", "gcloud", "siem",   "notifications", "tickets", "veltrix", "nerith",
    "quiltar",  "kavlo", "threat_intel", "docker", "kubernetes", "github", "linux", "dns", "crypto", "ycf", "evidence"};

// A project manifest that loads: every required field, the [safety] lines
// given, and all 22 integrations off but those named.
std::string project_manifest(std::string_view safety, const std::vector<std::string>& enabled = {});

// Starts qorv with `args` in `cwd` without waiting for it: standard input
// from /dev/null, output in cwd/run.out (or on descriptor `out`) and
// cwd/run.err. The pid, or -1.
int spawn_qorv(const std::vector<std::string>& args, const std::filesystem::path& cwd, int out = -1);

// A project as `qorv init` makes it (soc/ in a fresh directory), with the
// playbook p.qorv.
struct InitProject {
  TempDir dir;
  std::filesystem::path root;
  InitProject();
  void playbook(const std::string& text) const { dir.write("soc/p.qorv", text); }
  Outcome qorv(const std::vector<std::string>& args) const { return run_qorv(args, root); }
};

// A `qorv init` manifest with the integrations a new project leaves off
// that protect names (gcloud, kubernetes, kavlo) turned on.
std::string with_name_integrations(std::string manifest);

// `run`, `test` and `guard` of soc/NAME.qorv in `p` agree: all succeed when
// `refusal` is null, else all fail naming it and `run` acts on nothing.
void expect_roads_agree(const InitProject& p, const char* name, const char* source, const char* refusal);

}  // namespace qorv::e2e
