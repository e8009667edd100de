// The parsed command line: which values each argument list yields.
#include <gtest/gtest.h>

#include "cli/grammar.h"

namespace qorv::cli {
namespace {

// The parser takes a whole argument vector, so a program path goes in front: {"run", "a.qorv"}
// becomes {"/usr/local/bin/qorv", "run", "a.qorv"}. Usage lines then show `qorv`, the last part of
// that path.
std::variant<Cli, ParseExit> parse(std::vector<std::string> args) {
  args.insert(args.begin(), "/usr/local/bin/qorv");
  return parse_command_line(args);
}

// An unexpected exit is recorded as a failure with its status and error text, but the test goes on
// with a default Cli. Later checks may then fail too, so the first message is the one to read.
Cli ok(std::vector<std::string> args) {
  auto r = parse(args);
  if (auto* e = std::get_if<ParseExit>(&r)) {
    ADD_FAILURE() << "exit " << e->status << ": " << e->err;
    return {};
  }
  return std::get<Cli>(r);
}

// A list that parses gives -1, so a test that expects 2 also fails when a bad list is accepted.
int status(std::vector<std::string> args) {
  auto r = parse(std::move(args));
  auto* e = std::get_if<ParseExit>(&r);
  return e ? e->status : -1;
}

// A command of another kind yields a default T instead of a std::get that throws; the failed
// expectation marks the test.
template <class T>
T command(const Cli& cli) {
  EXPECT_TRUE(cli.command.has_value());
  EXPECT_TRUE(std::holds_alternative<T>(*cli.command));
  return cli.command && std::holds_alternative<T>(*cli.command) ? std::get<T>(*cli.command) : T{};
}

TEST(Grammar, NoSubcommandIsTheShell) {
  EXPECT_FALSE(ok({}).command);
  Cli c = ok({"--no-color"});
  EXPECT_FALSE(c.command);
  EXPECT_TRUE(c.no_color);
  c = ok({"-v"});
  EXPECT_FALSE(c.command);
  EXPECT_EQ(c.verbose, 1);
}

TEST(Grammar, VerbosityCountsAtEveryLevel) {
  // The lists reach 2 by different roads: a doubled short flag before the subcommand, two flags
  // after the file, and one flag at each level. Counts from the top level and from the subcommand
  // are added, not replaced.
  for (auto args : {std::vector<std::string>{"-vv", "run", "a.qorv"}, {"run", "a.qorv", "-v", "-v"},
                    {"--verbose", "run", "-v", "a.qorv"}}) {
    Cli c = ok(args);
    EXPECT_EQ(c.verbose, 2);
    EXPECT_EQ(command<RunCmd>(c).file, Path("a.qorv"));
    EXPECT_TRUE(command<RunCmd>(c).args.empty());
  }
}

TEST(Grammar, RunTrailingArguments) {
  RunCmd r = command<RunCmd>(ok({"run", "a.qorv", "--dry-run", "x", "y"}));
  EXPECT_TRUE(r.dry_run);
  EXPECT_EQ(r.args, (std::vector<std::string>{"x", "y"}));

  // The first plain word after the file ends option reading. From `x` on everything belongs to the
  // script, so `--dry-run` leaves dry_run false and `-v` does not raise the count.
  Cli c = ok({"run", "a.qorv", "x", "--dry-run", "-v"});
  r = command<RunCmd>(c);
  EXPECT_FALSE(r.dry_run);
  EXPECT_EQ(c.verbose, 0);
  EXPECT_EQ(r.args, (std::vector<std::string>{"x", "--dry-run", "-v"}));

  // `--` ends the options too and is itself dropped, which lets a script receive a first argument
  // that looks like an option.
  r = command<RunCmd>(ok({"run", "a.qorv", "--", "--dry-run"}));
  EXPECT_FALSE(r.dry_run);
  EXPECT_EQ(r.args, (std::vector<std::string>{"--dry-run"}));

  EXPECT_EQ(status({"run"}), 2);
  EXPECT_EQ(status({"run", ""}), 2);
  EXPECT_EQ(status({"run", "a.qorv", "\xff"}), 2);  // script arguments are text
}

TEST(Grammar, FmtAndTest) {
  FmtCmd f = command<FmtCmd>(ok({"fmt"}));
  EXPECT_TRUE(f.paths.empty());
  // Unlike the arguments of `run`, a path does not end the options here: `--check` is found
  // between two paths, and both paths are kept in order.
  f = command<FmtCmd>(ok({"fmt", "a.qorv", "--check", "b.qorv"}));
  EXPECT_EQ(f.paths, (std::vector<Path>{"a.qorv", "b.qorv"}));
  EXPECT_TRUE(f.check);
  EXPECT_FALSE(f.stdout_);

  EXPECT_EQ(command<TestCmd>(ok({"test", "a.qorv", "net"})).filter, "net");
  EXPECT_FALSE(command<TestCmd>(ok({"test", "a.qorv"})).filter);
  EXPECT_EQ(status({"test", "a.qorv", "net", "web"}), 2);
}

TEST(Grammar, ServerDefaultsAndNumbers) {
  DaemonCmd d = command<DaemonCmd>(ok({"daemon"}));
  EXPECT_EQ(d.port, 7681);
  EXPECT_EQ(d.playbooks_dir, Path("./playbooks"));
  EXPECT_EQ(d.reload_interval, 5u);
  // Zero is a valid port and 65535 the largest; 65536 below no longer fits 16 bits and is a usage
  // error, not a wrapped 0.
  EXPECT_EQ(command<DaemonCmd>(ok({"daemon", "-p", "0"})).port, 0);
  EXPECT_EQ(command<DaemonCmd>(ok({"daemon", "-p8080"})).port, 8080);
  EXPECT_EQ(command<DaemonCmd>(ok({"daemon", "--port=65535"})).port, 65535);
  EXPECT_EQ(command<DaemonCmd>(ok({"daemon", "--reload-interval", "18446744073709551615"})).reload_interval,
            18446744073709551615u);
  EXPECT_EQ(status({"daemon", "--port", "65536"}), 2);
  EXPECT_EQ(status({"daemon", "--reload-interval", "-1"}), 2);
  // A sign is refused even though the number itself, 80, is in range.
  EXPECT_EQ(status({"daemon", "--port", "+80"}), 2);
  EXPECT_EQ(command<VeltrixDevCmd>(ok({"veltrix-dev"})).port, 9333);
  // The simulator binds loopback unless told otherwise.
  EXPECT_EQ(command<VeltrixDevCmd>(ok({"veltrix-dev"})).host, "127.0.0.1");
  EXPECT_EQ(command<VeltrixDevCmd>(ok({"veltrix-dev", "--host", "0.0.0.0", "-p", "9400"})).host, "0.0.0.0");
  EXPECT_EQ(command<VeltrixDevCmd>(ok({"veltrix-dev", "--host=::1"})).host, "::1");
  EXPECT_EQ(command<PlaygroundCmd>(ok({"playground"})).port, 8080);
}

TEST(Grammar, NestedGroups) {
  // A group named without its subcommand is an error, not a request for help: status 2, nothing in
  // `out`, and the usage text in `err`.
  for (auto g : {"config", "pkg", "doc", "export", "nerith"}) {
    auto r = parse({g});
    auto* e = std::get_if<ParseExit>(&r);
    ASSERT_TRUE(e) << g;
    EXPECT_EQ(e->status, 2);
    EXPECT_TRUE(e->out.empty());
    EXPECT_NE(e->err.find("Usage: qorv " + std::string(g) + " [OPTIONS] <COMMAND>"), std::string::npos) << e->err;
  }
  PkgCmd p = command<PkgCmd>(ok({"pkg", "add", "tools"}));
  ASSERT_TRUE(std::holds_alternative<PkgAdd>(p.action));
  EXPECT_EQ(std::get<PkgAdd>(p.action).package, "tools");
  EXPECT_TRUE(std::holds_alternative<PkgInstall>(command<PkgCmd>(ok({"pkg", "install", "t"})).action));

  // The severity is passed on as plain text; the grammar does not hold it against a list of known
  // words.
  NerithCmd n = command<NerithCmd>(ok({"nerith", "analyze", "ransomware on host", "--severity", "apocalyptic"}));
  auto a = std::get<NerithAnalyze>(n.action);
  EXPECT_EQ(a.text, "ransomware on host");
  EXPECT_EQ(a.severity, "apocalyptic");
  EXPECT_EQ(a.id, "INC-AUTO");
  EXPECT_FALSE(a.execute);

  ExportCmd x = command<ExportCmd>(ok({"export", "evidence"}));
  EXPECT_EQ(x.action.format, "json");
  EXPECT_FALSE(x.action.output);
  x = command<ExportCmd>(ok({"export", "evidence", "--format", "html", "-o", "e.json"}));
  EXPECT_EQ(x.action.format, "html");
  EXPECT_EQ(x.action.output, Path("e.json"));

  EXPECT_EQ(command<DocCmd>(ok({"doc", "gen"})).action.output, Path("docs"));
  ConfigCmd c = command<ConfigCmd>(ok({"config", "show", "firewall"}));
  EXPECT_EQ(std::get<ConfigShow>(c.action).name, "firewall");
  EXPECT_TRUE(std::holds_alternative<ConfigShowSummary>(command<ConfigCmd>(ok({"config", "show-summary"})).action));
}

TEST(Grammar, ReportDefaults) {
  QuiltarCmd q = command<QuiltarCmd>(ok({"quiltar", "a.qorv"}));
  EXPECT_EQ(q.title, "Qorv Incident Report");
  EXPECT_EQ(q.output, Path("quiltar_report.html"));
  YcfCmd y = command<YcfCmd>(ok({"ycf", "a.qorv"}));
  EXPECT_FALSE(y.output);
  EXPECT_FALSE(y.html);
  InitCmd i = command<InitCmd>(ok({"init", "--lib"}));
  EXPECT_FALSE(i.name);
  EXPECT_TRUE(i.lib);
}

TEST(Grammar, HelpAndVersion) {
  auto r = parse({"-V"});
  auto* e = std::get_if<ParseExit>(&r);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->status, 0);
  EXPECT_TRUE(e->out.starts_with("qorv Qorv 1.22 (Tolvane)"));
  // The version flag belongs to the top level; after `run` it is a usage error.
  EXPECT_EQ(status({"run", "-V", "a.qorv"}), 2);

  r = parse({"-h"});
  // Assigning to `r` may replace the object `e` points at, so the pointer is fetched again after
  // each parse.
  e = std::get_if<ParseExit>(&r);
  EXPECT_TRUE(e->out.starts_with("The Qor cybersecurity language compiler and toolchain\n"));
  r = parse({"--help"});
  e = std::get_if<ParseExit>(&r);
  EXPECT_TRUE(e->out.starts_with("Run `qorv` with no arguments to launch the interactive REPL.\n"));
  // Subcommands are listed in their fixed order.
  EXPECT_LT(e->out.find("  run "), e->out.find("  guard "));
  EXPECT_LT(e->out.find("  ycf "), e->out.find("  quiltar "));

  r = parse({"lsp", "--help"});
  e = std::get_if<ParseExit>(&r);
  EXPECT_TRUE(e->out.starts_with("Start the Qorv Language Server (LSP)\n\nReads JSON-RPC messages"));
  r = parse({"lsp", "-h"});
  e = std::get_if<ParseExit>(&r);
  EXPECT_TRUE(e->out.starts_with("Start the Qorv Language Server (LSP)\n\nUsage: qorv lsp [OPTIONS]\n")) << e->out;

  r = parse({"help", "export", "evidence"});
  e = std::get_if<ParseExit>(&r);
  EXPECT_EQ(e->status, 0);
  EXPECT_NE(e->out.find("Usage: qorv export evidence [OPTIONS]"), std::string::npos) << e->out;
  EXPECT_NE(e->out.find("--format <FORMAT>"), std::string::npos);
}

TEST(Grammar, UsageShowsTheStartedName) {
  // Built without the helper, as the first element is what matters: "./bin/qorv-dev" loses its
  // directory and appears as `qorv-dev` in the usage line.
  std::vector<std::string> args{"./bin/qorv-dev", "run"};
  auto r = parse_command_line(args);
  auto* e = std::get_if<ParseExit>(&r);
  ASSERT_TRUE(e);
  EXPECT_NE(e->err.find("Usage: qorv-dev run [OPTIONS] <FILE> [ARGS]..."), std::string::npos) << e->err;
}

}  // namespace
}  // namespace qorv::cli
