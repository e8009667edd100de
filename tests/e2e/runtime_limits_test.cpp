// Hostile playbooks against the run-time guard and the compiler's limits:
// each row runs through `guard --json`, `test` and `run` of the real binary,
// with what each must answer. A row is one hole a hostile user found; add a
// row for the next one.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "harness.h"

namespace qorv::e2e {
namespace {

const std::string kRuntimeNotice = "\u2139 No qorv.toml found. Using mock adapters. Run 'qorv init' to create a project.\n";
const std::string kSafeJson = "{\"status\":\"ok\",\"violations\":[]}\n";
const std::string kExcluded =
    "runtime panic: Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
    "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.";
std::string no_target(const std::string& action) {
  return "runtime panic: Safety: Cannot run " + action +
         " without a target \u2014 every argument is null (a misspelt or undefined name?). Nothing was done.";
}

struct Expect {
  int status = 0;
  std::string out;
  std::string err;
};

struct RuntimeRow {
  std::string name;
  std::string playbook;  // written as p.qorv
  bool project = false;  // a project whose firewall protects 10.0.0.0/8
  Expect guard, test, run;
  std::string cache;     // a text the evidence cache holds after `run`, if any
};

// A failing row is named, not dumped byte by byte.
void PrintTo(const RuntimeRow& row, std::ostream* os) { *os << row.name; }

std::string lines(const std::string& prefix, int from, int to, const std::string& suffix) {
  std::string s;
  for (int i = from; i < to; ++i) s += prefix + std::to_string(i) + suffix;
  return s;
}

std::string testing_failed(const std::string& body, const std::string& check, const std::string& error) {
  return "Testing p.qorv\n" + body + "  FAIL " + check + " \u2014 " + error + "\n\n\u274c 1/1 checks failed\n";
}
std::string testing_passed(const std::string& body, const std::string& check) {
  return "Testing p.qorv\n" + body + "  PASS " + check + "\n\n\u2705 1/1 checks passed\n";
}

// `guard --json` of a program past a limit of the compiler: the one
// violation, in the compiler's words.
Expect limit_found(const std::string& text) {
  return {1, "{\"status\":\"fail\",\"violations\":[" + nlohmann::json(text).dump() + "]}\n",
          "Error: 1 guard violation(s) found\n"};
}

// The compiler's limits: `guard`, `test` and `run` refuse past each in
// the compiler's words, and nothing wraps.
void limit_rows(std::vector<RuntimeRow>& r) {
  {
    const std::string error = "Error: codegen error: line 65538: more than 65536 locals in 'big'\n";
    r.push_back({"LocalsDoNotWrap", "check big\n" + lines("  set v", 0, 65537, " = 1\n") + "  print(v0)\nend\n",
                 false, limit_found("line 65538: more than 65536 locals in 'big'"), {1, "Testing p.qorv\n", error},
                 {1, "", kRuntimeNotice + error}, ""});
  }
  {
    const std::string error = "Error: codegen error: line 65538: more than 65536 globals in one module\n";
    r.push_back({"GlobalsDoNotWrap", "check big\n" + lines("  keep g", 0, 65537, " = 1\n") + "  print(g0)\nend\n",
                 false, limit_found("line 65538: more than 65536 globals in one module"), {1, "Testing p.qorv\n", error},
                 {1, "", kRuntimeNotice + error}, ""});
  }
  {
    // A thousand addresses in one action: refused whole, never cut to 255.
    std::string addresses;
    for (int i = 0; i < 1000; ++i) addresses += " \"10.0." + std::to_string(i / 250) + "." + std::to_string(i % 250) + "\"";
    const std::string error = "Error: codegen error: line 3: firewall block has 1000 arguments; at most 255 are allowed\n";
    r.push_back({"ThousandAddressesAreRefused", "check wide\n  do\n    firewall block" + addresses + "\n  end\nend\n",
                 false, limit_found("line 3: firewall block has 1000 arguments; at most 255 are allowed"),
                 {1, "Testing p.qorv\n", error}, {1, "", kRuntimeNotice + error}, ""});
  }
  // One argument past the 8-bit count, on an action and on a call: `guard`
  // finds what the compiler refuses, in its words; 255 pass everywhere.
  for (int n : {255, 256, 257}) {
    std::string addresses, shown, params, values;
    for (int i = 0; i < n; ++i) {
      addresses += " \"203.0.113." + std::to_string(i % 250 + 1) + "\"";
      shown += " 203.0.113." + std::to_string(i % 250 + 1);
      params += (i ? ", a" : "a") + std::to_string(i) + ": number";
      values += (i ? ", " : "") + std::to_string(i);
    }
    const std::string count = std::to_string(n);
    const std::string action = "check wide\n  do\n    firewall block" + addresses + "\n  end\nend\n";
    const std::string call = "define f(" + params + ")\n  return a0\nend\n\ncheck wide\n  print(f(" + values + "))\nend\n";
    if (n == 255) {
      r.push_back({"ActionOf255Arguments", action, false, {0, kSafeJson, ""},
                   {0, testing_passed("", "wide"), ""},
                   {0,
                    "\u26a1 ACTION [firewall] block" + shown +
                        "\n\nEvidence 1 evidence record(s) (chain length: 1):\n  [0] domain_call: firewall.block" + shown +
                        "\n",
                    kRuntimeNotice},
                   ""});
      r.push_back({"CallOf255Arguments", call, false, {0, kSafeJson, ""}, {0, testing_passed("0\n", "wide"), ""},
                   {0, "0\n", kRuntimeNotice}, ""});
      continue;
    }
    const std::string on_action = "line 3: firewall block has " + count + " arguments; at most 255 are allowed";
    const std::string on_call = "line 6: call of 'f' has " + count + " arguments; at most 255 are allowed";
    r.push_back({"ActionOf" + count + "Arguments", action, false, limit_found(on_action),
                 {1, "Testing p.qorv\n", "Error: codegen error: " + on_action + "\n"},
                 {1, "", kRuntimeNotice + "Error: codegen error: " + on_action + "\n"}, ""});
    r.push_back({"CallOf" + count + "Arguments", call, false, limit_found(on_call),
                 {1, "Testing p.qorv\n", "Error: codegen error: " + on_call + "\n"},
                 {1, "", kRuntimeNotice + "Error: codegen error: " + on_call + "\n"}, ""});
  }
}

std::vector<RuntimeRow> runtime_rows() {
  std::vector<RuntimeRow> r;

  // try/catch cannot swallow a refusal: not outside `do` ...
  r.push_back({"TryDoesNotCatchAnActionOutsideDo",
               "check hasty\n  alert low \"starting\"\n  try\n    edr isolate \"ws-7\"\n  catch e\n"
               "    print(\"swallowed: {e}\")\n  end\n  print(\"after\")\nend\n",
               false,
               {1, "{\"status\":\"fail\",\"violations\":[\"kinetic action 'edr isolate' must be inside a `do` block\"]}\n",
                "Error: 1 guard violation(s) found\n"},
               {1,
                testing_failed("", "hasty", "kinetic action 'edr isolate' must be inside a `do` block"),
                "Error: 1 check(s) failed\n"},
               {1, "", kRuntimeNotice + "Error: semantic errors:\nkinetic action 'edr isolate' must be inside a `do` block\n"},
               ""});

  // ... nor a protected address, which the source fixes: refused before
  // the alert runs, on every road.
  r.push_back({"TryDoesNotCatchAProtectedAddress",
               "check contain\n  alert high \"containing\"\n  do\n    try\n      firewall block ip \"10.1.2.3\"\n"
               "    catch e\n      print(\"swallowed: {e}\")\n    end\n  end\n  print(\"after\")\nend\n",
               true,
               // `guard` reports the protected literal target as `run` refuses it.
               {1, "{\"status\":\"fail\",\"violations\":[" + nlohmann::json(kExcluded.substr(kExcluded.find("Safety"))).dump() + "]}\n",
                "Error: 1 guard violation(s) found\n"},
               // `test` runs under the project's settings: the range holds there too.
               {1, testing_failed("", "contain", kExcluded.substr(kExcluded.find("Safety"))),
                "Error: 1 check(s) failed\n"},
               {1, "", "Error: " + kExcluded.substr(kExcluded.find("Safety")) + "\n"},
               ""});

  // ... nor one raised inside a defined function called from the try body
  // (event data: null without an event, judged only at run time).
  r.push_back({"TryDoesNotCatchARefusalInADefinedFunction",
               "define contain(host: text)\n  do\n    edr isolate host\n  end\nend\n\n"
               "check c\n  alert high \"start\"\n  try\n    contain(event_hostname)\n  catch e\n"
               "    print(\"swallowed: {e}\")\n  end\n  print(\"after\")\nend\n",
               false,
               {0, kSafeJson, ""},
               {1, testing_failed("\U0001F6A8 [HIGH] start\n", "c", no_target("edr.isolate")),
                "Error: 1 check(s) failed\n"},
               {1,
                "\U0001F6A8 [HIGH] start\n\nEvidence 1 evidence record(s) (chain length: 1):\n"
                "  [0] alert: HIGH: start\n",
                kRuntimeNotice + "Error: runtime error: " + no_target("edr.isolate") + "\n"},
               "\"detail\": \"HIGH: start\""});

  // A misspelt variable is null: blocking "nothing" is refused, before
  // running, as the source fixes it ...
  const std::string nothing = no_target("firewall.block").substr(no_target("firewall.block").find("Safety"));
  r.push_back({"MisspeltTargetIsRefused",
               "check respond\n  set attacker = \"203.0.113.9\"\n  do\n    firewall block attackr\n  end\nend\n",
               false,
               {1, "{\"status\":\"fail\",\"violations\":[" + nlohmann::json(nothing).dump() + "]}\n",
                "Error: 1 guard violation(s) found\n"},
               {1, testing_failed("", "respond", nothing), "Error: 1 check(s) failed\n"},
               {1, "", kRuntimeNotice + "Error: " + nothing + "\n"},
               ""});

  // ... while one real argument beside a null keeps the action as it was.
  r.push_back({"OneRealArgumentKeepsItsOutput",
               "check respond\n  do\n    firewall block ip \"10.0.0.5\"\n  end\nend\n",
               false,
               {0, kSafeJson, ""},
               {0, testing_passed("", "respond"), ""},
               {0,
                "\u26a1 ACTION [firewall] block null 10.0.0.5\n\nEvidence 1 evidence record(s) (chain length: 1):\n"
                "  [0] domain_call: firewall.block null 10.0.0.5\n",
                kRuntimeNotice},
               "\"detail\": \"firewall.block null 10.0.0.5\""});

  // A run that fails after acting shows what it did, then the error.
  r.push_back({"ErrorAfterActionsListsThem",
               "check contain\n  do\n    firewall block \"203.0.113.9\"\n  end\n"
               "  notify slack channel \"#soc\" message \"blocked\"\n  print(1 / 0)\n  print(\"never\")\nend\n",
               false,
               {0, kSafeJson, ""},
               {1, testing_failed("\U0001F4E3 [slack] blocked\n", "contain", "division by zero"),
                "Error: 1 check(s) failed\n"},
               {1,
                "\U0001F4E3 [slack] blocked\n\u26a1 ACTION [firewall] block 203.0.113.9\n"
                "\u26a1 ACTION [unknown] notify:slack blocked\n\nEvidence 2 evidence record(s) (chain length: 2):\n"
                "  [0] domain_call: firewall.block 203.0.113.9\n  [1] notify: slack: blocked\n",
                kRuntimeNotice + "Error: runtime error: division by zero\n"},
               "\"detail\": \"firewall.block 203.0.113.9\""});

  // 65,536 calls of names nothing defines between `block` and `allow`: each
  // is a finding, and none of the run happens (they once filled the verb
  // table and wrapped `allow` onto `block`).
  {
    std::string json = "{\"status\":\"fail\",\"violations\":[";
    for (int i = 0; i < 65536; ++i) json += (i ? ",\"undefined name 'u" : "\"undefined name 'u") + std::to_string(i) + "'\"";
    json += "]}\n";
    r.push_back({"ManyUndefinedCallsRunNothing",
                 "check big\n  do\n    firewall block \"198.51.100.1\"\n  end\n" + lines("  u", 0, 65536, "()\n") +
                     "  do\n    firewall allow \"198.51.100.2\"\n  end\nend\n",
                 false,
                 {1, json, "Error: 65536 guard violation(s) found\n"},
                 {1, "Testing p.qorv\n", "Error: semantic errors:\n" + lines("undefined name 'u", 0, 65536, "'\n")},
                 {1, "", kRuntimeNotice + "Error: semantic errors:\n" + lines("undefined name 'u", 0, 65536, "'\n")},
                 ""});
  }
  limit_rows(r);
  {
    // Each check leaves two `each` loops by `return`: nothing of them may
    // stay on the operand stack for the checks after it.
    const std::string check = " in [1, 2]\n    each b in [3, 4]\n      return\n    end\n  end\nend\n\n";
    std::string playbook;
    std::string passes;
    for (int i = 0; i < 1400; ++i) {
      playbook += "check c" + std::to_string(i) + "\n  each a" + check;
      passes += "  PASS c" + std::to_string(i) + "\n";
    }
    playbook += "check last\n  print(\"reached\")\nend\n";
    r.push_back({"ReturnsFromNestedEachLoopsUnwind", playbook, false,
                 {0, kSafeJson, ""},
                 {0, "Testing p.qorv\n" + passes + "reached\n  PASS last\n\n\u2705 1401/1401 checks passed\n", ""},
                 {0, "reached\n", kRuntimeNotice},
                 ""});
  }
  return r;
}

// Firewall integration only, protecting 10.0.0.0/8.
void write_project(const TempDir& dir) {
  std::string manifest =
      "[project]\nname = \"hostile\"\nversion = \"0.1.0\"\nauthor = \"SOC\"\ndescription = \"tests\"\n"
      "qorv_version = \"1.22\"\n\n[safety]\nkinetic_enforcement = \"strict\"\ntaint_tracking = \"warn\"\n"
      "max_blast_radius = 7\n\n[integrations]\n";
  for (const char* name : {"firewall", "edr", "iam", "aws", "azure", "gcloud", "siem", "notifications", "tickets",
                           "veltrix", "nerith", "quiltar", "kavlo", "threat_intel", "docker", "kubernetes", "github",
                           "linux", "dns", "crypto", "ycf", "evidence"})
    manifest += std::string(name) + (std::string_view(name) == "firewall" ? " = true\n" : " = false\n");
  dir.write("qorv.toml", manifest);
  dir.write("integrations/firewall.toml", "provider = \"mock\"\nexclude_ranges = [\"10.0.0.0/8\"]\n");
}

class RuntimeLimits : public ::testing::TestWithParam<RuntimeRow> {};

TEST_P(RuntimeLimits, GuardTestAndRunAnswer) {
  const RuntimeRow& row = GetParam();
  TempDir dir;
  if (row.project) write_project(dir);
  dir.write("p.qorv", row.playbook);

  const struct {
    const char* command;
    std::vector<std::string> args;
    const Expect& want;
  } commands[] = {
      {"guard", {"guard", "--json", "p.qorv"}, row.guard},
      {"test", {"test", "p.qorv"}, row.test},
      {"run", {"run", "p.qorv"}, row.run},
  };
  for (const auto& c : commands) {
    const Outcome o = run_qorv(c.args, dir.path());
    EXPECT_EQ(o.status, c.want.status) << c.command << "\n" << o.err;
    EXPECT_EQ(o.out, c.want.out) << c.command;
    EXPECT_EQ(o.err, c.want.err) << c.command;
  }
  if (!row.cache.empty()) {
    auto cache = dir.read(".qorv_evidence.json");
    ASSERT_TRUE(cache) << "no evidence cache after run";
    EXPECT_NE(cache->find(row.cache), std::string::npos) << *cache;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, RuntimeLimits, ::testing::ValuesIn(runtime_rows()),
                         [](const ::testing::TestParamInfo<RuntimeRow>& info) { return info.param.name; });

}  // namespace
}  // namespace qorv::e2e
