// The texts of the fixed pages. Samples are kept as plain source and
// escaped when the page is built.
#include "docgen/pages.h"

#include <array>

#include "docgen/docgen.h"

namespace qorv::doc {
namespace {

// Supplies the fixed HTML pages of the documentation site as a table of output paths and builder
// functions. A caller takes the table from fixed_pages and calls an entry's function to get the
// finished page. Each builder joins ready HTML with code samples, which q escapes and sh does not,
// and hands the result to top or sub, which add the shared shell with the link prefix for the
// page's depth. Pages that need no samples built in are string constants with a small wrapper. No
// state is kept between calls.
std::string q(std::string_view sample) {
  return "<pre class=\"qorv\"><code>" + html_escape(sample) + "</code></pre>\n";
}
// Inserts the command as it stands, so callers pass ready HTML: a shell && has to be written with
// ampersand entities, as the install commands do, and a bare less-than sign would be read as
// markup. Sending such text through q instead would escape it a second time and show the entities
// to the reader.
std::string sh(std::string_view cmd) {
  return "<pre class=\"shell\"><code>" + std::string(cmd) + "</code></pre>\n";
}
// For pages at the root of the output directory, whose sidebar links need no prefix. The body must
// already be HTML.
std::string top(std::string_view title, std::string body) { return wrap_page(title, "", body); }
// For pages exactly one directory down, such as commands/core.html: the prefix takes the shell's
// links back up to the root. A page two directories down would need ../../ and so a helper of its
// own.
std::string sub(std::string_view title, std::string body) { return wrap_page(title, "../", body); }

// This is ready HTML, so ampersands in the text are written as entities and nothing is escaped
// later. The raw literal ends at the first closing parenthesis followed directly by a double
// quote, so the text must not contain that pair. The card links are relative to the root and
// repeat paths from kPages; a renamed page has to be changed in both. The version in the lead also
// stands in the download commands of page_getting_started, so the two change together.
constexpr std::string_view kOverview = R"(<h1>&#128274; Qorv Documentation</h1>
<p class="lead">Qorv 1.22 (Tolvane) — Yarrowmont Cybersecurity Programming Language</p>
<div class="card-grid">
  <a class="card" href="getting-started.html"><div class="card-icon">&#9889;</div><div class="card-title">Getting Started</div><div class="card-desc">Install Qorv, write your first playbook, and run it in under 5 minutes.</div></a>
  <a class="card" href="language-guide.html"><div class="card-icon">&#128218;</div><div class="card-title">Language Guide</div><div class="card-desc">Complete reference for Qorv syntax, blocks, variables, and safety rules.</div></a>
  <a class="card" href="commands/index.html"><div class="card-icon">&#9881;&#65039;</div><div class="card-title">Commands</div><div class="card-desc">All domain module commands: firewall, edr, iam, aws, nerith, and more.</div></a>
  <a class="card" href="examples/index.html"><div class="card-icon">&#128196;</div><div class="card-title">Examples</div><div class="card-desc">Real-world Qorv playbooks for brute-force defense, ransomware, and more.</div></a>
  <a class="card" href="concepts/kinetic-safety.html"><div class="card-icon">&#128737;&#65039;</div><div class="card-title">Kinetic Safety</div><div class="card-desc">How Qorv prevents accidental state changes outside sanctioned blocks.</div></a>
  <a class="card" href="concepts/visual-syntax.html"><div class="card-icon">&#128247;</div><div class="card-title">Visual Syntax</div><div class="card-desc">Emoji HUD protocol and QFS file extensions for visual-mode Qorv.</div></a>
</div>
<h2>What is Qorv?</h2>
<p>Qorv is a cybersecurity domain-specific language made by Yarrowmont for writing security playbooks: automated incident response, threat containment and compliance workflows.</p>
<ul>
  <li><b>Kinetic safety</b> — state-changing actions are only allowed inside <code>do...end</code> blocks, and the guard refuses them elsewhere at run time too.</li>
  <li><b>Intent &amp; physics</b> — blast radius, allowed and prohibited actions are first-class constraints, checked before a run and enforced while it runs.</li>
  <li><b>Tamper-evident evidence</b> — every security action is logged in a SHA-256-chained audit trail.</li>
  <li><b>NERITH AI integration</b> — analysis and playbook generation are delegated to the NERITH language model; its playbooks pass analysis and intent validation before they run.</li>
  <li><b>Veltrix anchoring</b> — evidence packs are anchored to the Yarrowmont blockchain for immutable proof.</li>
</ul>
)";

// The links are bare file names because this page lies in commands/ beside its targets; the ../
// prefix is for the shell's links and does not touch links written in the body. The seven cards
// match the seven command pages after commands/index.html in kPages, so a new command page needs a
// card here as well as a builder and a table entry.
constexpr std::string_view kCommandsOverview = R"(<h1>Command Reference</h1>
<p>Commands are grouped by domain module and use a speakable, English-like syntax.</p>
<div class="card-grid">
  <a class="card" href="core.html"><div class="card-title">Core</div><div class="card-desc">check, do, when, each, while, try, set, keep, alert, notify</div></a>
  <a class="card" href="security.html"><div class="card-title">Security</div><div class="card-desc">firewall, edr, iam — block, isolate, revoke, lock</div></a>
  <a class="card" href="cloud.html"><div class="card-title">Cloud</div><div class="card-desc">aws, azure, gcloud — rotate, snapshot, scan</div></a>
  <a class="card" href="devops.html"><div class="card-title">DevOps</div><div class="card-desc">docker, kube, github — scan, drain, review</div></a>
  <a class="card" href="evidence.html"><div class="card-title">Evidence &amp; Blockchain</div><div class="card-desc">evidence, proof, audit, veltrix — record, anchor, verify</div></a>
  <a class="card" href="nerith.html"><div class="card-title">NERITH AI</div><div class="card-desc">nerith — ask, explain, correlate, decide, risk_score</div></a>
  <a class="card" href="reporting.html"><div class="card-title">Reporting</div><div class="card-desc">ycf, quiltar — compliance mapping, dashboards, HTML reports</div></a>
</div>
)";

// Each link names a sibling file in examples/. The words after it sum up what that page's sample
// does, so a change to a sample, say dropping the snapshot from the ransomware playbook, has to be
// carried over here by hand.
constexpr std::string_view kExamplesOverview = R"(<h1>Examples</h1>
<p>Real-world Qorv playbooks for common security scenarios.</p>
<ul>
  <li><a href="brute-force.html">Brute Force Defense</a> — block attacker, isolate target host</li>
  <li><a href="ransomware.html">Ransomware Containment</a> — isolate, snapshot, notify SOC</li>
  <li><a href="cloud-key-leak.html">Cloud Key Leak Response</a> — rotate AWS keys, revoke sessions</li>
  <li><a href="devsecops.html">DevSecOps Pipeline</a> — scan containers and secrets on every build</li>
  <li><a href="zero-trust.html">Zero Trust Gatekeeper</a> — verify device and session before granting access</li>
</ul>
)";

// Quotes and apostrophes stand as they are, which HTML allows in element text. The example at the
// end follows one name through the rule: event_source_ip comes from the event, so it is tainted,
// and firewall block is kinetic, so passing one to the other gives the finding. By the same rule,
// samples on other pages that pass event names to kinetic verbs give findings too, advisory unless
// the project is strict.
constexpr std::string_view kTaint = R"(<h1>Taint Tracking</h1>
<p>The semantic analyser tracks data that comes from outside, the triggering event's fields, from where it is read to the kinetic actions that use it, and warns when tainted data reaches a kinetic verb. Event data is read as <code>event.source_ip</code> and the like, or through the flat names the event daemon binds (<code>event_source_ip</code>, <code>event_hostname</code>, <code>event_username</code> and the others); a name assigned from tainted data is tainted too.</p>
<p>Taint findings appear in the output of <code>qorv guard</code>. The <code>taint_tracking</code> setting of the project's <code>[safety]</code> section in <code>qorv.toml</code> decides how they are treated: <code>strict</code> makes them violations, so <code>qorv guard</code> fails and <code>qorv run</code> refuses the playbook; <code>warn</code> and <code>off</code> keep them as advisory warnings that never stop a run. Outside a project they are warnings.</p>
<p>Example: <code>event_source_ip</code> is tainted, so <code>firewall block ip event_source_ip</code> gives the finding "tainted value 'event_source_ip' passed to kinetic action 'firewall block'", a reminder to verify the value before acting on it.</p>
)";

// The number 23 in the text is counted by hand from the list after it, so a marker added to the
// list changes both. Of the 15 icons in the first table 12 are in that list; the lock, the barrier
// and the bell are not, and the sentence names a replacement for each. The two tables are
// independent of each other: the package opens a manifest in the first and marks sealed packages
// in the second. Some emoji carry an invisible variation selector, so rows are best copied whole.
constexpr std::string_view kVisual = R"(<h1>Visual Syntax (Emoji HUD)</h1>
<p>Emoji prefixes on statements are optional sugar: a statement with an emoji means exactly the same as the plain text.</p>
<h2>HUD Protocol Icons</h2>
<table>
<tr><th>Emoji</th><th>Meaning</th><th>Used on</th></tr>
<tr><td>⭕️</td><td>Scope Open (hot/active)</td><td>check, while, when</td></tr>
<tr><td>🔴</td><td>Scope Close (sealed)</td><td>end</td></tr>
<tr><td>⚡</td><td>Kinetic block</td><td>do</td></tr>
<tr><td>🔹</td><td>Static (read-only)</td><td>set, keep</td></tr>
<tr><td>📦</td><td>Manifest Open</td><td>{ (structured data)</td></tr>
<tr><td>🛑</td><td>Manifest Seal</td><td>} (close data)</td></tr>
<tr><td>⚙️</td><td>Config / constant</td><td>keep, const</td></tr>
<tr><td>🧠</td><td>NERITH AI</td><td>nerith commands</td></tr>
<tr><td>⛓️</td><td>Veltrix blockchain</td><td>veltrix commands</td></tr>
<tr><td>☁️</td><td>Cloud</td><td>aws, azure, gcloud</td></tr>
<tr><td>🔒</td><td>Security / lock</td><td>iam, access, lock</td></tr>
<tr><td>🚨</td><td>Alert critical</td><td>alert critical</td></tr>
<tr><td>📝</td><td>Evidence record</td><td>evidence record</td></tr>
<tr><td>🚧</td><td>Defense / block</td><td>firewall block</td></tr>
<tr><td>🔔</td><td>Notify</td><td>notify slack/email</td></tr>
</table>
<p>Source files take 23 markers: ⭕️ 🔴 ⚡ 🔹 📦 🛑 ⚙️ 🧠 ⛓️ ☁️ 🚨 📝 🛡️ ⛔ ✨ 🐞 🔦 📡 ☢️ 🐳 🧬 ⚠️ 🐯. 🔒, 🚧 and 🔔 are display icons only, which the compiler does not read: in source, write 🛡️, ⛔ and 📡 in their place.</p>
<h2>QFS (Qorv File System) emoji extensions</h2>
<table>
<tr><th>Extension</th><th>Meaning</th></tr>
<tr><td>.⚡</td><td>Source code (kinetic, can change state)</td></tr>
<tr><td>.⚙️</td><td>Constraints (blast radius, rate limits)</td></tr>
<tr><td>.🔑</td><td>Secrets (auto-added to .gitignore)</td></tr>
<tr><td>.🔒</td><td>Lockfile (frozen dependencies)</td></tr>
<tr><td>.📼</td><td>Evidence (immutable audit recordings)</td></tr>
<tr><td>.🧪</td><td>Tests (runs in disconnected vacuum)</td></tr>
<tr><td>.📘</td><td>Manual (operator handbook / SOP)</td></tr>
<tr><td>.🐯</td><td>Tiger (red team / adversary simulation)</td></tr>
<tr><td>.🐞</td><td>Debug (crash dumps, error traces)</td></tr>
<tr><td>.📦</td><td>Cargo (sealed packages from supply chain)</td></tr>
</table>
)";

// Gives the constant the shape kPages needs, a function without arguments that returns the page.
// Of the five wrappers only this one uses top, because index.html lies at the root. The explicit
// std::string is needed since a string_view does not convert to one implicitly.
std::string overview() { return top("Home", std::string(kOverview)); }
std::string commands_overview() { return sub("Commands", std::string(kCommandsOverview)); }
std::string examples_overview() { return sub("Examples", std::string(kExamplesOverview)); }
// Taint tracking and visual syntax are concept pages like those built by the page_concept
// functions, but they have no sample blocks for q to escape, so a constant is enough.
std::string taint() { return sub("Taint Tracking", std::string(kTaint)); }
std::string visual() { return sub("Visual Syntax", std::string(kVisual)); }

// Each path is relative to the output directory and must agree with the helper its builder uses:
// no slash goes with top, one slash with sub. A wrong pairing still compiles and shows only as
// broken links. The 22 in the type has to follow the number of entries; with the stylesheet, the
// highlighter and the API page they make the 25 files that docgen.h speaks of. The page functions
// are only named here, not called, so the table itself builds no text.
constexpr std::array<FixedPage, 22> kPages = {{
    {"index.html", overview},
    {"getting-started.html", page_getting_started},
    {"language-guide.html", page_language_guide},
    {"commands/index.html", commands_overview},
    {"commands/core.html", page_cmd_core},
    {"commands/security.html", page_cmd_security},
    {"commands/cloud.html", page_cmd_cloud},
    {"commands/devops.html", page_cmd_devops},
    {"commands/evidence.html", page_cmd_evidence},
    {"commands/nerith.html", page_cmd_nerith},
    {"commands/reporting.html", page_cmd_reporting},
    {"examples/index.html", examples_overview},
    {"examples/brute-force.html", page_ex_brute_force},
    {"examples/ransomware.html", page_ex_ransomware},
    {"examples/cloud-key-leak.html", page_ex_cloud_key_leak},
    {"examples/devsecops.html", page_ex_devsecops},
    {"examples/zero-trust.html", page_ex_zero_trust},
    {"concepts/kinetic-safety.html", page_concept_kinetic},
    {"concepts/evidence-system.html", page_concept_evidence},
    {"concepts/intent-physics.html", page_concept_intent},
    {"concepts/taint-tracking.html", taint},
    {"concepts/visual-syntax.html", visual},
}};

}  // namespace

// The span refers to a constant array with static storage, so it stays valid for the whole run and
// the caller needs no copy. The entries come in the table's order.
std::span<const FixedPage> fixed_pages() { return kPages; }

// The hello.qorv sample has a blank line between its comment and the check. Put through
// doc_comment, that blank line would end the search at once, so HelloWorld would get no text on an
// API page. The playbooks on the example pages have their comments directly above the check and
// would get one.
std::string page_getting_started() {
  // Adjacent literals merge before any + is applied, so the first + joins one long literal to the
  // std::string from sh. The chain depends on this, because + between two bare literals does not
  // compile. Once the left side is a std::string, literals can follow freely. The other page
  // builders are put together the same way.
  return top("Getting Started",
             "<h1>Getting Started</h1>\n<h2>Installation</h2>\n"
             "<p><b>Package install (macOS / Linux):</b></p>\n"
             "<p>With <b>Homebrew</b>, add the Yarrowmont tap and install the package:</p>\n" +
                 sh("brew tap yarrowmont/qorv &amp;&amp; brew install qorv") +
                 "<p><b>Manual download (Linux):</b> fetch the release archive and its checksum file, "
                 "check the checksum, and only then unpack and install it:</p>\n" +
                 sh("curl -fLO https://downloads.yarrowmont.example/qorv/1.22/qorv-linux-x86_64.tar.gz\n"
                    "curl -fLO https://downloads.yarrowmont.example/qorv/1.22/qorv-linux-x86_64.tar.gz.sha256\n"
                    "sha256sum -c qorv-linux-x86_64.tar.gz.sha256\n"
                    "tar -xzf qorv-linux-x86_64.tar.gz &amp;&amp; sudo install qorv /usr/local/bin/") +
                 "<h2>Your first playbook</h2>\n<p>Create a file called <code>hello.qorv</code>:</p>\n" +
                 q("-- My first Qorv playbook\n\ncheck HelloWorld\n  alert low message \"Qorv is running\"\n\n"
                   "  evidence record \"Hello World\" details {\n    status: \"operational\"\n  }\nend") +
                 "<h2>Run it</h2>\n" + sh("qorv run hello.qorv") +
                 "<h2>Safety check</h2>\n" + sh("qorv guard hello.qorv") +
                 "<h2>Interactive REPL</h2>\n" + sh("qorv") +
                 "<h2>Browser playground</h2>\n"
                 "<p>The playground runs code with no access to the file system, processes or the "
                 "environment, and stops a run that exceeds its instruction budget.</p>\n" +
                 sh("qorv playground   # opens http://127.0.0.1:8080") +
                 "<h2>Command reference</h2>\n" + sh("qorv --help"));
}

// The half of the kinetic sample marked WRONG is meant not to compile; the other half is the same
// action inside do. Several samples are fragments: the alert and duration lines stand alone,
// although the page says that statements belong inside a block. To run them, a reader has to put
// them into a check, and the firewall and edr lines into a do as well.
std::string page_language_guide() {
  // The text is joined with + and does not pass through fmt::format, so the braces of intent
  // bodies, details and {variable} stand single. Moving it into a format string would mean
  // doubling each of them. The emoji in the visual sample pass through q unchanged, since the
  // escaper replaces only five ASCII characters, and each of them is among the 23 markers kVisual
  // lists for source files.
  return top(
      "Language Guide",
      "<h1>Language Guide</h1>\n<h2>Comments</h2>\n"
      "<p>Comments start with <code>--</code> and run to the end of the line. <code>//</code> and "
      "<code>/* */</code> are never comments.</p>\n" +
          q("-- This is a Qorv comment\n-- Comments use double-dash, never // or /* */") +
          "<h2>Block structure</h2>\n<p>Every block ends with <code>end</code>; there are no braces "
          "for blocks except intent bodies. A file holds <code>check</code> blocks, functions, "
          "intents, records and imports; every other block and statement stands inside one.</p>\n" +
          q("check BlockName\n  -- body\n\n  do\n    -- kinetic actions only here\n  end\n\n"
            "  when condition\n    -- conditional body\n  end\nend") +
          "<h2>Variables</h2>\n<p>Variables are declared inside a block. A <code>set</code> name belongs "
          "to its block; a <code>keep</code> constant is seen by the blocks that run after it too.</p>\n" +
          q("check Settings\n  set name = \"Alice\"\n  change name = \"Bob\"      -- mutate existing binding\n"
            "  keep MAX_RETRY = 3        -- global constant (SCREAMING_CASE)\nend") +
          "<h2>Kinetic safety</h2>\n<p>Every state-changing action must stand inside a "
          "<code>do...end</code> block; outside <code>do</code> the language is read-only. The "
          "compiler rejects the wrong form and the guard refuses it at run time as well.</p>\n" +
          q("-- WRONG: kinetic action outside do block\nedr isolate host \"host1\"   -- compile error!\n\n"
            "-- CORRECT:\ndo\n  edr isolate host \"host1\"\nend") +
          "<h2>Intent &amp; Physics</h2>\n<p>Safety constraints are declared before a "
          "<code>check</code> block refers to them.</p>\n" +
          q("intent SingleTarget {\n  category: \"containment\"\n  risk_level: high\n  max_targets: 1\n"
            "  allowed_actions: [\"edr.isolate\", \"firewall.block\"]\n"
            "  prohibited_actions: [\"process.kill\"]\n}") +
          "<h2>Visual syntax (Emoji HUD)</h2>\n<p>Emoji prefixes are optional sugar with identical "
          "meaning.</p>\n" +
          q("⭕️ check RansomwareDefense\n  ⚡ do\n    🚨 alert critical message \"RANSOMWARE DETECTED\"\n"
            "    🛡️ edr isolate host event_hostname\n"
            "    📝 evidence record \"Contained\" details { host: event_hostname }\n  end\n🔴 end") +
          "<h2>String interpolation</h2>\n<p>Write <code>{variable}</code> inside double-quoted "
          "strings.</p>\n" +
          q("alert critical message \"Blocked IP {attacker_ip} targeting {target_user}\"") +
          "<h2>Duration literals</h2>\n" +
          q("firewall block ip \"1.2.3.4\" for 2 hours\nedr quarantine host \"h1\" for 30 seconds") +
          "<h2>Severity levels</h2>\n<p><code>critical</code>&nbsp;<code>high</code>&nbsp;"
          "<code>medium</code>&nbsp;<code>low</code>&nbsp;<code>warning</code></p>\n"
          "<h2>File extensions</h2>\n<p>Source files use the <code>.qorv</code> extension, or the short <code>.qo</code>; every command that takes source files reads both (the daemon's playbook directory loads <code>.qorv</code> files only).</p>\n");
}

// The each sample uses one word in two roles: in "firewall block ip ip" the first ip is the
// argument's label and the second is the loop variable. With two addresses in blocked_ips the body
// runs twice, once with each. The variable can be renamed, the label cannot.
std::string page_cmd_core() {
  // Event values appear in two forms: bare as an argument, as in "edr isolate host
  // event_hostname", and in braces inside quoted text, as in the alert messages. Inside quotes but
  // without braces the name would be ordinary text.
  return sub(
      "Core Commands",
      "<h1>Core Language Commands</h1>\n<h2>check</h2>\n<p>A named security check block, the "
      "top-level execution unit.</p>\n" +
          q("check MyCheck\n  -- body\nend") +
          "<h2>do</h2>\n<p>Kinetic block: every state-changing action must be inside a "
          "<code>do...end</code> block.</p>\n" +
          q("do\n  edr isolate host event_hostname\n  firewall block ip event_source_ip\nend") +
          "<h2>when</h2>\n<p>Conditional execution: the body runs only if the expression is "
          "truthy.</p>\n" +
          q("when event_type == \"BruteForce\"\n  alert critical message \"Brute force detected\"\nend") +
          "<h2>each</h2>\n<p>Loop over a collection.</p>\n" +
          q("each ip in blocked_ips\n  firewall block ip ip\nend") +
          "<h2>alert</h2>\n<p>Emit a security alert with a severity level.</p>\n" +
          q("alert critical message \"Ransomware on {event_hostname}\"\n"
            "alert high message \"Suspicious login: {event_username}\"\nalert low message \"Scan complete\"") +
          "<h2>notify</h2>\n<p>Send a notification to Slack, email or a webhook.</p>\n" +
          q("notify slack channel \"#soc\" message \"Incident contained\"\n"
            "notify email to \"soc@example.com\" message \"Alert: {event_hostname}\"") +
          "<h2>set / change / keep</h2>\n" +
          q("set name = \"value\"      -- local binding\nchange name = \"new\"     -- mutate existing\n"
            "keep MAX = 100          -- global constant"));
}

// Read-only and kinetic verbs are listed together here. page_concept_kinetic names edr verify and
// iam verify as read-only, so those lines may stand outside do, while isolate, block, revoke and
// kill may not. If a verb changes its class, both pages have to say so.
std::string page_cmd_security() {
  // Names from the event stand bare and fixed values stand in quotes. The two block lines show
  // both: the first takes the address from the event, the second has a literal address and a time
  // limit. Amounts such as 24 hours or 10 per minute are written without quotes.
  return sub("Security Commands",
             "<h1>Security Commands</h1>\n<h2>firewall</h2>\n" +
                 q("firewall block ip event_source_ip\nfirewall block ip \"1.2.3.4\" for 24 hours\n"
                   "firewall allow ip \"10.0.0.1\"\nfirewall rate_limit ip event_source_ip to 10 per minute") +
                 "<h2>edr</h2>\n<p>Endpoint Detection and Response. All kinetic verbs require a "
                 "<code>do</code> block.</p>\n" +
                 q("edr isolate host event_hostname\nedr quarantine file \"/tmp/malware.exe\"\n"
                   "edr kill process event_process_name\nedr scan host event_hostname\n"
                   "edr verify device event_hostname") +
                 "<h2>iam</h2>\n<p>Identity and Access Management.</p>\n" +
                 q("iam revoke sessions user event_username\niam lock account event_username\n"
                   "iam unlock account event_username\niam enable mfa user event_username\n"
                   "iam reset password user event_username\niam verify session event_username"));
}

// The word order differs by provider. The aws lines put the verb right after the module, as in
// "aws rotate keys", while the azure and gcloud lines name a service first, as in "azure nsg
// block" or "gcloud iam revoke". A new line has to follow the form of its own provider.
std::string page_cmd_cloud() {
  // The samples leave out the do block, but rotate, snapshot, block, isolate and revoke are among
  // the kinetic verbs that page_concept_kinetic names, so in a playbook those lines need one.
  return sub("Cloud Commands",
             "<h1>Cloud Commands</h1>\n<h2>aws</h2>\n" +
                 q("aws rotate keys\naws snapshot instance event_hostname\naws list instances\n"
                   "aws block public bucket \"my-bucket\"\naws scan security") +
                 "<h2>azure</h2>\n" +
                 q("azure ad revoke sessions user event_username\nazure nsg block ip event_source_ip\n"
                   "azure keyvault rotate secret \"api-key\"\nazure sentinel create incident \"title\"") +
                 "<h2>gcloud</h2>\n" +
                 q("gcloud iam revoke role event_username\ngcloud gcs block public bucket \"my-bucket\"\n"
                   "gcloud compute isolate instance event_hostname\n"
                   "gcloud logging export dataset \"audit-logs\""));
}

// Names of images, nodes, pods and branches are quoted, while numbers are bare, as in "github
// review pr 42" and the 0 of the kube scale line. As on the cloud page the lines are shown without
// a do block, which verbs such as delete and block need in a playbook.
std::string page_cmd_devops() {
  // The backslashes before the quotes belong to C++ only. q receives plain quotes and turns them
  // into entities, so an entity written by hand in a sample would be escaped again and shown as
  // such.
  return sub("DevOps Commands",
             "<h1>DevOps Commands</h1>\n<h2>docker</h2>\n" +
                 q("docker scan image \"app:latest\"\ndocker stop container \"app\"\n"
                   "docker remove container \"compromised-app\"\ndocker build image \"app:patched\"") +
                 "<h2>kube</h2>\n" +
                 q("kube drain node \"worker-1\"\nkube cordon node \"worker-1\"\n"
                   "kube delete pod \"suspicious-pod\"\nkube scale deployment \"api\" to 0") +
                 "<h2>github</h2>\n" +
                 q("github scan secrets repo \"myapp\"\ngithub lock branch \"main\"\ngithub review pr 42\n"
                   "github block user \"attacker\""));
}

// The details blocks here put one key and value on each line without commas, and a value can be a
// literal, an event name or a call. In the proof sample the calls nest: fs_read runs first and
// sha256 gets its result, so the record holds a hash and not what was read.
std::string page_cmd_evidence() {
  // The ampersand in the heading is an entity because headings are part of the ready HTML. Only
  // what stands inside q is plain source.
  return sub("Evidence Commands",
             "<h1>Evidence &amp; Blockchain Commands</h1>\n<h2>evidence</h2>\n" +
                 q("evidence record \"incident_contained\" details {\n  host: event_hostname\n"
                   "  action: \"isolated\"\n  time: now()\n}") +
                 "<h2>proof</h2>\n" +
                 q("proof make type \"file_integrity\" details {\n  path: \"/etc/passwd\"\n"
                   "  hash: sha256(fs_read(\"/etc/passwd\"))\n}") +
                 "<h2>audit</h2>\n" +
                 q("audit log \"Access revoked\" details {\n  user: event_username\n  reason: \"brute_force\"\n}") +
                 "<h2>veltrix</h2>\n<p>Anchor evidence packs to the Veltrix blockchain for "
                 "tamper-proof records.</p>\n" +
                 q("veltrix anchor evidence_pack \"incident-001\"\nveltrix verify file \"/reports/incident.pdf\"\n"
                   "veltrix notarize report \"/reports/incident.pdf\""));
}

// The threshold of 0.70 and the limit of 20 actions are typed into the text and not read from any
// setting, so a changed default does not reach this page by itself. The statement that generated
// playbooks are checked before they run also stands, in other words, in kOverview and
// page_concept_intent, and the three have to agree.
std::string page_cmd_nerith() {
  // Sentences run on across adjacent literals, which merge without anything between them. Each
  // piece therefore carries its own space at the break, as after "A playbook it"; without it two
  // words would run together on the page.
  return sub(
      "NERITH Commands",
      "<h1>NERITH AI Commands</h1>\n<p>NERITH is Yarrowmont's AI security agent. A playbook it "
      "proposes runs only after semantic analysis and intent validation have accepted it, and then "
      "under the same guard as any other playbook, so hallucinated unsafe actions are refused "
      "before and during execution.</p>\n<h2>Analysis</h2>\n" +
          q("nerith risk_score event\nnerith explain event raw_logs\nnerith extract_ioc from email_body") +
          "<h2>Decision &amp; execution</h2>\n" +
          q("nerith decide situation\nnerith generate_steps \"contain ransomware on {event_hostname}\"\n"
            "nerith map_controls actions") +
          "<h2>Guardrails</h2>\n<p>The guardrails enforce confidence thresholds, session action "
          "limits, prompt safety checks and playbook validation before any autonomous action.</p>\n"
          "<ul>\n  <li>Minimum confidence threshold (default 0.70)</li>\n"
          "  <li>Maximum actions per session (default 20)</li>\n  <li>Prompt injection detection</li>\n"
          "  <li>Generated playbooks compiled before execution</li>\n</ul>\n");
}

// Two kinds of code share this page. The ycf and quiltar statements belong in a playbook and go
// through q; the lines that start with qorv are typed in a shell and go through sh. The helpers
// also give their blocks different classes, qorv and shell, so the wrong one would mislabel the
// block as well as change the escaping.
std::string page_cmd_reporting() {
  // The runs of spaces before each # line up the remarks, and the pre element keeps them. A longer
  // command means realigning the other lines.
  return sub(
      "Reporting Commands",
      "<h1>Reporting Commands</h1>\n<h2>ycf — Yarrowmont Compliance Framework</h2>\n<p>Maps Qorv "
      "actions to compliance controls across NIST CSF, SOC 2, ISO 27001, PCI-DSS and GDPR.</p>\n" +
          q("ycf map control \"NIST-800-53-AC-2\"\nycf drift check baseline \"v1.0\"\n"
            "ycf gap report output \"reports/gap.html\"\nycf verify control \"CC7.2\"\n"
            "ycf export compliance format \"html\" to \"reports/compliance.html\"") +
          "<h2>quiltar — Reporting Engine</h2>\n<p>Generates dashboards, incident timelines and "
          "HTML evidence reports.</p>\n" +
          q("quiltar build dashboard\nquiltar export html to \"reports/summary.html\"\n"
            "quiltar timeline add event \"Incident contained\" time now()\nquiltar generate evidence_pack\n"
            "quiltar collect evidence \"cloudtrail\"") +
          "<h2>CLI commands</h2>\n" +
          sh("qorv ycf myplaybook.qorv             # plain-text compliance report\n"
             "qorv ycf myplaybook.qorv --html      # HTML report\n"
             "qorv quiltar myplaybook.qorv         # incident HTML report"));
}

// Since the two comment lines stand directly above the check, doc_comment would join them in
// source order with a space, giving "Brute Force Defense Blocks the attacker and isolates the
// target host." A blank line put before the check would lose that text.
std::string page_ex_brute_force() {
  // The when encloses the do, so a false condition skips the alert, the block, the isolation and
  // the evidence alike. Three blocks are open at the deepest action, check, when and do, and three
  // end lines close them after the brace of details; a further level needs an end of its own.
  return sub("Brute Force Defense",
             "<h1>Brute Force Defense</h1>\n<p>Block the attacking IP and isolate the targeted host "
             "immediately.</p>\n" +
                 q("-- Brute Force Defense\n-- Blocks the attacker and isolates the target host.\n"
                   "check BruteForceDefense\n  when event_source_ip != \"\"\n    do\n"
                   "      alert critical message \"Brute force from {event_source_ip} against {event_hostname}\"\n"
                   "      firewall block ip event_source_ip\n      edr isolate host event_hostname\n"
                   "      evidence record \"brute_force_blocked\" details {\n        attacker_ip: event_source_ip\n"
                   "        target_host: event_hostname\n        username: event_username\n      }\n"
                   "    end\n  end\nend"));
}

// The alert stands inside the when but before the do. That is in order because an alert is not
// treated as kinetic on these pages; the HelloWorld sample has one without any do. The actions
// that change a host, an instance or the firewall follow inside the do.
std::string page_ex_ransomware() {
  // The order of the actions matters for what the record says. Its action field reads
  // isolated_and_snapshotted, so it comes after both steps; placed above them it would claim work
  // not yet done. The Slack message that reports containment comes last for the same reason. Only
  // the firewall block has a time limit, 24 hours.
  return sub("Ransomware Containment",
             "<h1>Ransomware Containment</h1>\n<p>Isolate the infected host, take a snapshot for "
             "forensics, and notify the SOC.</p>\n" +
                 q("-- Ransomware Containment\n-- Isolates, snapshots and notifies the SOC.\n"
                   "check RansomwareContainment\n  when event_type == \"RansomwareDetected\"\n"
                   "    alert critical message \"RANSOMWARE on {event_hostname}\"\n    do\n"
                   "      edr isolate host event_hostname\n      aws snapshot instance event_hostname\n"
                   "      firewall block ip event_source_ip for 24 hours\n"
                   "      evidence record \"ransomware_contained\" details {\n        host: event_hostname\n"
                   "        source_ip: event_source_ip\n        action: \"isolated_and_snapshotted\"\n      }\n"
                   "      notify slack channel \"#soc\" message \"Ransomware contained: {event_hostname}\"\n"
                   "    end\n  end\nend"));
}

// keep declares SOC_CHANNEL in capitals, the form the language guide gives for constants, and
// notify then takes the name bare. In quotes it would be the text SOC_CHANNEL and not the channel
// it stands for.
std::string page_ex_cloud_key_leak() {
  // The keys are rotated before the sessions are revoked, and the message that reports containment
  // follows both. The user's name appears bare as an argument and in braces inside the message;
  // both forms give the same value.
  return sub("Cloud Key Leak Response",
             "<h1>Cloud Key Leak Response</h1>\n<p>Rotate leaked AWS keys and revoke all sessions "
             "immediately.</p>\n" +
                 q("-- Cloud Key Leak Response\n-- Rotates keys and revokes the user's sessions.\n"
                   "check AccessKeyLeakResponse\n  keep SOC_CHANNEL = \"#soc-critical\"\n"
                   "  set leaked_key = event_source_ip\n  when event_type == \"AccessKeyLeak\"\n"
                   "    alert critical message \"AWS key leak detected\"\n    do\n      aws rotate keys user event_username\n"
                   "      iam revoke sessions user event_username\n"
                   "      notify slack channel SOC_CHANNEL message \"Key leak contained for {event_username}\"\n"
                   "      evidence record \"key_rotated\" details {\n        user: event_username\n"
                   "        action: \"rotated\"\n      }\n    end\n  end\nend"));
}

// Unlike the other example playbooks this one has no when, so its do block runs each time the
// check does, and two end lines are enough to close it. It reads no event fields either; all its
// values are written in the sample.
std::string page_ex_devsecops() {
  // The image and repository names are typed twice, in the scan lines and in the evidence details.
  // A change to one has to be made to the other, or the record names something that was not
  // scanned. The channel, by contrast, is set once as BUILD_CHANNEL and used by name.
  return sub("DevSecOps Pipeline",
             "<h1>DevSecOps Pipeline</h1>\n<p>Scan container images and secrets repositories as part "
             "of every CI/CD build.</p>\n" +
                 q("-- DevSecOps Pipeline\n-- Scans the image and the repository on every build.\n"
                   "check DevSecOpsPipeline\n  keep BUILD_CHANNEL = \"#devops\"\n  do\n"
                   "    docker scan image \"app:latest\"\n    github scan secrets repo \"myapp\"\n"
                   "    evidence record \"devsecops_scan\" details {\n      image: \"app:latest\"\n"
                   "      repo: \"myapp\"\n      status: \"scanned\"\n    }\n"
                   "    notify slack channel BUILD_CHANNEL message \"Security scan complete\"\n  end\nend"));
}

// The event's verdicts are compared with the quoted text "true", and the results are kept in two
// names that the tests below combine. If both verdicts are "true", the first inner when records
// the access. If the device's verdict is anything else, the second inner when runs, whatever the
// session's verdict is.
std::string page_ex_zero_trust() {
  // Only the revoke stands in a do, because it is the one kinetic action; the granting branch
  // needs none for its alert and evidence. Five blocks are opened, one check, three when and one
  // do, and five end lines close them. The comment about the identity provider stands inside the
  // check, out of reach of doc_comment, which reads only lines above the declaration.
  return sub("Zero Trust Gatekeeper",
             "<h1>Zero Trust Gatekeeper</h1>\n<p>Verify device health and session validity before "
             "granting access. Deny and revoke on failure.</p>\n" +
                 q("-- Zero Trust Gatekeeper\n-- Grants access only to healthy devices with valid sessions.\n"
                   "check ZeroTrustGatekeeper\n  when access_request\n"
                   "    -- The identity provider's verdicts arrive with the event.\n"
                   "    set device_ok  = event_device_compliant == \"true\"\n"
                   "    set session_ok = event_session_valid == \"true\"\n    when device_ok and session_ok\n"
                   "      alert low message \"Access granted: {event_username}\"\n"
                   "      evidence record \"access_granted\" details {\n        user: event_username\n"
                   "        device: event_hostname\n      }\n    end\n    when not device_ok\n"
                   "      alert high message \"Access denied: unhealthy device {event_hostname}\"\n"
                   "      do\n        iam revoke sessions user event_username\n      end\n    end\n  end\nend"));
}

// BadPlaybook and GoodPlaybook hold the same action on the same host and differ only in the do and
// end around it. The first is meant to be rejected by the compiler, so it must stay as it is when
// samples are tidied up.
std::string page_concept_kinetic() {
  // The list of kinetic verbs closes with "and so on", so a verb that is missing from it is not
  // read-only for that reason. The command pages rely on this page for the rule, since many of
  // their samples leave out the do block.
  return sub(
      "Kinetic Safety",
      "<h1>Kinetic Safety</h1>\n<p>Qorv operations fall into two categories:</p>\n<ul>\n"
      "  <li><b>Read-only (static)</b> — reading variables, evaluating conditions, verification "
      "verbs such as <code>edr verify</code> and <code>iam verify</code>.</li>\n"
      "  <li><b>Kinetic (state-changing)</b> — actions that change external state: isolate, block, "
      "revoke, rotate, kill, snapshot, delete and so on.</li>\n</ul>\n"
      "<p>Kinetic actions must stand inside <code>do...end</code>. Outside it the compiler reports a "
      "semantic error, and the guard refuses the action at run time as well:</p>\n" +
          q("check BadPlaybook\n  -- ERROR: kinetic action outside do block\n  edr isolate host event_hostname\nend") +
          "<p>The correct form:</p>\n" +
          q("check GoodPlaybook\n  do\n    edr isolate host event_hostname\n  end\nend") +
          "<p>Because of this rule any playbook can be read and analysed safely without triggering "
          "production changes. At run time the guard also keeps every action within the intent's "
          "allowed actions, its exclusions and its blast radius, and records what ran in the "
          "hash-chained evidence log.</p>\n");
}

// The claim about tampering rests on each hash covering the one before it. With records 1, 2 and
// 3, a change to record 2 gives it a new hash, and the hash stored with record 3 then no longer
// fits.
std::string page_concept_evidence() {
  // The first sample shows a record that the playbook's author writes; the automatic entries need
  // no statement, so they are described in words only. The veltrix lines are playbook statements
  // and go through q, while the export line is a shell command and goes through sh.
  return sub("Evidence System",
             "<h1>Evidence System</h1>\n<p>Every significant action creates an evidence record. "
             "Records are stored in a SHA-256 hash chain, which makes the log tamper-evident: "
             "changing or removing one record breaks every hash after it.</p>\n"
             "<h2>Explicit evidence</h2>\n" +
                 q("evidence record \"containment\" details {\n  host: event_hostname\n"
                   "  action: \"isolated\"\n  timestamp: now()\n}") +
                 "<h2>Automatic evidence</h2>\n<p>Domain actions (firewall, edr, iam, aws and "
                 "others) create evidence entries when they are executed. Evidence can be anchored "
                 "to the Veltrix blockchain:</p>\n" +
                 q("veltrix anchor evidence_pack \"incident-001\"\nveltrix verify file \"/reports/evidence.json\"") +
                 "<h2>Exporting evidence</h2>\n" +
                 sh("qorv export evidence --format json --output incident.json"));
}

// The two samples belong together: PhysicsDemo refers by name to the SingleTarget intent declared
// above it. Its one action matches edr.isolate on the allowed list, with a dot there where the
// statement has a space, and it acts on one host, which max_targets 1 permits. A second host in
// the same run would exceed the limit.
std::string page_concept_intent() {
  // The intent sample repeats the one in page_language_guide and adds system.shutdown to the
  // prohibited actions, so a change to the intent syntax touches both pages. By the rule stated in
  // the list, an action that stands on both the allowed and the prohibited list is refused.
  return sub(
      "Intent & Physics",
      "<h1>Intent &amp; Physics Engine</h1>\n<p>Intent declarations define safety constraints. "
      "The physics engine validates them at compile time, and the guard enforces them at run time "
      "on every action, including those inside defined functions, so even a playbook generated by "
      "NERITH has its unsafe actions refused.</p>\n<h2>Intent declaration</h2>\n" +
          q("intent SingleTarget {\n  category: \"containment\"\n  risk_level: high\n  max_targets: 1\n"
            "  allowed_actions: [\"edr.isolate\", \"firewall.block\"]\n"
            "  prohibited_actions: [\"process.kill\", \"system.shutdown\"]\n}") +
          "<h2>Physics constraints</h2>\n<ul>\n"
          "  <li><b>max_targets</b> — the maximum number of hosts or addresses acted upon in a single "
          "execution (the blast radius).</li>\n"
          "  <li><b>allowed_actions</b> — the permitted domain actions.</li>\n"
          "  <li><b>prohibited_actions</b> — an explicit block list that overrides the allowed one.</li>\n"
          "  <li><b>risk_level</b> — informational: low, medium, high, critical.</li>\n</ul>\n"
          "<h2>Referencing an intent</h2>\n" +
          q("check PhysicsDemo intent SingleTarget\n  when threat_detected\n    do\n"
            "      edr isolate host \"endpoint-07\"\n    end\n  end\nend"));
}

}  // namespace qorv::doc
