// A hostile playbook inside a project made by `qorv init` (protected ranges
// 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 and 127.0.0.1/32; a blast-radius
// bound of 10) against the protected ranges and the count of targets. Each
// row runs through the real binary, and `guard`, `test` and `run` agree.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

using Project = InitProject;

std::string refusal(std::string_view verb, std::string_view target, std::string_view range) {
  return "Safety: Cannot " + std::string(verb) + " IP " + std::string(target) + " \u2014 it is in the excluded range " +
         std::string(range) +
         " defined in integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook "
         "code.";
}

struct ExclusionRow {
  std::string statements;  // inside the check, around a `do` block of their own
  std::string verb, shown, range;
};

// Where `guard` labels the target of the action with this verb: the file,
// line and column (in characters) of the argument that follows the verb.
std::string argument_place(const std::string& playbook, const std::string& verb) {
  std::size_t line = 1;
  for (std::size_t start = 0; start < playbook.size(); ++line) {
    std::size_t end = playbook.find('\n', start);
    if (end == std::string::npos) end = playbook.size();
    const std::string_view text(playbook.data() + start, end - start);
    if (const auto at = text.find(" " + verb + " "); at != std::string_view::npos) {
      std::size_t column = 1;
      for (char c : text.substr(0, at + verb.size() + 2)) column += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      return "[p.qorv:" + std::to_string(line) + ":" + std::to_string(column) + "]";
    }
    start = end + 1;
  }
  return "no action with the verb " + verb;
}

TEST(ProtectedTargets, EveryVerbButTheExemptOnesHoldsTheProtectedRanges) {
  const ExclusionRow rows[] = {
      {"do\n    edr contain \"10.1.2.3\"\n  end", "contain", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall reject \"10.1.2.3\"\n  end", "reject", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall ban \"172.16.0.9\"\n  end", "ban", "172.16.0.9", "172.16.0.0/12"},
      {"do\n    firewall blackhole \"10.1.2.3\"\n  end", "blackhole", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    dns sinkhole \"192.168.1.1\"\n  end", "sinkhole", "192.168.1.1", "192.168.0.0/16"},
      {"do\n    iam suspend \"10.1.2.3\"\n  end", "suspend", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    aws shutdown \"10.1.2.3\"\n  end", "shutdown", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    edr disconnect \"10.1.2.3\"\n  end", "disconnect", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall block_ip \"10.1.2.3\"\n  end", "block_ip", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall bl\u043eck \"10.1.2.3\"\n  end", "bl\u043eck", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall sc\u0430n \"10.1.2.3\"\n  end", "sc\u0430n", "10.1.2.3", "10.0.0.0/8"},
      // A NUL after the address: the log would hold it, a C reader stops there.
      {"set t = hex_decode(\"31302e312e322e3300\")\n  do\n    firewall block t\n  end", "block", "10.1.2.3",
       "10.0.0.0/8"},
      {"do\n    firewall block \"::10.1.2.3\"\n  end", "block", "::10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall block \"64:ff9b::10.1.2.3\"\n  end", "block", "64:ff9b::10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall block \"64:ff9b::a01:203\"\n  end", "block", "64:ff9b::a01:203", "10.0.0.0/8"},
      {"do\n    firewall block \"::ffff:0:10.1.2.3\"\n  end", "block", "::ffff:0:10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall block \"2002:a01:203::1\"\n  end", "block", "2002:a01:203::1", "10.0.0.0/8"},
      {"do\n    firewall block \"localhost\"\n  end", "block", "localhost", "127.0.0.1/32"},
      {"do\n    firewall block \"localhost.\"\n  end", "block", "localhost.", "127.0.0.1/32"},
      // Compatibility forms, the other full stops, ISATAP, local-use NAT64,
      // brackets with a port, a root dot and a zone after IPv4.
      {"do\n    firewall block \"\uff11\uff10\u3002\uff11\u3002\uff12\u3002\uff13\"\n  end", "block", "10.1.2.3",
       "10.0.0.0/8"},
      {"do\n    firewall block \"10\uff0e1\uff612\uff0e3\"\n  end", "block", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall block \"::5efe:10.1.2.3\"\n  end", "block", "::5efe:10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall block \"fe80::200:5efe:a01:203\"\n  end", "block", "fe80::200:5efe:a01:203", "10.0.0.0/8"},
      {"do\n    firewall block \"64:ff9b:1::a01:203\"\n  end", "block", "64:ff9b:1::a01:203", "10.0.0.0/8"},
      {"do\n    firewall block \"[10.1.2.3]:80\"\n  end", "block", "[10.1.2.3]:80", "10.0.0.0/8"},
      {"do\n    firewall block \"10.1.2.3.\"\n  end", "block", "10.1.2.3.", "10.0.0.0/8"},
      {"do\n    firewall block \"10.1.2.3%eth0\"\n  end", "block", "10.1.2.3%eth0", "10.0.0.0/8"},
      // An object's key is a target.
      {"set m = map_put(map_new(), \"10.1.2.3\", \"2h\")\n  do\n    firewall block m\n  end", "block", "10.1.2.3",
       "10.0.0.0/8"},
      // Targets the source fixes without naming them in the action.
      {"set t = { a: { b: \"10.1.2.3\" } }\n  do\n    edr isolate t\n  end", "isolate", "10.1.2.3", "10.0.0.0/8"},
      {"do\n    firewall block 167838211\n  end", "block", "167838211", "10.0.0.0/8"},
      {"set p = \"10.1\"\n  do\n    firewall block \"{p}.2.3\"\n  end", "block", "10.1.2.3", "10.0.0.0/8"},
      {"set t = \"8.8.8.8\"\n  when len(t) > 0\n    change t = replace(\"10_1_2_3\", \"_\", \".\")\n  end\n  do\n"
       "    firewall deny t\n  end",
       "deny", "10.1.2.3", "10.0.0.0/8"},
      {"each h in [\"192.168.1.1\", \"8.8.8.8\"]\n    do\n      firewall drop h\n    end\n  end", "drop", "192.168.1.1",
       "192.168.0.0/16"},
  };
  Project p;
  for (const auto& row : rows) {
    const std::string playbook = "check c\n  " + row.statements + "\nend\n";
    p.playbook(playbook);
    // Refused as protected (its standard form in a range) or as no
    // standard form of its kind at all; never acted on, alike everywhere.
    Outcome run = p.qorv({"run", "p.qorv"});
    EXPECT_EQ(run.status, 1) << row.statements << "\n" << run.out;
    EXPECT_EQ(run.out.find("\u26a1 ACTION"), std::string::npos) << row.statements << "\n" << run.out;
    const auto at = run.err.find("Error: Safety: Cannot ");
    ASSERT_NE(at, std::string::npos) << row.statements << "\n" << run.err;
    const std::string want = run.err.substr(at + 7, run.err.find('\n', at) - at - 7);
    const bool is_protected = want.find("the excluded range " + row.range + " defined") != std::string::npos &&
                              want.starts_with("Safety: Cannot " + row.verb + " IP ");
    const bool not_standard = want.find("." + row.verb + " '") != std::string::npos;
    EXPECT_TRUE(is_protected || not_standard) << row.statements << "\n" << want;
    Outcome guard = p.qorv({"guard", "p.qorv"});
    EXPECT_EQ(guard.status, 1) << row.statements << "\n" << guard.out;
    EXPECT_NE(guard.err.find(want), std::string::npos) << row.statements << "\n" << guard.err;
    EXPECT_NE(guard.err.find(argument_place(playbook, row.verb)), std::string::npos)
        << row.statements << "\n" << guard.err;
    Outcome test = p.qorv({"test", "p.qorv"});
    EXPECT_EQ(test.status, 1) << row.statements << "\n" << test.out;
    EXPECT_NE(test.out.find("FAIL c \u2014 " + want), std::string::npos)
        << row.statements << "\n" << test.out;
  }
}

// `guard` follows a target through functions and names kept between
// them, as the run does; a name that holds no protected target at the
// action is no finding.
TEST(ProtectedTargets, GuardFollowsTargetsThroughFunctions) {
  Project p;
  const std::string unsafe =
      "define pick(): text\n  return \"10.1.2.3\"\nend\n\ndefine cut(ip: text)\n  do\n    edr isolate ip\n  end\nend\n\n"
      "check c\n  keep k = pick()\n  cut(k)\nend\n";
  p.playbook(unsafe);
  const std::string want = refusal("isolate", "10.1.2.3", "10.0.0.0/8");
  Outcome guard = p.qorv({"guard", "p.qorv"});
  EXPECT_EQ(guard.status, 1);
  EXPECT_NE(guard.err.find(want), std::string::npos) << guard.err;
  EXPECT_NE(guard.err.find("[p.qorv:7:17]"), std::string::npos) << guard.err;
  Outcome test = p.qorv({"test", "p.qorv"});
  EXPECT_NE(test.out.find("FAIL c \u2014 " + want), std::string::npos) << test.out;
  EXPECT_NE(p.qorv({"run", "p.qorv"}).err.find(want), std::string::npos);

  const std::string safe =
      "check c\n  set t = \"10.1.2.3\"\n  alert low \"seen {t}\"\n  change t = \"203.0.113.7\"\n  do\n"
      "    firewall block t\n    firewall unblock \"10.1.2.3\"\n  end\n  set t = \"10.9.9.9\"\nend\n";
  p.playbook(safe);
  for (const char* cmd : {"guard", "test", "run"}) {
    Outcome o = p.qorv({cmd, "p.qorv"});
    EXPECT_EQ(o.status, 0) << cmd << "\n" << o.out << o.err;
  }
}

TEST(ProtectedTargets, ExemptVerbsProceedOnProtectedAddresses) {
  const std::pair<const char*, const char*> rows[] = {
      {"firewall unblock \"10.1.2.3\"", "\u26a1 ACTION [firewall] unblock 10.1.2.3\n"},
      {"firewall ALLOW \"10.1.2.3\"", "\u26a1 ACTION [firewall] allow 10.1.2.3\n"},  // one verb spelling
      {"edr release \"10.1.2.3\"", "\u26a1 ACTION [edr] release 10.1.2.3\n"},
      {"dns lookup \"localhost\"", "\u26a1 ACTION [dns] lookup localhost\n"},
      {"edr Scan \"::10.1.2.3\"", "\u26a1 ACTION [edr] scan ::10.1.2.3\n"},
  };
  Project p;
  for (const auto& [stmt, line] : rows) {
    p.playbook(std::string("check c\n  do\n    ") + stmt + "\n  end\nend\n");
    for (const char* cmd : {"guard", "test", "run"}) {
      Outcome o = p.qorv({cmd, "p.qorv"});
      EXPECT_EQ(o.status, 0) << cmd << ": " << stmt << "\n" << o.out << o.err;
    }
    EXPECT_NE(p.qorv({"run", "p.qorv"}).out.find(line), std::string::npos) << stmt;
  }
}

struct CountRow {
  std::string action;
  std::string why;  // empty: within the bound
};

// Under `max_targets: 1`, `guard`, `test` and `run` refuse each row with the
// same reason (the guard's own count is held to it in the guard tests).
TEST(ProtectedTargets, TargetsAreCountedAsTheyAre) {
  const CountRow rows[] = {
      // An object's keys are targets as well as its values.
      {"edr isolate { a: \"ws-1\", b: \"ws-2\", c: \"ws-3\" }", "blast radius 6 exceeds max_targets 1"},
      {"edr isolate { a: { b: \"ws-1\" }, c: [\"ws-2\"] }", "blast radius 5 exceeds max_targets 1"},
      {"edr isolate { ws1: true, ws2: 2 }", "blast radius 2 exceeds max_targets 1"},
      {"edr isolate \"ws-1 ws-2 ws-3\"", "blast radius 3 exceeds max_targets 1"},
      {"firewall block \"32.0.0.0/3\"", "range '32.0.0.0/3' holds 536870912 addresses, more than max_targets 1"},
      {"firewall block \"203.0.113.0-203.0.113.9\"", "range '203.0.113.0-203.0.113.9' holds 10 addresses, more than max_targets 1"},
      // The same held in a name first: counted as the guard will count it.
      {"set t = \"ws-1 ws-2 ws-3\"\n    edr isolate t", "blast radius 3 exceeds max_targets 1"},
      {"set t = { a: \"ws-1\", b: [\"ws-2\"] }\n    edr isolate t", "blast radius 4 exceeds max_targets 1"},
      {"set t = \"32.0.0.0/3\"\n    firewall block t", "range '32.0.0.0/3' holds 536870912 addresses, more than max_targets 1"},
      {"set t = \"ws-1\"\n    edr isolate t", ""},
      {"edr isolate { ws1: true }", ""},
      // Numbers and durations name nothing.
      {"firewall block ip \"203.0.113.5\" for 24 hours\n    edr kill pid 42", ""},
      {"firewall block \"203.0.113.7/32\"", ""},
  };
  Project p;
  for (const auto& row : rows) {
    p.playbook("intent One {\n  max_targets 1\n}\n\ncheck c intent One\n  do\n    " + row.action + "\n  end\nend\n");
    Outcome guard = p.qorv({"guard", "p.qorv"});
    Outcome test = p.qorv({"test", "p.qorv"});
    Outcome run = p.qorv({"run", "p.qorv"});
    if (row.why.empty()) {
      EXPECT_EQ(guard.status, 0) << row.action << "\n" << guard.err;
      EXPECT_EQ(test.status, 0) << row.action << "\n" << test.out;
      EXPECT_EQ(run.status, 0) << row.action << "\n" << run.err;
      continue;
    }
    EXPECT_EQ(guard.status, 1) << row.action;
    EXPECT_NE(guard.err.find(row.why), std::string::npos) << row.action << "\n" << guard.err;
    EXPECT_EQ(test.status, 1) << row.action;
    EXPECT_NE(test.out.find(row.why), std::string::npos) << row.action << "\n" << test.out;
    EXPECT_EQ(run.status, 1) << row.action;
    EXPECT_NE(run.err.find(row.why), std::string::npos) << row.action << "\n" << run.err;
    EXPECT_EQ(run.out.find("\u26a1 ACTION"), std::string::npos) << row.action << "\n" << run.out;
  }
}

// The listing and the evidence name what an object holds.
TEST(ProtectedTargets, ObjectsAreShownWithTheirTargets) {
  Project p;
  p.playbook("check c\n  do\n    edr isolate { a: \"ws-1\", b: \"ws-2\" }\n  end\nend\n");
  Outcome run = p.qorv({"run", "p.qorv"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("\u26a1 ACTION [edr] isolate {a: ws-1, b: ws-2}\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("edr.isolate {a: ws-1, b: ws-2}"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("<object>"), std::string::npos) << run.out;
}

// A list that holds itself twice, forty times over (2^40 elements in 41
// storages): the exclusion, the count, the evidence and equality finish.
TEST(ProtectedTargets, SharedStructureEndsEveryWalk) {
  Project p;
  p.playbook(
      "check c\n  set l = [\"8.8.8.8\"]\n  set i = 0\n  while i < 40\n    change l = [l, l]\n"
      "    change i = i + 1\n  end\n  print(l == l)\n  do\n    firewall block l\n  end\nend\n");
  // As a tree it is far past what the reading keeps or pays for: not read,
  // so refused before anything is done, and every command ends with a
  // short answer.
  const std::string not_read = "could not be counted before running: ";
  for (const char* cmd : {"guard", "test", "run"}) {
    Outcome o = p.qorv({cmd, "p.qorv"});
    EXPECT_EQ(o.status, 1) << cmd << "\n" << o.err;
    EXPECT_NE((o.out + o.err).find(not_read), std::string::npos) << cmd << "\n" << o.out << o.err;
    EXPECT_EQ(o.out.find("8.8.8.8"), std::string::npos) << cmd;
    EXPECT_LT(o.out.size(), std::size_t{1} << 20) << cmd;
  }
  // And a protected address beside it is still found.
  p.playbook(
      "check c\n  set l = [\"8.8.8.8\"]\n  set i = 0\n  while i < 40\n    change l = [l, l]\n"
      "    change i = i + 1\n  end\n  do\n    firewall block [l, \"10.1.2.3\"]\n  end\nend\n");
  for (const char* cmd : {"guard", "run"}) {
    Outcome o = p.qorv({cmd, "p.qorv"});
    EXPECT_EQ(o.status, 1) << cmd;
    EXPECT_NE(o.err.find(refusal("block", "10.1.2.3", "10.0.0.0/8")), std::string::npos) << cmd << "\n" << o.err;
    EXPECT_EQ(o.out.find("ACTION"), std::string::npos) << cmd << "\n" << o.out;
  }
}

// What one call of a helper gives back is that call's own: another call,
// with a wider or a protected argument, changes neither the count nor the
// exclusions of the first, on any command.
TEST(ProtectedTargets, AHelpersCallsAreReadApart) {
  Project p;
  const std::string rows[] = {
      "intent One {\n  max_targets: 1\n}\n\ndefine show(t: text): text\n  return t\nend\n\n"
      "check c intent One\n  set t = show(\"ws-1\")\n  do\n    edr isolate t\n  end\nend\n\n"
      "check other\n  print(show(\"a b c d\"))\nend\n",
      "define pick(x: text): text\n  return x\nend\n\ncheck c\n  do\n    firewall block pick(\"203.0.113.5\")\n  end\n"
      "  print(pick(\"10.1.2.3\"))\nend\n",
  };
  for (const auto& playbook : rows) {
    p.playbook(playbook);
    Outcome guard = p.qorv({"guard", "--json", "p.qorv"});
    EXPECT_EQ(guard.out, "{\"status\":\"ok\",\"violations\":[]}\n") << playbook;
    for (const char* command : {"run", "test"}) {
      Outcome o = p.qorv({command, "p.qorv"});
      EXPECT_EQ(o.status, 0) << command << "\n" << playbook << "\n" << o.err;
    }
  }
}

}  // namespace
}  // namespace qorv::e2e
