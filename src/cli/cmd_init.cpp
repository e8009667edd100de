// `init`: a new playbook project in a new directory: the package skeleton,
// then the configuration loader's manifest, the secrets file, the ignore
// list and one settings file per integration, all from embedded texts.
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "frontend/project.h"
#include "cli/term.h"
#include "pkg/manager.h"
#include "pkg/skeleton.h"
#include "support/whole_file.h"

namespace qorv::cli {

namespace {

// Each QORV_INTEGRATION(name, Record) entry of the .def file expands to the quoted name and a
// comma; Record is dropped. The strings serve cmd_init both as template keys and as file names, so
// an entry added to the .def file is picked up here without further change.
constexpr std::string_view kIntegrations[] = {
#define QORV_INTEGRATION(name, Record) #name,
#include "config/integrations.def"
#undef QORV_INTEGRATION
};

// One commented block of the secrets file. An empty variables list is allowed and gets a line
// about a credentials file instead.
struct SecretGroup {
  std::string_view header;
  std::vector<std::string_view> variables;
};

// Builds the text of .qorv.env from a fixed table. Each variable is written commented out and
// without a value, so a fresh file sets nothing until the user edits it.
std::string secrets_template() {
  static constexpr std::string_view kRule =
      "# \u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
      "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
      "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550"
      "\u2550\u2550\u2550\u2550\u2550\u2550\u2550\u2550\n";
  // Groups and variables appear in the file in the order given here. The views point at string
  // literals, so they stay valid for as long as the table is used.
  const SecretGroup groups[] = {
      {"Firewall", {"PAN_API_KEY", "FORTINET_API_KEY", "CHECKPOINT_API_KEY"}},
      {"EDR", {"CS_CLIENT_ID", "CS_CLIENT_SECRET", "MDE_CLIENT_ID", "MDE_CLIENT_SECRET", "S1_API_KEY"}},
      {"Identity (IAM)", {"OKTA_API_KEY", "ENTRA_CLIENT_ID", "ENTRA_CLIENT_SECRET", "LDAP_BIND_DN", "LDAP_BIND_PASS"}},
      {"AWS", {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN"}},
      {"Azure", {"AZURE_CLIENT_ID", "AZURE_CLIENT_SECRET"}},
      {"Google Cloud", {}},
      {"SIEM", {"SPLUNK_TOKEN", "SPLUNK_HEC_TOKEN", "ELASTIC_API_KEY", "QRADAR_TOKEN"}},
      {"Notifications",
       {"SLACK_BOT_TOKEN", "SLACK_WEBHOOK_URL", "TEAMS_WEBHOOK_URL", "SMTP_USER", "SMTP_PASS", "PD_ROUTING_KEY",
        "OPSGENIE_API_KEY"}},
      {"Ticketing", {"JIRA_API_KEY", "SNOW_USER", "SNOW_PASS"}},
      {"Veltrix", {"VELTRIX_SIGNING_KEY"}},
      {"NERITH", {"NERITH_API_KEY"}},
      {"Vulnerability Kavlo", {"KAVLO_API_KEY"}},
      {"Threat Intelligence", {"VT_API_KEY", "OTX_API_KEY", "RF_API_KEY", "HA_API_KEY"}},
      {"Docker Registry", {"DOCKER_REGISTRY_TOKEN"}},
      {"GitHub / GitLab", {"GITHUB_TOKEN", "GITLAB_TOKEN", "COSIGN_KEY"}},
      {"Crypto", {"QORV_SIGNING_KEY"}},
      {"Webhooks", {"WEBHOOK_SOC_DASHBOARD", "WEBHOOK_CUSTOM_SIEM"}},
  };
  std::string out(kRule);
  out += "# .qorv.env \u2014 Qorv Secrets File\n";
  out += "# \u26a0\ufe0f  DO NOT COMMIT THIS FILE TO GIT\n";
  out += "# Add to .gitignore: .qorv.env\n";
  out += kRule;
  for (const auto& g : groups) {
    out += ::fmt::format("\n# {}\n", g.header);
    // This wording names gcloud.toml, which fits because Google Cloud is the one group with an
    // empty list; another empty group would get the same line.
    if (g.variables.empty()) out += "# (uses credentials file from gcloud.toml)\n";
    // PAN_API_KEY, for example, becomes "# PAN_API_KEY=".
    for (const auto v : g.variables) out += ::fmt::format("# {}=\n", v);
  }
  return out;
}

// The .qorv.env entry has to match the name cmd_init gives the secrets file, or git would pick the
// secrets up.
constexpr std::string_view kProjectIgnore =
    "# Qorv secrets \u2014 NEVER commit\n.qorv.env\n\n"
    "# Evidence output (may contain sensitive data)\nevidence/\nreports/\n\n"
    "# OS files\n.DS_Store\nThumbs.db\n\n"
    "# IDE\n.vscode/\n.idea/\n\n"
    "# Qorv build artifacts\n.qorv-cache/\n\n"
    "# Pending blockchain anchors\n.qorv/pending_anchors/\n\n"
    "# Generated keys\n.qorv/keys/\n\n"
    "# Vulnerability reports (may contain sensitive scan results)\nvulnerability_reports/\n";

// A name given on the command line is used unchanged. Otherwise the last part of the current
// directory serves: in /srv/soc the name is "soc", and since cmd_init takes it as a relative path,
// the files go to /srv/soc/soc. The fixed name covers a current directory that can't be read and
// the root directory, whose last part is empty.
std::string project_name(const InitCmd& cmd) {
  if (cmd.name) return *cmd.name;
  std::error_code ec;
  const Path cwd = std::filesystem::current_path(ec);
  if (ec || cwd.filename().empty()) return "my-qor-project";
  return path_text(cwd.filename());
}

// Turns the support library's error into a Report, so callers can return it directly.
Result<> write(const Path& path, std::string_view content) {
  if (auto w = support::write_file_atomically(path, content); !w) return std::unexpected(Report::wrap(w.error().text));
  return {};
}

}  // namespace

Result<> cmd_init(const Context& ctx, const InitCmd& cmd) {
  const std::string name = project_name(cmd);
  // Runs before the writes below, so a refusal here ends the command before they touch anything,
  // and where both write the same path the later text stands.
  if (auto r = pkg::pkg_init(name); !r) return fail(std::move(r.error()));
  const Path dir(name);
  if (cmd.lib) {
    // The name lands in a `--` comment line, where a raw line break would turn the rest of it into
    // source; hence comment_text.
    const std::string lib = "-- " + pkg::comment_text(name) +
                            " \u2014 a Qorv security library\n\nintent DefaultPolicy {\n  max_targets: 10\n"
                            "  allowed_actions: [\"alert\"]\n}\n";
    if (auto w = write(dir / "src" / "main.qorv", lib); !w) return w;
  }
  // A missing template is passed over without an error. A failed write returns at once, here and
  // below, and files already written stay in place.
  if (auto manifest = frontend::template_content("qorv"))
    if (auto w = write(dir / "qorv.toml", *manifest); !w) return w;
  if (auto w = write(dir / ".qorv.env", secrets_template()); !w) return w;
  if (auto w = write(dir / ".gitignore", kProjectIgnore); !w) return w;
  std::error_code ec;
  // An existing directory is no error for this call; ec is set only when the directory can't be
  // made.
  std::filesystem::create_directories(dir / "integrations", ec);
  if (ec) return std::unexpected(Report::wrap(ec.message()));
  // An integration without an embedded template is skipped, whereas `config init` reports an error
  // for such a name.
  for (const std::string_view integration : kIntegrations)
    if (auto text = frontend::template_content(integration))
      if (auto w = write(dir / "integrations" / (std::string(integration) + ".toml"), *text); !w) return w;

  const Palette& p = ctx.colors;
  // Only the printed text uses the escaped name; the paths above are built from the name itself.
  std::string shown;
  append_terminal_safe(shown, name);
  std::string text = ::fmt::format("{} Project '{}' created\n", p.paint("\u2705", Tint::Green), shown);
  text +=
      "\nEdit integrations/ to configure your security tools:\n"
      "  integrations/firewall.toml    -- Palo Alto, Fortinet, iptables, etc.\n"
      "  integrations/edr.toml         -- CrowdStrike, Defender, SentinelOne, etc.\n"
      "  integrations/aws.toml         -- AWS credentials and services\n"
      "  integrations/notifications.toml -- Slack, Teams, Email, PagerDuty\n"
      "  ... and more\n"
      "\nAdd secrets to .qorv.env (never commit this file)\n";
  text += ::fmt::format("\nGet started:\n  cd {}\n  qorv run src/main.qorv\n", shown);
  // Reached only once the writes have succeeded, so the success message never follows a failed
  // one.
  write_out(text);
  return {};
}

}  // namespace qorv::cli
