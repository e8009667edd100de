// The argument grammar through the real binary: statuses, the stream each
// answer goes to, and the fixed texts (about lines, version, usage errors).
#include <gtest/gtest.h>

#include "harness.h"

namespace qorv::e2e {
namespace {

struct Case {
  std::vector<std::string> args;
  int status;
  std::string out_has;  // standard output contains this ("" : must be empty)
  std::string err_has;  // standard error contains this ("" : must be empty)
};

void PrintTo(const Case& c, std::ostream* os) {
  for (auto& a : c.args) *os << "'" << a << "' ";
}

class GrammarTest : public ::testing::TestWithParam<Case> {};

TEST_P(GrammarTest, StatusAndStreams) {
  const Case& c = GetParam();
  TempDir dir;
  Outcome o = run_qorv(c.args, dir.path());
  EXPECT_EQ(o.status, c.status) << o.err;
  if (c.out_has.empty()) {
    EXPECT_EQ(o.out, "");
  } else {
    EXPECT_NE(o.out.find(c.out_has), std::string::npos) << o.out;
  }
  if (c.err_has.empty()) {
    EXPECT_EQ(o.err, "");
  } else {
    EXPECT_NE(o.err.find(c.err_has), std::string::npos) << o.err;
  }
}

const std::string kNotice = "No qorv.toml found. Using mock adapters.";

INSTANTIATE_TEST_SUITE_P(
    Cases, GrammarTest,
    ::testing::Values(
        // Help and version: standard output, status 0.
        Case{{"-h"}, 0, "The Qor cybersecurity language compiler and toolchain", ""},
        Case{{"--help"}, 0, "Run `qorv` with no arguments to launch the interactive REPL.", ""},
        Case{{"-V"}, 0, "qorv Qorv 1.22 (Tolvane)", ""},
        Case{{"--version"}, 0, "Qorv 1.22 (Tolvane)", ""},
        Case{{"help", "run"}, 0, "Compile and run a Qor source file", ""},
        Case{{"run", "--help"}, 0, "Usage: qorv run [OPTIONS] <FILE> [ARGS]...", ""},
        Case{{"lsp", "-h"}, 0, "Start the Qorv Language Server (LSP)", ""},
        Case{{"lsp", "--help"}, 0, "Reads JSON-RPC messages from stdin", ""},
        Case{{"lsp", "--help"}, 0, "Memory ceiling: about 1 GiB.", ""},
        Case{{"config", "help", "show"}, 0, "Show full config for one integration with secrets masked", ""},
        Case{{"daemon", "--help"}, 0, "[default: 7681]", ""},
        Case{{"veltrix-dev", "--help"}, 0, "--host <ADDR>", ""},
        Case{{"export", "evidence", "-h"}, 0, "Output format: json (html and pdf coming soon) [default: json]", ""},
        // Usage errors: standard error, status 2, nothing else runs.
        Case{{"frobnicate"}, 2, "", "unrecognized subcommand 'frobnicate'"},
        Case{{"run"}, 2, "", "<FILE>"},
        Case{{"run", ""}, 2, "", "a value is required for '<FILE>'"},
        Case{{"run", "-V", "a.qorv"}, 2, "", "unexpected argument '-V'"},
        Case{{"--bogus"}, 2, "", "unexpected argument '--bogus'"},
        Case{{"test", "a.qorv", "net", "web"}, 2, "", "unexpected argument 'web'"},
        Case{{"daemon", "--port", "65536"}, 2, "", "65536"},
        Case{{"daemon", "--port", "http"}, 2, "", "invalid value 'http'"},
        Case{{"veltrix-dev", "--port", "65536"}, 2, "", "65536"},
        Case{{"veltrix-dev", "--host"}, 2, "", "a value is required for '--host <ADDR>'"},
        Case{{"daemon", "--reload-interval", "-1"}, 2, "", "invalid value '-1'"},
        Case{{"daemon", "--reload-interval", "18446744073709551616"}, 2, "", "18446744073709551616"},
        Case{{"rust", "a.qorv", "-o"}, 2, "", "a value is required for '--output <OUTPUT>'"},
        // A group without its subcommand: the group's help on standard error.
        Case{{"config"}, 2, "", "Show or manage configuration"},
        Case{{"pkg"}, 2, "", "Manage Qor packages"},
        Case{{"doc"}, 2, "", "Generate documentation for a Qor project"},
        Case{{"export"}, 2, "", "Export compiled artifacts"},
        Case{{"nerith"}, 2, "", "NERITH AI security agent"},
        Case{{"config", "show"}, 2, "", "<NAME>"},
        Case{{"pkg", "add"}, 2, "", "<PACKAGE>"},
        Case{{"nerith", "mock-query"}, 2, "", "<PROMPT>"},
        // Any severity word is taken as it stands.
        Case{{"nerith", "analyze", "x", "--severity", "odd"}, 0, "Confidence : 73%", ""},
        Case{{"help", "nosuch"}, 2, "", "unrecognized subcommand 'nosuch'"},
        // fmt in an empty directory finds nothing to do.
        Case{{"fmt"}, 0, "No .qorv files found.", ""},
        Case{{"doc", "gen"}, 0, "No .qorv files found in current directory.", ""},
        // Commands that stop at once on their input.
        Case{{"lsp"}, 0, "", ""},  // the language server: input at its end, nothing printed
        Case{{"daemon", "-p", "0", "--host", "not-an-ip"}, 1, "", "'not-an-ip' is not an IP address"},
        Case{{"playground", "--host", "nowhere"}, 1, "", "Error: playground error: 'nowhere' is not an IP address"},
        Case{{"ycf", "a.qorv"}, 1, "", "Error: could not read 'a.qorv'"},
        Case{{"quiltar", "a.qorv"}, 1, "", "Error: could not read 'a.qorv'"},
        // Global options before and after the subcommand.
        Case{{"--verbose", "run", "-v", "a.qorv"}, 1, "", "Error: could not read 'a.qorv'"},
        Case{{"rust", "a.qorv"}, 1, "", "Error: could not read 'a.qorv'"},
        Case{{"run", "a.qorv", "--no-color"}, 1, "", kNotice}));

TEST(Grammar, FlagAfterThePositional) {
  TempDir dir;
  dir.write("a.qorv", "check ok\n  print(1)\nend\n");
  Outcome o = run_qorv({"guard", "a.qorv", "--json"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "{\"status\":\"ok\",\"violations\":[]}\n");
}

TEST(Grammar, UsageLineNamesTheProgramAsStarted) {
  TempDir dir;
  Outcome o = run_qorv({"run"}, dir.path());
  EXPECT_NE(o.err.find("Usage: qorv run [OPTIONS] <FILE> [ARGS]..."), std::string::npos) << o.err;
}

}  // namespace
}  // namespace qorv::e2e
