/*
 * Holds the fixed table that ties playbook action keys to compliance controls, plus the two small
 * calculations that turn it into coverage figures. Each row carries its framework, up to four
 * action keys and the advice text; a row with fewer keys leaves empty slots, which has_key skips,
 * so an empty key matches nothing. The row count is fixed by kControlCount in the header: an extra
 * row does not compile, while a missing one compiles and leaves a blank row whose framework is the
 * zero value, NistCsf. The header's extern declaration gives the constexpr table external linkage,
 * so that include must stay. Nothing here changes at run time, and a count from control_count can
 * serve as the total for percent_of.
 */
#include "compliance/catalogue.h"

#include <algorithm>
#include <cmath>

namespace qorv::compliance {

namespace {
using F = ComplianceFramework;
}

// Texts are exact, including the cut-off title of PCI-1.3.
constexpr std::array<ComplianceControl, kControlCount> CONTROL_CATALOGUE = {{
    {"PR.AC-3", F::NistCsf, "Remote access is managed", {"iam.revoke", "iam.lock", "iam.reset"},
     "Add `iam revoke sessions` or `iam lock` to restrict unauthorized access."},
    {"PR.AC-4", F::NistCsf, "Access permissions are managed", {"iam.revoke", "iam.unlock", "iam.enable"},
     "Use `iam revoke` to enforce least-privilege access."},
    {"DE.CM-1", F::NistCsf, "Network is monitored", {"firewall.block", "firewall.allow", "firewall.rate_limit"},
     "Add `firewall block` or `firewall rate_limit` to enforce network monitoring."},
    {"RS.RP-1", F::NistCsf, "Response plan is executed", {"edr.isolate", "edr.quarantine", "edr.kill"},
     "Include an EDR isolation or quarantine action in your incident response."},
    {"RS.CO-2", F::NistCsf, "Incidents are reported to appropriate stakeholders",
     {"notify.slack", "notify.email", "alert"}, "Add a `notify` or `alert` statement to inform stakeholders."},
    {"RC.RP-1", F::NistCsf, "Recovery plan is executed during/after event", {"aws.snapshot", "aws.restore", "kube.scale"},
     "Add `aws snapshot` to preserve state for recovery."},
    {"ID.RA-1", F::NistCsf, "Asset vulnerabilities are identified",
     {"docker.scan", "github.scan", "edr.scan", "aws.scan"},
     "Add a scan action (e.g. `docker scan image`) to identify vulnerabilities."},
    {"CC6.1", F::Soc2, "Logical and physical access controls", {"iam.revoke", "iam.lock", "edr.isolate"},
     "Implement `iam lock` or `edr isolate` to enforce logical access controls."},
    {"CC6.6", F::Soc2, "Security threats are identified and monitored", {"edr.scan", "docker.scan", "github.scan"},
     "Add scan actions to continuously identify security threats."},
    {"CC7.2", F::Soc2, "Security incidents are identified", {"alert", "ostrel.ingest", "ostrel.correlate"},
     "Use `alert` or `ostrel.ingest` to capture security incidents."},
    {"CC7.3", F::Soc2, "Security incidents are responded to", {"edr.isolate", "firewall.block", "iam.revoke"},
     "Add containment actions to respond to identified incidents."},
    {"CC8.1", F::Soc2, "Changes are authorized and monitored", {"veltrix.anchor", "veltrix.notarize", "evidence"},
     "Record changes with `evidence record` or `veltrix anchor`."},
    {"A1.1", F::Soc2, "Availability commitments are met", {"aws.snapshot", "kube.scale", "kube.drain"},
     "Add `aws snapshot` or `kube scale` to maintain availability."},
    {"A.9.4.2", F::Iso27001, "Secure log-on procedures", {"iam.verify", "iam.reset", "edr.verify"},
     "Use `iam verify` or `edr verify` to enforce secure authentication."},
    {"A.12.6.1", F::Iso27001, "Management of technical vulnerabilities",
     {"docker.scan", "github.scan", "aws.scan", "edr.scan"},
     "Run vulnerability scans with `docker scan` or `github scan`."},
    {"A.16.1.5", F::Iso27001, "Response to information security incidents",
     {"edr.isolate", "edr.quarantine", "firewall.block"},
     "Add incident containment with `edr isolate` or `firewall block`."},
    {"A.18.1.3", F::Iso27001, "Protection of records", {"evidence", "veltrix.anchor", "veltrix.notarize"},
     "Preserve evidence with `evidence record` or `veltrix anchor`."},
    {"A.10.1.1", F::Iso27001, "Policy on the use of cryptographic controls", {"aws.rotate", "veltrix.verify"},
     "Rotate credentials with `aws rotate` to enforce cryptographic policies."},
    {"PCI-1.3", F::PciDss, "Prohibit direct public access between the Internet and cardholder data env",
     {"firewall.block", "firewall.allow"},
     "Use `firewall block` to prevent unauthorized network access to the CDE."},
    {"PCI-6.3", F::PciDss, "Develop software in accordance with industry best practices",
     {"docker.scan", "github.scan", "github.review"}, "Scan code with `github scan secrets` as part of the pipeline."},
    {"PCI-8.2", F::PciDss, "Identify all users with a unique ID", {"iam.verify", "iam.reset", "iam.lock"},
     "Use `iam verify session` to validate user identity."},
    {"PCI-10.2", F::PciDss, "Implement automated audit trails", {"evidence", "veltrix.anchor"},
     "Record all security events with `evidence record`."},
    {"PCI-12.10", F::PciDss, "Implement an incident response plan",
     {"edr.isolate", "edr.quarantine", "firewall.block", "iam.revoke"},
     "Include a complete incident response workflow with isolation and revocation."},
    {"GDPR-Art.32", F::Gdpr, "Security of processing", {"edr.isolate", "edr.quarantine", "firewall.block", "iam.revoke"},
     "Ensure personal data is protected through isolation and access controls."},
    {"GDPR-Art.33", F::Gdpr, "Notification of personal data breach", {"notify.slack", "notify.email", "alert"},
     "Add `notify` or `alert` actions to trigger breach notification."},
    {"GDPR-Art.17", F::Gdpr, "Right to erasure", {"aws.remove", "docker.remove", "kube.delete"},
     "Implement data deletion actions to support the right to erasure."},
    {"GDPR-Art.25", F::Gdpr, "Data protection by design", {"iam.lock", "aws.rotate", "veltrix.anchor"},
     "Use key rotation (`aws rotate`) and access controls to protect data by design."},
}};

// Scans the whole table on each call, so rows of one framework need not stand together and a new
// row is counted without further edits here. The present rows give 7 for NistCsf, 6 for Soc2, 5
// each for Iso27001 and PciDss, and 4 for Gdpr, which add up to kControlCount. A value that no row
// uses gives 0.
std::size_t control_count(ComplianceFramework f) {
  // The member pointer is a projection: count compares f with each row's framework, not with the
  // row itself. The result is a signed difference type, never negative, so the cast to size_t
  // loses nothing.
  return static_cast<std::size_t>(std::ranges::count(CONTROL_CATALOGUE, f, &ComplianceControl::framework));
}

// Works on plain counts and does not require covered to be at most total: 2 of 1 gives 200, and 3
// of 1 gives 255 instead of 300. Callers that need a ceiling of 100 must keep covered within
// total.
std::uint8_t percent_of(std::size_t covered, std::size_t total) {
  // Must come before the division: 0 / 0 in floating point is NaN, which clamp would pass through
  // and the integer cast could not represent.
  if (total == 0) return 100;
  // Both counts become double before dividing, since integer division would give 0 whenever
  // covered is below total. For example, 4 of 7 is 57.14 and rounds to 57, while 1 of 8 is 12.5
  // and rounds to 13. With large totals 100 need not mean full coverage: 199 of 200 is 99.5 and
  // also rounds to 100.
  const double p = std::round(static_cast<double>(covered) / static_cast<double>(total) * 100.0);
  // Clamping has to precede the cast, because converting a double outside the range of uint8_t is
  // undefined behaviour rather than a wrap or a cut-off.
  return static_cast<std::uint8_t>(std::clamp(p, 0.0, 255.0));
}

}  // namespace qorv::compliance
