/*
 * Chooses completion items from the text to the left of the cursor on its line. The tests run in a
 * fixed order and the first that applies decides: a trailing dot gives a module's members, a
 * trailing "alert" or "notify" gives severities or channels, an open brace gives field names, and
 * anything else gives the keywords. The candidates come from constant tables and are returned in
 * table order, with no filtering by a partly typed word. Nothing is kept between calls.
 */
#include "lsp/completion.h"

#include <array>

#include "lsp/text.h"

namespace qorv::lsp {

namespace {

using K = ItemKind;

// The fallback list, offered when no other context is recognised. The array size has to follow the
// rows: too small a number does not compile, while too large a one adds blank items at the end
// that would be offered like the rest.
constexpr std::array<CompletionItem, 13> kKeywords{{
    {"check", K::Class, "Define a security check block"},
    {"intent", K::Interface, "Declare intent constraints for a check"},
    {"do", K::Keyword, "Open a kinetic (state-changing) block"},
    {"when", K::Keyword, "Conditional branch"},
    {"alert", K::Event, "Emit a security alert"},
    {"evidence", K::Struct, "Record a tamper-evident evidence entry"},
    {"set", K::Variable, "Declare a mutable variable"},
    {"keep", K::Constant, "Declare an immutable constant"},
    {"each", K::Keyword, "Iterate over a collection"},
    {"try", K::Keyword, "Try block with error handling"},
    {"define", K::Function, "Define a reusable function"},
    {"record", K::Struct, "Define a record type"},
    {"notify", K::Function, "Send a notification (slack/email/teams/\u2026)"},
}};

// Offered after "alert", from most to least severe; list() keeps this order.
constexpr std::array<CompletionItem, 4> kSeverities{{
    {"critical", K::EnumMember, "\U0001F534 Critical \u2014 immediate response required"},
    {"high", K::EnumMember, "\U0001F7E0 High \u2014 respond within the hour"},
    {"medium", K::EnumMember, "\U0001F7E1 Medium \u2014 respond within the day"},
    {"low", K::EnumMember, "\U0001F7E2 Low \u2014 informational"},
}};

// Offered after "notify" with or without trailing white space. This table is separate from the
// "notify" rows of kMembers, which answer "notify." with a dot, so a new channel may need a row in
// both.
constexpr std::array<CompletionItem, 5> kChannels{{
    {"slack", K::Module, "Send a Slack message via chat.postMessage", true},
    {"email", K::Module, "Send an email via SMTP", true},
    {"teams", K::Module, "Send a Microsoft Teams Adaptive Card", true},
    {"pager", K::Module, "Trigger a PagerDuty incident", true},
    {"webhook", K::Module, "POST JSON to a custom webhook URL", true},
}};

// Bare names offered inside an open brace; they become items with an empty detail when the list is
// built.
constexpr std::array<std::string_view, 26> kFields{
    "host", "ip", "user", "user_id", "severity", "timestamp", "action", "resource", "region",
    "account_id", "session_id", "process", "pid", "file_path", "hash", "signature", "src_ip",
    "dst_ip", "port", "protocol", "domain", "ioc", "cve", "rule", "playbook", "evidence_id"};

// One row of the member table: word is the module name compared with the text before the dot,
// label and detail go into the item offered. A row with an empty word would match a dot that has
// no word before it, so kMembers must have no blank rows and its size must equal its row count.
struct Member {
  std::string_view word;
  std::string_view label;
  std::string_view detail;
};

// Members by module word, each word's items together and in offer order.
constexpr std::array<Member, 57> kMembers{{
    {"aws", "rotate_keys", "aws rotate_keys <user_id> \u2014 Rotate IAM access keys"},
    {"aws", "block_public", "aws block_public <bucket> \u2014 Block public S3 access"},
    {"aws", "snapshot", "aws snapshot <instance_id> \u2014 Snapshot EC2 volumes"},
    {"aws", "revoke_ingress", "aws revoke_ingress <sg_id> <cidr:port> \u2014 Remove security group rule"},
    {"aws", "cloudtrail_on", "aws cloudtrail_on [trail] \u2014 Ensure CloudTrail logging is active"},
    {"aws", "update_ip_set", "aws update_ip_set <id> <name> <scope> <ips> \u2014 Update WAFv2 IP set"},
    {"aws", "guardduty_findings", "aws guardduty_findings [detector] \u2014 List GuardDuty findings"},
    {"aws", "securityhub_findings", "aws securityhub_findings \u2014 List Security Hub findings"},
    {"edr", "isolate", "edr isolate <host> \u2014 Isolate host from network"},
    {"edr", "kill", "edr kill <host> <pid> \u2014 Kill process"},
    {"edr", "quarantine", "edr quarantine <host> <path> \u2014 Quarantine file"},
    {"edr", "scan", "edr scan <host> \u2014 Run threat scan"},
    {"iam", "revoke", "iam revoke <user> \u2014 Revoke all user credentials"},
    {"iam", "lock", "iam lock <user> \u2014 Lock account"},
    {"iam", "unlock", "iam unlock <user> \u2014 Unlock account"},
    {"iam", "enable", "iam enable <user> <mfa_type> \u2014 Enable MFA"},
    {"iam", "reset", "iam reset <user> \u2014 Force password reset"},
    {"dns", "block", "dns block <domain> \u2014 Sinkhole domain"},
    {"dns", "flush", "dns flush <host> \u2014 Flush resolver cache"},
    {"ssl", "revoke", "ssl revoke <cert_id> \u2014 Revoke certificate"},
    {"ssl", "check", "ssl check <host> \u2014 Verify certificate chain"},
    {"webhook", "to", "webhook to <url> { ... } \u2014 POST JSON to webhook"},
    {"azure", "ad_disable_user", "azure ad_disable_user <upn> \u2014 Disable Azure AD account"},
    {"azure", "nsg_block", "azure nsg_block <nsg> <cidr> \u2014 Add NSG deny rule"},
    {"azure", "sentinel_alert", "azure sentinel_alert <title> <desc> \u2014 Create Sentinel incident"},
    {"azure", "keyvault_rotate", "azure keyvault_rotate <vault> <key> \u2014 Rotate Key Vault secret"},
    {"linux", "kill", "linux kill <pid> \u2014 Kill process"},
    {"linux", "isolate_net", "linux isolate_net <host> \u2014 Drop all traffic with iptables"},
    {"linux", "revoke_access", "linux revoke_access <user> \u2014 Lock user account"},
    {"pager", "trigger", "pager trigger <message> \u2014 Create PagerDuty incident"},
    {"pager", "resolve", "pager resolve <incident_id> \u2014 Resolve incident"},
    {"docker", "stop", "docker stop <container> \u2014 Stop container"},
    {"docker", "kill", "docker kill <container> \u2014 Kill container"},
    {"docker", "scan", "docker scan <image> \u2014 Scan image for vulnerabilities"},
    {"docker", "isolate", "docker isolate <container> \u2014 Remove from all networks"},
    {"github", "revoke_token", "github revoke_token <token> \u2014 Revoke PAT"},
    {"github", "disable_user", "github disable_user <user> \u2014 Disable org member"},
    {"github", "delete_secret", "github delete_secret <repo> <secret> \u2014 Remove Actions secret"},
    {"crypto", "hash", "crypto hash <data> \u2014 Compute SHA-256"},
    {"crypto", "sign", "crypto sign <data> <key> \u2014 Sign data"},
    {"crypto", "verify", "crypto verify <data> <sig> <key> \u2014 Verify signature"},
    {"threat", "lookup", "threat lookup <ioc> \u2014 Lookup IOC in threat feeds"},
    {"threat", "enrich", "threat enrich <ip> \u2014 Enrich IP with threat intel"},
    {"threat", "score", "threat score <ioc> \u2014 Get risk score"},
    {"notify", "slack", "notify slack channel <#c> message <text>"},
    {"notify", "email", "notify email to <addr> subject <s> body <b>"},
    {"notify", "teams", "notify teams channel <name> message <text>"},
    {"notify", "pager", "notify pager trigger <message>"},
    {"kube", "cordon", "kube cordon <node> \u2014 Cordon node"},
    {"kube", "drain", "kube drain <node> \u2014 Drain node"},
    {"kube", "delete_pod", "kube delete_pod <ns> <pod> \u2014 Delete pod"},
    {"kube", "patch", "kube patch <resource> <patch> \u2014 Apply patch"},
    {"yara", "scan", "yara scan <path> <rule> \u2014 Scan file with YARA rule"},
    {"yara", "match", "yara match <data> <rule> \u2014 Match data against rule"},
    {"firewall", "block", "firewall block <cidr> \u2014 Block IP range"},
    {"firewall", "allow", "firewall allow <cidr> \u2014 Allow IP range"},
    {"firewall", "list", "firewall list \u2014 List active rules"},
}};

// Copies a whole table into the returned vector, taking the size from the array type so that one
// function serves tables of different lengths.
template <std::size_t N>
std::vector<CompletionItem> list(const std::array<CompletionItem, N>& a) {
  return {a.begin(), a.end()};
}

// Unicode White_Space at the end of a UTF-8 text, as bytes to drop.
std::string_view trim_end(std::string_view s) {
  // Each round drops one character, either a single ASCII byte or a whole multi-byte sequence, so
  // mixed runs of both are removed. An all-blank text ends up empty.
  while (!s.empty()) {
    // Plain char may be signed; the cast keeps bytes from 0x80 up from comparing as negative
    // numbers.
    const auto c = static_cast<unsigned char>(s.back());
    if (c == ' ' || (c >= 0x09 && c <= 0x0D)) {
      s.remove_suffix(1);
      continue;
    }
    // The multi-byte white space characters: U+0085, U+00A0, U+1680,
    // U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
    auto ends = [&](std::string_view t) { return s.size() >= t.size() && s.substr(s.size() - t.size()) == t; };
    // Whole sequences are compared because a last byte alone proves nothing: U+00A0 is C2 A0, but
    // the letter U+00E0 is C3 A0 and must stay.
    static constexpr std::string_view kWide[] = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
        "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
    bool cut = false;
    for (auto t : kWide) {
      if (ends(t)) {
        s.remove_suffix(t.size());
        cut = true;
        break;
      }
    }
    // The last character is not white space, so trimming is finished.
    if (!cut) break;
  }
  return s;
}

}  // namespace

// The temporary Lines lasts until the inner call returns, and the items are built from the
// constant tables, not from the text.
std::vector<CompletionItem> get_completions(std::string_view text, std::size_t line, std::size_t byte) {
  return get_completions(Lines(text), line, byte);
}

std::vector<CompletionItem> get_completions(const Lines& lines, std::size_t line, std::size_t byte) {
  std::string_view prefix = lines.line(line);
  // The cursor is a byte offset within the line; one at or past the end leaves the whole line as
  // prefix.
  if (byte < prefix.size()) prefix = prefix.substr(0, byte);

  // Tested before the brace count, so that "{ aws." offers the aws members and not the field
  // names. The dot must be the last byte: once a letter follows, as in "aws.r", the later tests
  // decide.
  if (!prefix.empty() && prefix.back() == '.') {
    std::string_view rest = prefix;
    while (!rest.empty() && rest.back() == '.') rest.remove_suffix(1);
    // Walks back from the dots to the start of the word. For "edr.." the loop above leaves "edr",
    // and b goes from 3 to 0, giving the word "edr".
    std::size_t b = rest.size();
    while (b > 0 && is_word_byte(rest[b - 1])) --b;
    const std::string_view word = rest.substr(b);
    std::vector<CompletionItem> out;
    // The match is exact and case-sensitive. An unknown word returns an empty list and does not
    // fall through to the keywords.
    for (const auto& m : kMembers)
      if (m.word == word) out.push_back({m.label, K::Method, m.detail, true});
    return out;
  }
  // Trimmed so that "alert" followed by spaces still counts. These two tests also come before the
  // brace count, so "{ alert " offers severities, not fields.
  const std::string_view trimmed = trim_end(prefix);
  if (trimmed.ends_with("alert")) return list(kSeverities);
  if (trimmed.ends_with("notify")) return list(kChannels);
  // Counts braces on this line up to the cursor only: "{ a } {" gives 1 and offers fields, while a
  // line inside a block opened further up starts again from 0. Signed, because a line such as "}"
  // gives -1, which falls through to the keywords.
  long depth = 0;
  for (char c : prefix) depth += c == '{' ? 1 : c == '}' ? -1 : 0;
  if (depth > 0) {
    std::vector<CompletionItem> out;
    out.reserve(kFields.size());
    for (auto f : kFields) out.push_back({f, K::Field, {}, false});
    return out;
  }
  return list(kKeywords);
}

}  // namespace qorv::lsp
