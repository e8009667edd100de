// The command-line definition as data: every subcommand, argument, value
// kind, default and help text, in help-listing order.
#include <array>

#include "cli/grammar.h"

namespace qorv::cli {
namespace {

using K = ValueKind;

// Leaves both names empty, which is what makes ArgSpec::positional() true. ArgSpec is filled by
// position and has several neighbouring string_view fields, so swapping value_name, default and
// help here would still compile. No default can be given through this helper: an optional
// positional simply has an empty default_text.
constexpr ArgSpec positional(std::string_view id, K kind, std::string_view value_name, bool required,
                             std::string_view help = {}, bool list = false, bool trailing = false) {
  return ArgSpec{id, 0, {}, kind, value_name, {}, help, required, list, trailing};
}
// K::Flag makes takes_value() false, so the value name and default stay empty. Pass 0 for `s` when
// the switch has a long form only.
constexpr ArgSpec flag(std::string_view id, char s, std::string_view l, std::string_view help) {
  return ArgSpec{id, s, l, K::Flag, {}, {}, help, false, false, false};
}
// Always optional: `required` is fixed to false, and an empty `def` means that the table supplies
// no value when the option is left out. Defaults are kept as text, so a number such as "7681" is
// written as the user would type it.
constexpr ArgSpec option(std::string_view id, char s, std::string_view l, K kind, std::string_view value_name,
                         std::string_view def, std::string_view help) {
  return ArgSpec{id, s, l, kind, value_name, def, help, false, false, false};
}

// `verbose` is spelled out in full because flag() would set K::Flag, while this one is K::Count so
// that repeats add up: -vv counts as two. Neither entry takes a value.
constexpr std::array kGlobals{
    ArgSpec{"verbose", 'v', "verbose", K::Count, {}, {}, "Increase output verbosity (-v, -vv)", false, false, false},
    flag("no_color", 0, "no-color", "Disable colored output"),
};

// `args` is trailing, so --dry-run has to come before the first of ARGS. In `qorv run --dry-run
// p.qorv a` it is the flag; in `qorv run p.qorv a --dry-run` the value `a` has already started the
// list, and --dry-run becomes its second element.
constexpr std::array kRun{
    positional("file", K::Path, "FILE", true),
    flag("dry_run", 0, "dry-run",
         "Change nothing outside the process: files, processes and the environment are left as they are, "
         "domain actions are only listed, and no evidence cache or settings file is written"),
    positional("args", K::Text, "ARGS", false, {}, true, true),
};
constexpr std::array kGuard{
    positional("file", K::Path, "FILE", true),
    flag("json", 0, "json", "Output guard report as JSON"),
};
// `paths` is a list but not trailing, so unlike the ARGS of `run` it does not swallow later
// switches: `qorv fmt a.qorv --check` still sets check. The current directory is named only in the
// help; default_text is empty, so the command sees an empty list and not ".".
constexpr std::array kFmt{
    positional("paths", K::Path, "PATH", false, "Files or directories to format (defaults to current directory)",
               true),
    flag("check", 0, "check", "Check formatting without modifying files"),
    flag("stdout", 0, "stdout", "Print formatted output to stdout instead of writing files"),
};
// FILTER is optional and has no default text, so leaving it out stays distinct from any text the
// user could give.
constexpr std::array kTest{
    positional("file", K::Path, "FILE", true),
    positional("filter", K::Text, "FILTER", false, "Only run checks whose names contain FILTER"),
};
constexpr std::array kInit{
    positional("name", K::Text, "NAME", false),
    flag("lib", 0, "lib", "Create a library project instead of a playbook"),
};
// The output option has no default text, and its absence stands for stdout. Giving it a default
// here would turn the plain `qorv rust FILE` into one that names a file.
constexpr std::array kRust{
    positional("file", K::Path, "FILE", true, "Qor source file to transpile"),
    option("output", 'o', "output", K::Path, "OUTPUT", {}, "Output Rust file (defaults to stdout)"),
};
// K::Seconds also carries MiB, work units and run counts here; the unit shows only in the value
// name and help, so a change to how that kind is read reaches all of these options. Zero has two
// meanings: for the time, memory and budget limits it removes the bound, while for max_runs and
// client_runs it picks a computed one. By the help, 4 processors give 32 runs and 16 for one
// client. The default budget is 50,000,000 units of about 50 ns, roughly 2.5 seconds of work.
constexpr std::array kDaemon{
    option("port", 'p', "port", K::Port, "PORT", "7681", "TCP port to listen on"),
    option("playbooks_dir", 'd', "playbooks-dir", K::Path, "PLAYBOOKS_DIR", "./playbooks",
           "Directory containing .qorv playbook files"),
    option("reload_interval", 0, "reload-interval", K::Seconds, "RELOAD_INTERVAL", "5",
           "Hot-reload poll interval in seconds"),
    option("host", 0, "host", K::Text, "ADDR", "127.0.0.1",
           "Address to listen on (another than loopback needs QORV_DAEMON_TOKEN)"),
    option("time_limit", 0, "time-limit", K::Seconds, "SECS", "30", "Wall time one playbook run may take (0: none)"),
    option("memory_limit", 0, "memory-limit", K::Seconds, "MIB", "256",
           "Memory one playbook run may hold, in MiB (0: none)"),
    option("budget", 0, "budget", K::Seconds, "UNITS", "50000000",
           "Work one playbook run may do, in units of about 50 ns (0: none)"),
    option("max_runs", 0, "max-runs", K::Seconds, "N", "0",
           "Events run or waiting at once; past it an event is refused with 503 (0: eight per processor, at least 16)"),
    option("client_runs", 0, "client-runs", K::Seconds, "N", "0",
           "Events one client (one address; IPv6: its /64) may have run or waiting at once; past it that client is "
           "refused with 503 and the others are served (0: half of --max-runs, at least 4)"),
};
// The default ports of the three servers differ (7681, 9333, 8080), so they can run side by side
// on one machine without options. This one has no limit options; its bounds are stated in the
// command's long help.
constexpr std::array kVeltrix{
    option("port", 'p', "port", K::Port, "PORT", "9333", "TCP port to listen on"),
    option("host", 0, "host", K::Text, "ADDR", "127.0.0.1", "Address to listen on (0.0.0.0 for every interface)"),
};
// Uses the same ids as the daemon's limits but with tighter defaults: 5 seconds of wall time
// instead of 30, and 20,000,000 units of about 50 ns, roughly one second of work. There is no
// client_runs here; the long help gives one client about an eighth of --max-runs, at least four,
// so 64 runs would leave it 8.
constexpr std::array kPlayground{
    option("port", 'p', "port", K::Port, "PORT", "8080", "TCP port to listen on"),
    option("host", 0, "host", K::Text, "ADDR", "127.0.0.1", "Address to listen on (0.0.0.0 for every interface)"),
    option("time_limit", 0, "time-limit", K::Seconds, "SECS", "5", "Wall time one posted run may take (0: none)"),
    option("memory_limit", 0, "memory-limit", K::Seconds, "MIB", "256",
           "Memory one posted run may hold, in MiB (0: none)"),
    option("budget", 0, "budget", K::Seconds, "UNITS", "20000000",
           "Work one posted run may do, in units of about 50 ns (0: none)"),
    option("max_runs", 0, "max-runs", K::Seconds, "N", "0",
           "Posted runs at work or waiting at once; past it a run is refused with 503 (0: eight per processor, at least 16)"),
};
// ArgSpec has no field that ties one option to another, so the link between --output and --html is
// stated in the help text alone.
constexpr std::array kYcf{
    positional("file", K::Path, "FILE", true, "Qorv source file to analyse"),
    flag("html", 0, "html", "Output an HTML report instead of plain text"),
    option("output", 'o', "output", K::Path, "OUTPUT", {}, "Output file for the HTML report (defaults to stdout)"),
};
// Unlike the output options of `rust` and `ycf`, this one has a real default, so a report goes to
// a file unless told otherwise. The file name stands in both the default and the help; change the
// two together.
constexpr std::array kQuiltar{
    positional("file", K::Path, "FILE", true, "Qorv source file to report on"),
    option("title", 't', "title", K::Text, "TITLE", "Qorv Incident Report", "Report title"),
    option("output", 'o', "output", K::Path, "OUTPUT", "quiltar_report.html",
           "Output file (defaults to quiltar_report.html)"),
};

// Shared by `config show`, `config init` and `pkg init`: a change here alters all three.
constexpr std::array kName{positional("name", K::Text, "NAME", true)};
// Shared by `pkg install`, `pkg add` and `pkg remove`.
constexpr std::array kPackage{positional("package", K::Text, "PACKAGE", true)};
// The element type and size are written out because std::array cannot deduce them from an empty
// initializer.
constexpr std::array<ArgSpec, 0> kNone{};

// CommandSpec holds spans, not copies, so the argument tables must outlive it and be declared
// above it. That is why this file is built from the bottom up: arguments, then actions, then
// commands, then the root.
constexpr std::array kConfigActions{
    CommandSpec{"show-summary", "Show summary of the current configuration", {}, kNone, {}},
    CommandSpec{"validate", "Validate enabled integrations (env vars only; no network in this build)", {}, kNone, {}},
    CommandSpec{"show", "Show full config for one integration with secrets masked", {}, kName, {}},
    CommandSpec{"init", "Create a single integration config file from the embedded template", {}, kName, {}},
};
// CommandSpec has no alias field, so `add` is a command of its own that takes the same arguments
// as `install`; code that acts on the command name has to know both.
constexpr std::array kPkgActions{
    CommandSpec{"init", "Initialise a new package in a subdirectory", {}, kName, {}},
    CommandSpec{"install", "Install a package from the registry", {}, kPackage, {}},
    CommandSpec{"add", "Add a dependency (alias for install)", {}, kPackage, {}},
    CommandSpec{"remove", "Remove an installed package", {}, kPackage, {}},
    CommandSpec{"list", "List installed packages", {}, kNone, {}},
    CommandSpec{"update", "Update all dependencies", {}, kNone, {}},
    CommandSpec{"publish", "Publish the current package to the registry", {}, kNone, {}},
};
// OUTPUT names a directory here, though K::Path is the same kind that other commands use for a
// file.
constexpr std::array kDocGen{option("output", 'o', "output", K::Path, "OUTPUT", "docs", "Output directory")};
constexpr std::array kDocActions{CommandSpec{"gen", "Generate HTML documentation", {}, kDocGen, {}}};
// ArgSpec holds no set of allowed values: FORMAT is plain text, and the accepted names appear only
// in the help.
constexpr std::array kExportEvidence{
    option("format", 0, "format", K::Text, "FORMAT", "json", "Output format: json (html and pdf coming soon)"),
    option("output", 'o', "output", K::Path, "OUTPUT", {}, "Output file (defaults to stdout)"),
};
constexpr std::array kExportActions{
    CommandSpec{"evidence", "Export the evidence log from the last run", {}, kExportEvidence, {}}};
// Only TEXT is required; `qorv nerith analyze "..."` alone gives severity "high" and id
// "INC-AUTO". The severity levels are listed in the help and are not part of the argument's kind.
constexpr std::array kNerithAnalyze{
    positional("text", K::Text, "TEXT", true, "One-line incident summary"),
    option("severity", 's', "severity", K::Text, "SEVERITY", "high", "Severity: low | medium | high | critical"),
    option("id", 'i', "id", K::Text, "ID", "INC-AUTO", "Incident identifier"),
    flag("execute", 0, "execute", "Execute the decision immediately after analysis"),
};
constexpr std::array kNerithText{positional("text", K::Text, "TEXT", true, "Text to scan for IOCs")};
constexpr std::array kNerithPrompt{positional("prompt", K::Text, "PROMPT", true, "Prompt text")};
constexpr std::array kNerithActions{
    CommandSpec{"analyze", "Analyse a security incident and print NERITH's decision", {}, kNerithAnalyze, {}},
    CommandSpec{"extract-iocs", "Extract indicators of compromise (IOC) from text", {}, kNerithText, {}},
    CommandSpec{"mock-query", "Send a prompt directly to the mock LLM (development/testing)", {}, kNerithPrompt, {}},
};

// An entry is either a group, with kNone and a table of actions (`config`, `pkg`, `doc`, `export`,
// `nerith`), or a command with no subcommands. A long text repeats the short line first because it
// replaces it under --help. The memory ceilings are sums of the parts listed after them, so change
// both together: the daemon's 1024 + 64 + 256 + 256 is 1600 MiB, the simulator's 512 + 256 + 256
// is 1024, and the playground's 1024 + 256 + 256 is 1536.
constexpr std::array kCommands{
    CommandSpec{"run", "Compile and run a Qor source file", {}, kRun, {}},
    CommandSpec{"guard", "Validate security guards and intent annotations without running", {}, kGuard, {}},
    CommandSpec{"config", "Show or manage configuration", {}, kNone, kConfigActions},
    CommandSpec{"fmt", "Format Qor source files", {}, kFmt, {}},
    CommandSpec{"test", "Run check blocks in simulation mode and report pass/fail", {}, kTest, {}},
    CommandSpec{"init", "Initialise a new Qor project", {}, kInit, {}},
    CommandSpec{"pkg", "Manage Qor packages", {}, kNone, kPkgActions},
    CommandSpec{"doc", "Generate documentation for a Qor project", {}, kNone, kDocActions},
    CommandSpec{"export", "Export compiled artifacts", {}, kNone, kExportActions},
    CommandSpec{"rust", "Generate Rust source from a Qor file (phase 1 subset)", {}, kRust, {}},
    CommandSpec{"lsp", "Start the Qorv Language Server (LSP)",
                "Start the Qorv Language Server (LSP)\n\n"
                "Reads JSON-RPC messages from stdin and writes responses to stdout. Designed to be launched by "
                "VS Code, Neovim, Helix, and other editors that support LSP.\n\n"
                "Memory ceiling: about 1 GiB. A document is kept up to 64 MiB, and the open documents up to "
                "256 MiB in all (their text and four bytes a line); a larger one is not kept and gets one "
                "diagnostic saying so. A message is read up "
                "to 128 MiB, and the work on one message (reading it, analysing a document, building the answer) "
                "may take up to 512 MiB; past either bound that message alone fails with an error and the server "
                "goes on.\n\n"
                "No editor extension comes with Qorv: have the editor's LSP client start `qorv lsp` for .qorv "
                "files, with the project's folder as the working directory. In Neovim (0.7 or later), in "
                "init.lua:\n\n"
                "  local qorv\n"
                "  vim.api.nvim_create_autocmd('BufReadPost', { pattern = '*.qorv', callback = function(a)\n"
                "    qorv = qorv or vim.lsp.start_client({ name = 'qorv', cmd = { 'qorv', 'lsp' } })\n"
                "    vim.lsp.buf_attach_client(a.buf, qorv)\n"
                "  end })",
                kNone, {}},
    CommandSpec{"daemon", "Start the Ostrel SOC daemon (long-running HTTP event processor)",
                "Start the Ostrel SOC daemon (long-running HTTP event processor)\n\n"
                "Memory ceiling: 1600 MiB. Event runs hold at most 1024 MiB together (each at most --memory-limit); "
                "the responses kept for /evidence at most 64 MiB (the oldest go first); request bodies and replies "
                "being sent at most 256 MiB; the rest of the server stays below 256 MiB. A run that would pass its "
                "bound ends with the memory-limit error, a request that would pass the others is answered 503 with "
                "Retry-After, and the daemon goes on serving.\n\n"
                "SIGINT or SIGTERM ends the daemon within a second, runs in flight included.",
                kDaemon, {}},
    CommandSpec{"veltrix-dev", "Start the Veltrix in-memory blockchain simulator (local development)",
                "Start the Veltrix in-memory blockchain simulator (local development)\n\n"
                "Memory ceiling: 1024 MiB. The ledger holds at most 512 MiB (past it a transaction is refused with "
                "507); request bodies and replies being sent at most 256 MiB (past it 503 with Retry-After); the "
                "rest of the server stays below 256 MiB.\n\n"
                "SIGINT or SIGTERM ends the simulator within a second.",
                kVeltrix, {}},
    CommandSpec{"nerith", "NERITH AI security agent \u2014 analyse incidents, extract IOCs, query the LLM", {}, kNone,
                kNerithActions},
    CommandSpec{"playground", "Start the Qorv browser-based playground (editor + simulator)",
                "Start the Qorv browser-based playground (editor + simulator)\n\n"
                "Memory ceiling: 1536 MiB. Posted runs and the lexing, parsing, checking and formatting of posted "
                "sources hold at most 1024 MiB together (each at most --memory-limit, within --time-limit); request "
                "bodies and replies being sent at most 256 MiB; the rest of the server stays below 256 MiB. Work "
                "that would pass its bound ends with the memory-limit error, a request that would pass the others "
                "is answered 503 with Retry-After, and the playground goes on serving. Once its work has ended the "
                "playground gives its memory back and keeps at most 256 MiB.\n\n"
                "One client (one address) holds at most about an eighth of --max-runs at once (at least four); past it "
                "that client is answered 503 with Retry-After and the others are served.\n\n"
                "SIGINT or SIGTERM ends the playground within a second, runs in flight included.",
                kPlayground, {}},
    CommandSpec{"ycf", "YCF compliance engine \u2014 map playbooks to NIST/SOC2/ISO/PCI/GDPR controls", {}, kYcf, {}},
    CommandSpec{"quiltar", "Quiltar reporting engine \u2014 generate incident HTML reports", {}, kQuiltar, {}},
};

// The root has no arguments of its own; the global ones are handed out separately, so code that
// walks the tree has to ask for both.
constexpr CommandSpec kRoot{"qorv", "The Qor cybersecurity language compiler and toolchain",
                            "Run `qorv` with no arguments to launch the interactive REPL.", kNone, kCommands};

}  // namespace

// The tables are compile-time constants over string literals, so the reference and every view
// reached through it stay valid for the whole run and need no locking.
const CommandSpec& root_command() { return kRoot; }
std::span<const ArgSpec> global_args() { return kGlobals; }

}  // namespace qorv::cli
