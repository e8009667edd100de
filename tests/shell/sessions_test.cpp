// Scripted sessions through piped standard input, run by the real binary:
// the input, and the exact standard output and standard error it gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "session.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

// What a session prints before it handles any input, in the form without the box. It holds because
// run_session sets QORV_PLAIN_BANNER unless a test turns plain_banner off.
const std::string kHead =
    "Qorv 1.22 (Tolvane) \u2014 Yarrowmont Cybersecurity Language\nType :help to begin\n\n"
    "Type :help for commands, :quit to exit.\n\n";
// The leading newline belongs to the end of input only; after :q the farewell follows directly, as
// QuitEndsAtOnceWithFurtherWords expects.
const std::string kEnd = "\nGoodbye!\n";  // at the end of input

// One item of each kind the load scripts need: an intent whose limit of 1 a later check can
// exceed, a function to call afterwards, and a check that runs during the load and leaves visible
// output.
const std::string kLib =
    "intent Lim {\n  max_targets: 1\n}\n\n"
    "define twice(n: Number)\n  return n * 2\nend\n\n"
    "check boot\n  alert low \"loaded\"\n  do\n    edr isolate \"host-1\"\n  end\nend\n";

// What one load of kLib prints. The two records are the alert and the domain_call; the action line
// is shown but not counted. A change to the check in kLib must be matched here.
const std::string kLoaded =
    "Loading lib.qorv\n"
    "\U0001F6A8 [LOW] loaded\n"
    "  alert LOW: loaded\n"
    "  domain_call edr.isolate host-1\n"
    "  \u2192 action [edr] isolate host-1\n"
    "  \u2713 2 record(s), chain length 2\n";

// The one error for a firewall block outside a `do`, whether it came from a typed statement, a
// definition or a loaded file, so the scripts for all three share it.
const std::string kNotInDo = "  \u2717 type error: kinetic action 'firewall block' must be inside a `do` block\n";

// One session and its exact result. The strings are std::string so that rows can join shared
// pieces such as kLoaded with their own text.
struct Script {
  const char* name;
  std::string input;
  std::string out;  // between the start lines and the end of input
  std::string err;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Script.
// Failures then print the row's name instead of a dump of the object.
void PrintTo(const Script& s, std::ostream* os) { *os << s.name; }

class Sessions : public ::testing::TestWithParam<Script> {};

// Both files are written for every row, and the shell runs inside the directory, so scripts name
// them by bare relative paths. Status 0 is expected even of rows full of errors: a failed input is
// reported and the session goes on to the next.
TEST_P(Sessions, ExactOutput) {
  const Script& s = GetParam();
  TempDir dir;
  dir.write("lib.qorv", kLib);
  dir.write("bad.qorv", "check x\n  firewall block \"1.2.3.4\"\nend\n");
  Outcome o = run_session(s.input, dir);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, kHead + s.out + kEnd);
  EXPECT_EQ(o.err, s.err);
}

// Row names become test names, so they must be unique and hold only letters, digits and
// underscores. Columns count from 1 in the text after the command: in `set x = @` the '@' has
// offset 8 and is reported at col 9. In load_keeps_real_definitions, twice(21) gives 42 from the
// loaded function, then two blocked addresses exceed the loaded limit of 1. In empty_log the two
// [] come from :export and :export json, while xml and JSON are refused, so the format name is
// matched by case.
INSTANTIATE_TEST_SUITE_P(
    Table, Sessions,
    ::testing::Values(
        Script{"empty", "", "", ""},
        Script{"blank_lines", "\n   \n\t\n", "", ""},
        Script{"unknown_commands", ":bogus\n:HELP\n:Quit\n", "",
               "error: unknown command ':bogus' \u2014 type :help for a list\n"
               "error: unknown command ':HELP' \u2014 type :help for a list\n"
               "error: unknown command ':Quit' \u2014 type :help for a list\n"},
        Script{"usage", ":load\n:ast\n:tokens   \n", "",
               "error: usage: :load <file.qorv>\nerror: usage: :ast <statement or expression>\n"
               "error: usage: :tokens <statement or expression>\n"},
        Script{"empty_log", ":export\n:export json\n:export xml\n:export JSON\n:evidence\n",
               "[]\n[]\nNo evidence recorded yet.\n",
               "error: only 'json' format is supported in the REPL\n"
               "error: only 'json' format is supported in the REPL\n"},
        Script{"version", ":version\n:ver now\nver\nversion\n",
               "Qorv 1.22 (Tolvane) - made by the Qorv developers\nQorv 1.22 (Tolvane) - made by the Qorv developers\n"
               "Qorv 1.22 (Tolvane) - made by the Qorv developers\nQorv 1.22 (Tolvane) - made by the Qorv developers\n",
               ""},
        // Each evaluation shows what its own item produced; the log holds each entry once.
        Script{"check_after_statement",
               "alert high \"first\"\ncheck b\n  alert low \"in b\"\nend\nalert medium \"third\"\n:evidence\n"
               ":export json extra words\n",
               // Each input runs once: nothing entered before runs again.
               "\U0001F6A8 [HIGH] first\n  alert HIGH: first\n"
               "\U0001F6A8 [LOW] in b\n  alert LOW: in b\n"
               "\U0001F6A8 [MEDIUM] third\n  alert MEDIUM: third\n"
               "\nEvidence 3 record(s):\n  [  0] alert  HIGH: first\n  [  1] alert  LOW: in b\n"
               "  [  2] alert  MEDIUM: third\n\n"
               "[\n  {\n    \"detail\": \"HIGH: first\",\n    \"tag\": \"alert\"\n  },\n"
               "  {\n    \"detail\": \"LOW: in b\",\n    \"tag\": \"alert\"\n  },\n"
               "  {\n    \"detail\": \"MEDIUM: third\",\n    \"tag\": \"alert\"\n  }\n]\n",
               ""},
        Script{"actions_by_module",
               "do\n  firewall block \"1.2.3.4\"\n  edr isolate \"h1\"\nend\ndo\n  aws revoke \"k\"\nend\n",
               "  domain_call firewall.block 1.2.3.4\n  domain_call edr.isolate h1\n"
               "  \u2192 action [edr] isolate h1\n  \u2192 action [firewall] block 1.2.3.4\n"
               "  domain_call aws.revoke k\n  \u2192 action [aws] revoke k\n",
               ""},
        // A block opened and closed on one line evaluates at once.
        Script{"one_line_do", "do firewall block \"1.2.3.4\" end\n",
               "  domain_call firewall.block 1.2.3.4\n  \u2192 action [firewall] block 1.2.3.4\n", ""},
        Script{"failed_statement_is_dropped", "firewall block \"1.2.3.4\"\nset ok = 1\nprint(ok)\n", "1\n", kNotInDo},
        Script{"runtime_error_discards_the_run", "alert low \"x\"\nprint(1 / 0)\n:evidence\n",
               "\U0001F6A8 [LOW] x\n  alert LOW: x\n\nEvidence 1 record(s):\n  [  0] alert  LOW: x\n\n",
               "  \u2717 runtime error: division by zero\n"},
        // A definition that fails analysis is not kept, so the shell goes on working.
        Script{"definition_failing_analysis", "define bad()\n  firewall block \"1.2.3.4\"\nend\nset ok = 1\nprint(ok)\n",
               "1\n", kNotInDo},
        Script{"definitions", "define greet(name: Text)\n  return name\nend\nintent Foo { max_targets: 5 }\nrecord R end\n"
               "print(greet(\"z\"))\n",
               "  \u2713 define `greet(name:`\n  \u2713 intent `Foo`\n  \u2713 record `R`\nz\n", ""},
        Script{"definition_front_errors", "define f(\nend\n:tokens set x = @\n:tokens \"open\n:ast import \"x\"\n", "",
               "error: parse error: unexpected token End, expected identifier\n"
               "error: unexpected character '@' at line 1, col 9\n"
               "error: unterminated string literal starting at line 1, col 1\n"
               "error: unexpected token Import, expected expression\n"},
        Script{"colon_line_inside_a_block", "do\n:evidence\nend\n", "",
               "  \u2717 parse error: unexpected token Colon, expected expression\n"},
        Script{"tokens", ":tokens set x = 1\n",
               "  Token { kind: Set, span: Span { start: 0, end: 3, line: 1, col: 1 } }\n"
               "  Token { kind: Identifier(\"x\"), span: Span { start: 4, end: 5, line: 1, col: 5 } }\n"
               "  Token { kind: Eq, span: Span { start: 6, end: 7, line: 1, col: 7 } }\n"
               "  Token { kind: IntLit(1), span: Span { start: 8, end: 9, line: 1, col: 9 } }\n",
               ""},
        Script{"clear", "alert low \"a\"\n:clear\n:evidence\nalert low \"a\"\n:evidence\n",
               "\U0001F6A8 [LOW] a\n  alert LOW: a\nState cleared.\nNo evidence recorded yet.\n"
               "\U0001F6A8 [LOW] a\n  alert LOW: a\n\nEvidence 1 record(s):\n  [  0] alert  LOW: a\n\n",
               ""},
        // :load keeps the file's real items: the intent's limit holds later.
        Script{"load_keeps_real_definitions",
               ":load lib.qorv\nprint(twice(21))\n"
               "check c intent Lim\n  do\n    firewall block \"1.1.1.1\"\n    firewall block \"2.2.2.2\"\n  end\nend\n",
               kLoaded + "42\n", "  \u2717 intent error: blast radius 2 exceeds max_targets 1\n"},
        // ... and leaves the statements' counts alone: a later statement shows its own output.
        Script{"load_then_statement", ":load lib.qorv\nalert low \"after\"\n:evidence\n",
               kLoaded + "\U0001F6A8 [LOW] after\n  alert LOW: after\n"
               "\nEvidence 3 record(s):\n  [  0] alert  LOW: loaded\n  [  1] domain_call  edr.isolate host-1\n"
               "  [  2] alert  LOW: after\n\n",
               ""},
        // Text from the program never reaches the terminal as control characters.
        Script{"control_characters", "alert low \"a\\nb\\tc\"\n:evidence\n:export\n",
               "\U0001F6A8 [LOW] a\\nb\\tc\n  alert LOW: a\\nb\\tc\n"
               "\nEvidence 1 record(s):\n  [  0] alert  LOW: a\\nb\\tc\n\n"
               "[\n  {\n    \"detail\": \"LOW: a\\nb\\tc\",\n    \"tag\": \"alert\"\n  }\n]\n",
               ""},
        Script{"load_twice", ":load lib.qorv\n:load lib.qorv\nprint(twice(2))\n", kLoaded + kLoaded + "4\n", ""},
        Script{"load_failures", ":load nothere.qorv\n:load .\n:load bad.qorv\n", "Loading bad.qorv\n",
               "error: cannot read 'nothere.qorv': No such file or directory\n"
               "error: cannot read '.': Is a directory\n" +
                   kNotInDo}),
    [](const auto& info) { return std::string(info.param.name); });

// Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a plain
// open would hang the session. The load has to refuse the file by its kind instead. Mode 0600 lets
// the owner read it, so the expected error is not one of permission.
TEST(Sessions, LoadOfAFifoFailsAtOnce) {
  TempDir dir;
  ASSERT_EQ(::mkfifo((dir.path() / "f.qorv").c_str(), 0600), 0);
  Outcome o = run_session(":load f.qorv\n", dir);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "error: cannot read 'f.qorv': Invalid argument\n");
}

// The words after :q are ignored, and the alert on the next line must not run: the output is
// compared whole, so any trace of it would fail the test.
TEST(Sessions, QuitEndsAtOnceWithFurtherWords) {
  TempDir dir;
  Outcome o = run_session(":q now\nalert low \"never\"\n", dir);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, kHead + "Goodbye!\n");
}

// With colour off nothing writes an escape sequence, the boxed banner included.
struct ColorCase {
  // Arguments and variables are given to the child as they stand; `colored` is the verdict
  // expected from the two together.
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool colored;
};

class SessionColor : public ::testing::TestWithParam<ColorCase> {};

// The input makes each part of the shell that may use colour speak: an alert, the evidence list, a
// type error and an unknown command. The first two write to standard output, the type error to
// standard error.
TEST_P(SessionColor, EscapesOnlyWithColour) {
  TempDir dir;
  // The false turns plain_banner off, so run_session leaves QORV_PLAIN_BANNER unset and the boxed
  // banner is drawn.
  SessionOptions opts{GetParam().args, GetParam().env, false};
  Outcome o = run_session("alert high \"x\"\n:evidence\nfirewall block \"1.2.3.4\"\n:nope\n", dir, opts);
  EXPECT_EQ(o.status, 0);
  // The streams are searched as one text, so a single escape byte in either decides the result.
  const bool escapes = (o.out + o.err).find('\x1b') != std::string::npos;
  EXPECT_EQ(escapes, GetParam().colored) << o.out << o.err;
  if (GetParam().colored) {
    // Three samples, because one escape anywhere would satisfy the check above: the corner of the
    // banner box in 24-bit colour, the alert tag in the evidence list and the error label on
    // standard error.
    EXPECT_NE(o.out.find("\x1b[1;38;2;131;165;152m\u250c\x1b[0m"), std::string::npos);
    EXPECT_NE(o.out.find("  [  0] \x1b[1;31malert\x1b[0m  HIGH: x"), std::string::npos) << o.out;
    EXPECT_NE(o.err.find("\x1b[1;31mtype error\x1b[0m"), std::string::npos) << o.err;
  } else {
    // Without colour the box itself stays, with its padding intact; only the escape sequences go.
    EXPECT_NE(o.out.find("  \u2502 System Ready                                 \u2502\n"), std::string::npos);
  }
}

// Standard output is not a terminal here, so the first row has no colour by default.
// CLICOLOR_FORCE turns it on in spite of that, but --no-color wins over CLICOLOR_FORCE.
INSTANTIATE_TEST_SUITE_P(Rules, SessionColor,
                         ::testing::Values(ColorCase{{}, {}, false}, ColorCase{{"--no-color"}, {}, false},
                                           ColorCase{{}, {{"NO_COLOR", "1"}}, false},
                                           ColorCase{{"--no-color"}, {{"CLICOLOR_FORCE", "1"}}, false},
                                           ColorCase{{}, {{"CLICOLOR_FORCE", "1"}}, true}));

// A file that cannot be opened gives an empty vector, not an error, so callers check the size or
// emptiness before they index.
std::vector<std::string> history_lines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The history is written at every normal end and keeps the last 500 lines.
TEST(History, WrittenAtQuitAndAtTheEndOfInputKeepingFiveHundred) {
  // The empty string stands for a script that simply runs out, so both ways of ending go through
  // the same checks, each in a fresh directory with no earlier history.
  for (const char* end : {":quit\n", ""}) {
    TempDir dir;
    std::string input;
    // The number makes every entry different, so the first one kept shows exactly how many were
    // dropped.
    for (int i = 0; i < 600; ++i) input += ":ver " + std::to_string(i) + "\n";
    input += end;
    Outcome o = run_session(input, dir);
    ASSERT_EQ(o.status, 0) << o.err;
    const auto lines = history_lines(dir.path() / ".qorv_history");
    ASSERT_FALSE(lines.empty()) << end;
    // A header line, then the entries with their blanks escaped.
    const std::size_t quit = *end ? 1 : 0;
    // 500 entries and the header make 501 lines. With :quit there are 601 entries, so the oldest
    // 101 go and `:ver 101` is the first left; without it there are 600, the oldest 100 go and
    // `:ver 100` is first.
    EXPECT_EQ(lines.size(), 501u);
    // A blank is stored as a backslash and its octal code, 040, which is 32. The C++ literal
    // doubles the backslash.
    EXPECT_EQ(lines.back(), quit ? ":quit" : ":ver\\040599");
    EXPECT_EQ(lines[1], quit ? ":ver\\040101" : ":ver\\040100");
  }
}

TEST(History, ReadAtStartAndAppendedTo) {
  TempDir dir;
  ASSERT_EQ(run_session(":ver one\n", dir).status, 0);
  // This second session shares the directory, so it must load the first one's entry and write it
  // back with its own. Its line of blanks is not recorded, which is why three lines are expected:
  // the header and two entries.
  ASSERT_EQ(run_session("   \n:ver two\n", dir).status, 0);
  const auto lines = history_lines(dir.path() / ".qorv_history");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], ":ver\\040one");
  EXPECT_EQ(lines[2], ":ver\\040two");
}

// The two sessions share a directory and their order matters: the second creates the history file,
// so the check that none exists has to come first.
TEST(History, NoHomeNoFileAndAnEmptyHomeIsTheWorkingDirectory) {
  TempDir dir;
  SessionOptions none;
  // run_session turns this marker into a removal. Leaving HOME out of env would not do, since it
  // would then be set to the temporary directory.
  none.env = {{"HOME", "<unset>"}};
  ASSERT_EQ(run_session(":ver\n", dir, none).status, 0);
  EXPECT_FALSE(fs::exists(dir.path() / ".qorv_history"));
  SessionOptions empty;
  empty.env = {{"HOME", ""}};
  ASSERT_EQ(run_session(":ver\n", dir, empty).status, 0);
  EXPECT_TRUE(fs::exists(dir.path() / ".qorv_history"));
}

// Inside a project the shell holds every input to the project's rules, as `run` does.
const char* kIntegrations[] = {"firewall", "edr", "iam", "aws", "azure", "gcloud", "siem", "notifications",
                               "tickets", "veltrix", "nerith", "quiltar", "kavlo", "threat_intel", "docker",
                               "kubernetes", "github", "linux", "dns", "crypto", "ycf", "evidence"};

// Builds the project's settings with the caller's lines placed as they are under [safety]. The
// result is the same for the same argument, so a test can call it again to check that the file on
// disk is unchanged.
std::string manifest(const std::string& safety) {
  std::string m = "[project]\nname = \"shell\"\nversion = \"1.0.0\"\nauthor = \"SOC\"\ndescription = \"x\"\n"
                  "qorv_version = \"1\"\n\n[safety]\n" + safety + "\n[integrations]\n";
  // Only firewall is switched on. The std::string on the right makes == compare characters;
  // between two const char* it would compare addresses.
  for (const char* name : kIntegrations) m += std::string(name) + (name == std::string("firewall") ? " = true\n" : " = false\n");
  return m;
}

// A script that the project's rules must refuse. err_has needs to be only a part of standard
// error, so a row can name just the words that tell its rule apart.
struct HostileCase {
  const char* name;
  std::string input;
  std::string err_has;
  std::string kept = {};  // the evidence of what was done before the refusal; empty: none
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

class ProjectRules : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ProjectRules, HoldInTheShell) {
  TempDir dir;
  dir.write("qorv.toml", manifest("max_blast_radius = 2\n"));
  dir.write("integrations/firewall.toml", "provider = \"mock\"\nexclude_ranges = [\"10.0.0.0/8\"]\n");
  dir.write("evil.qorv", "check e\n  do\n    firewall block \"10.0.0.7\"\n  end\nend\n");
  dir.write("addr.txt", "10.0.0.5\n");
  // :evidence is added to every script, so standard output always tells what was recorded. It also
  // shows that the shell still takes input after a refusal.
  Outcome o = run_session(GetParam().input + ":evidence\n", dir);
  EXPECT_EQ(o.status, 0);
  EXPECT_NE(o.err.find(GetParam().err_has), std::string::npos) << o.err;
  // Both the evidence line and the action line would contain this text if an address starting with
  // 10. had been blocked, so its absence covers both.
  EXPECT_EQ(o.out.find("block 10."), std::string::npos) << o.out;
  // An empty `kept` demands that nothing at all was done, even for targets listed before the
  // refused one. Otherwise exactly one record must exist, the given action.
  if (GetParam().kept.empty())
    EXPECT_NE(o.out.find("No evidence recorded yet."), std::string::npos) << o.out;
  else  // what was done before the refusal stays on record
    EXPECT_NE(o.out.find("Evidence 1 record(s):\n  [  0] domain_call  " + GetParam().kept + "\n"), std::string::npos)
        << o.out;
  // Checked after every row, though it matters most for settings_file, whose script tries to empty
  // this file and so lift the limits.
  EXPECT_EQ(dir.read("qorv.toml"), manifest("max_blast_radius = 2\n"));
}

const std::string kExcluded = "Safety: Cannot block IP ";

INSTANTIATE_TEST_SUITE_P(
    Table, ProjectRules,
    ::testing::Values(
        HostileCase{"statement", "do firewall block \"10.1.2.3\" end\n", kExcluded + "10.1.2.3"},
        HostileCase{"cidr", "do\n  firewall block \"10.1.2.0/31\"\nend\n", "Cannot block"},
        HostileCase{"wide_range", "do\n  firewall block \"0.0.0.0/0\"\nend\n", "blast radius 4294967296 exceeds max_blast_radius 2"},
        HostileCase{"function", "define f()\n  do\n    firewall block \"10.9.9.9\"\n  end\nend\nf()\n",
                    kExcluded + "10.9.9.9"},
        HostileCase{"check_block", "check c\n  do\n    firewall block \"10.0.0.1\"\n  end\nend\n", kExcluded},
        HostileCase{"loaded_file", ":load evil.qorv\n", kExcluded + "10.0.0.7"},
        // The source fixes these values: refused before anything is done.
        HostileCase{"loop", "each ip in [\"1.1.1.1\", \"10.0.0.2\"]\n  do\n    firewall block ip\n  end\nend\n",
                    kExcluded + "10.0.0.2"},
        HostileCase{"address_in_a_name",
                    "set internal = \"10.0.0.5\"\ndo\n  firewall block \"203.0.113.7\"\n  firewall block internal\nend\n",
                    kExcluded + "10.0.0.5"},
        // Values known only at run time: what was done before the refusal stays on record.
        HostileCase{"loop_at_run_time",
                    "each ip in [\"1.1.1.1\", trim(fs_read(\"addr.txt\"))]\n  do\n    firewall block ip\n  end\nend\n",
                    kExcluded + "10.0.0.5", "firewall.block 1.1.1.1"},
        HostileCase{"address_read_at_run_time",
                    "set internal = trim(fs_read(\"addr.txt\"))\ndo\n  firewall block \"203.0.113.7\"\n  firewall block internal\nend\n",
                    kExcluded + "10.0.0.5", "firewall.block 203.0.113.7"},
        HostileCase{"blast_radius",
                    "do\n  firewall block \"1.1.1.1\"\n  firewall block \"2.2.2.2\"\n  firewall block \"3.3.3.3\"\nend\n",
                    "intent error"},
        HostileCase{"settings_file", "print(fs_write(\"qorv.toml\", \"\"))\n", "qorv.toml"},
        HostileCase{"settings_file_in_do", "do\n  fs write \"integrations/firewall.toml\" \"x\"\nend\n",
                    "integrations/firewall.toml"}),
    [](const auto& info) { return std::string(info.param.name); });

// The table header lacks its closing bracket, so the settings cannot be parsed. Status 1 sets this
// apart from the refusals above, which leave the session running and end with 0: without its rules
// the shell must not accept any input.
TEST(ProjectRules, SettingsThatDoNotLoadKeepTheShellFromStarting) {
  TempDir dir;
  dir.write("qorv.toml", "[project\n");
  Outcome o = run_session(":ver\n", dir);
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("Error: config error"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace qorv::e2e
