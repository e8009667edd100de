// The generated program keeps the gate: playbooks whose refusal only the run
// can find (targets read from a file, counts over read lists, paths of file
// builtins) become Rust, built once as one crate with rustc offline; each
// program then runs in a project of its own beside `qorv run`. Where the run
// refuses, the program stops with the run's words on standard error and its
// status, and shows nothing after the refusal; where the run acts, the
// program acts on the same targets.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/templates.h"
#include "files.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen {
namespace {

namespace fs = std::filesystem;

struct GateRan {
  std::string out, err;
  int status = -1;
};

// `cmd` in `dir`: its output, its error output and its exit status.
GateRan gate_shell(const std::string& cmd, const fs::path& dir, const std::string& env = "") {
  const fs::path out = dir / ".out", err = dir / ".err";
  const std::string line = "cd '" + dir.string() + "' && " + env + " " + cmd + " > '" + out.string() + "' 2> '" +
                           err.string() + "'";
  const int raw = std::system(line.c_str());
  GateRan r{slurp(out), slurp(err), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1};
  fs::remove(out);
  fs::remove(err);
  return r;
}

GateRan gate_qorv(const std::string& args, const fs::path& dir) {
  return gate_shell("'" + (fs::path(QORV_BINARY_DIR) / "src/cli/qorv").string() + "' " + args, dir);
}

// Alert messages in order: the run's "🚨 [LEVEL] msg", the program's "[ALERT:LEVEL] msg".
std::vector<std::string> gate_alerts(const std::string& out) {
  std::vector<std::string> found;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("\xF0\x9F\x9A\xA8 [") || line.starts_with("[ALERT:")) found.push_back(line.substr(line.find("] ") + 2));
  }
  return found;
}

struct GateCase {
  const char* name;
  const char* source;
  std::map<std::string, std::string> files;
  // In the run's refusal, when it refuses; empty when the run succeeds.
  const char* refusal;
  // In the program's output, and not in it.
  std::vector<std::string> shown, not_shown;
};

// qorv.toml as `qorv init` writes it: the firewall, edr and iam integrations
// on, a project bound of 10 targets. Their settings files are the templates'.
const std::vector<GateCase>& gate_cases() {
  static const std::vector<GateCase> kCases = {
      {"protected address read at run time",
       "check c\n  set t = trim(fs_read(\"t.txt\"))\n  alert low \"before\"\n  do\n    firewall block ip \"198.51.100.7\"\n"
       "    firewall block ip t\n    firewall block ip \"198.51.100.8\"\n  end\n  alert low \"after\"\nend\n",
       {{"t.txt", "10.1.2.3\n"}},
       "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8",
       {"198.51.100.7"},
       {"198.51.100.8", "after"}},
      {"protected address in another spelling",
       "check c\n  set t = trim(fs_read(\"t.txt\"))\n  do\n    firewall block t\n  end\n  alert low \"after\"\nend\n",
       {{"t.txt", "::ffff:192.168.4.4"}},
       "excluded range 192.168.0.0/16",
       {},
       {"after"}},
      {"address not in standard form",
       "check c\n  set t = trim(fs_read(\"t.txt\"))\n  do\n    firewall block ip t\n  end\n  alert low \"after\"\nend\n",
       {{"t.txt", "0x0a010203"}},
       "is not an IPv4 or IPv6 address or range in standard form",
       {},
       {"after"}},
      {"protected host",
       "check c\n  set h = trim(fs_read(\"h.txt\"))\n  do\n    edr isolate host h\n  end\n  alert low \"after\"\nend\n",
       {{"h.txt", "DNS-Primary."}},
       "it matches dns-primary in exclude_hosts defined in integrations/edr.toml",
       {},
       {"after"}},
      {"protected user",
       "check c\n  set u = trim(fs_read(\"u.txt\"))\n  do\n    iam lock user u\n  end\n  alert low \"after\"\nend\n",
       {{"u.txt", "break-glass@corp.example.com"}},
       "it matches break-glass in exclude_users defined in integrations/iam.toml",
       {},
       {"after"}},
      {"intent's max_targets over the check's targets",
       "intent Narrow {\n  max_targets: 3\n}\n"
       "check c intent Narrow\n  set t = trim(fs_read(\"t.txt\"))\n  do\n    firewall block ip \"198.51.100.9\"\n"
       "    firewall block ip t\n  end\n  alert low \"after\"\nend\n",
       {{"t.txt", "198.51.100.0/30"}},
       "range '198.51.100.0/30' holds 4 addresses, more than max_targets 3",
       {"198.51.100.9"},
       {"198.51.100.0", "after"}},
      {"project's max_blast_radius",
       "check c\n  set t = trim(fs_read(\"t.txt\"))\n  do\n    firewall block t\n  end\n  alert low \"after\"\nend\n",
       {{"t.txt", "198.51.100.0/24"}},
       "range '198.51.100.0/24' holds 256 addresses, more than max_blast_radius 10",
       {},
       {"after"}},
      {"file builtin aimed at the settings",
       "check c\n  set p = trim(fs_read(\"p.txt\"))\n  set ok = fs_write(p, \"x\")\n  alert low \"after\"\nend\n",
       {{"p.txt", "integrations/firewall.toml"}},
       "guard rails that playbook code cannot change",
       {},
       {"after"}},
      {"file builtin aimed at the evidence cache",
       "check c\n  set p = trim(fs_read(\"p.txt\"))\n  set ok = fs_delete(p)\n  alert low \"after\"\nend\n",
       {{"p.txt", ".qorv_evidence.json"}, {".qorv_evidence.json", "{}"}},
       "Safety: Cannot delete '.qorv_evidence.json'",
       {},
       {"after"}},
      {"refusal inside try is not caught",
       "check c\n  set t = trim(fs_read(\"t.txt\"))\n  try\n    do\n      firewall block ip t\n    end\n  catch e\n"
       "    alert low \"caught\"\n  end\n  alert low \"after\"\nend\n",
       {{"t.txt", "127.0.0.1"}},
       "excluded range 127.0.0.1/32",
       {},
       {"caught", "after"}},
      {"call depth",
       "define dive(n: Number): Number\n  return dive(n + 1)\nend\ncheck c\n  set x = dive(1)\n  alert low \"after\"\nend\n",
       {},
       "stack overflow (depth 4096)",
       {},
       {"after"}},
      {"a stop reaches the later checks",
       "check a\n  alert low \"first\"\n  stop\nend\ncheck b\n  alert low \"second\"\nend\n",
       {},
       "",
       {"first"},
       {"second"}},
      {"marker words that hold values are targets",
       "check c\n  set ip = \"198.51.100.1\"\n  set attacker = \"203.0.113.5\"\n  set host = \"ws-7\"\n  do\n"
       "    firewall block ip attacker\n    edr isolate host\n  end\nend\n",
       {},
       "",
       {"198.51.100.1 203.0.113.5", "ws-7"},
       {}},
      // Of a word written twice the first is the marker; a variable named
      // like no marker (`ips`) is a target.
      {"a marker word written twice",
       "check c\n  do\n    firewall block ip ip \"198.51.100.6\"\n  end\n  alert low \"after\"\nend\n",
       {},
       "",
       {"198.51.100.6", "after"},
       {}},
      {"a value named like no marker word",
       "check c\n  set ips = \"198.51.100.5\"\n  do\n    firewall block ips ip \"198.51.100.8\"\n  end\nend\n",
       {},
       "",
       {"198.51.100.5", "198.51.100.8"},
       {}},
      {"file builtin aimed at linux's exclude_paths",
       "check c\n  set p = trim(fs_read(\"p.txt\"))\n  alert low \"before\"\n  set ok = fs_write(p, \"x\")\n"
       "  alert low \"after\"\nend\n",
       {{"p.txt", "/etc/ssh/no-such-dir/x"}},
       "it is in /etc/ssh listed in [safety] exclude_paths defined in integrations/linux.toml",
       {"before"},
       {"after"}},
      {"file builtin aimed at .qorv.env",
       "check c\n  set p = trim(fs_read(\"p.txt\"))\n  set ok = fs_write(p, \"x\")\n  alert low \"after\"\nend\n",
       {{"p.txt", ".qorv.env"}},
       "Safety: Cannot write '.qorv.env'",
       {},
       {"after"}},
      {"the fs module aimed at the settings",
       "check c\n  set p = trim(fs_read(\"p.txt\"))\n  do\n    fs delete p\n  end\n  alert low \"after\"\nend\n",
       {{"p.txt", "qorv.toml"}},
       "Safety: Cannot delete 'qorv.toml'",
       {},
       {"after"}},
  };
  return kCases;
}

TEST(GeneratedGate, RefusesWhatRunRefusesAtTheAct) {
  const fs::path src = QORV_SOURCE_DIR;
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_gate";
  fs::remove_all(work / "cases");
  fs::create_directories(work / "cases");
  const auto manifest = config::get_template_content("qorv");
  ASSERT_TRUE(manifest.has_value());

  const std::string head = file_head();
  std::string crate = head;
  std::string driver = "\nfn main() {\n  match std::env::var(\"QORV_CASE\").unwrap_or_default().as_str() {\n";
  std::vector<GateRan> by_run;
  for (std::size_t i = 0; i < gate_cases().size(); ++i) {
    const GateCase& c = gate_cases()[i];
    const fs::path dir = work / "cases" / std::to_string(i);
    fs::create_directories(dir);
    spit(dir / "qorv.toml", std::string(*manifest));
    for (const auto& [name, text] : c.files) spit(dir / name, text);
    spit(dir / "p.qorv", c.source);
    // The first run writes the integrations' settings from their templates
    // (and says so); the second is the one compared.
    gate_qorv("run p.qorv", dir);
    by_run.push_back(gate_qorv("run p.qorv", dir));
    // What only the run can find: the front end lets it through, and the
    // file `qorv rust` writes is the program.
    const GateRan generated = gate_qorv("rust p.qorv -o p.rs", dir);
    ASSERT_EQ(generated.status, 0) << c.name << "\n" << generated.err;
    const std::string text = slurp(dir / "p.rs");
    ASSERT_TRUE(text.starts_with(head)) << c.name;
    const std::string mod = "p" + std::to_string(i);
    crate += "mod " + mod + " {\n#![allow(unused, unreachable_code)]\nuse super::*;\n" + text.substr(head.size()) + "}\n";
    driver += "    \"" + std::to_string(i) + "\" => " + mod + "::main(),\n";
  }
  driver += "    _ => {}\n  }\n}\n";
  spit(work / "all.rs", crate);
  spit(work / "driver.rs", driver);
  const GateRan built = gate_shell((src / "tests/rust/build_with_serde.sh").string() + " '" + (work / "all.rs").string() + "' '" +
                              (work / "crate").string() + "' '" + (work / "driver.rs").string() + "'",
                          work);
  ASSERT_EQ(built.status, 0) << built.err.substr(0, 20000);
  const fs::path program = work / "crate/target/debug/qorv_driver";

  for (std::size_t i = 0; i < gate_cases().size(); ++i) {
    const GateCase& c = gate_cases()[i];
    const fs::path dir = work / "cases" / std::to_string(i);
    const GateRan& run = by_run[i];
    if (*c.refusal) {
      EXPECT_EQ(run.status, 1) << c.name << "\n" << run.out << run.err;
      EXPECT_NE(run.err.find(c.refusal), std::string::npos) << c.name << "\n" << run.err;
    } else {
      EXPECT_EQ(run.status, 0) << c.name << "\n" << run.err;
    }
    const GateRan rust = gate_shell("'" + program.string() + "'", dir, "QORV_CASE=" + std::to_string(i));
    EXPECT_EQ(rust.status, run.status) << c.name << "\n" << rust.out << rust.err;
    // The run says where there is no project; the program need not.
    EXPECT_EQ(rust.err, run.err) << c.name;
    EXPECT_EQ(gate_alerts(rust.out), gate_alerts(run.out)) << c.name << "\n" << rust.out;
    for (const auto& s : c.shown) EXPECT_NE(rust.out.find(s), std::string::npos) << c.name << ": " << s << "\n" << rust.out;
    for (const auto& s : c.not_shown) EXPECT_EQ(rust.out.find(s), std::string::npos) << c.name << ": " << s << "\n" << rust.out;
  }
  // Nothing the refused programs aimed at was changed.
  EXPECT_TRUE(fs::exists(work / "cases/8/.qorv_evidence.json"));
  EXPECT_EQ(slurp(work / "cases/17/qorv.toml"), std::string(*manifest));
}

// What the front end refuses before acting, `qorv rust` refuses to
// generate: the run's words, status 1, no file written.
TEST(GeneratedGate, RefusesToGenerateWhatRunRefusesBeforeActing) {
  const fs::path dir = fs::path(QORV_BINARY_DIR) / "rust_gate_static";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const auto manifest = config::get_template_content("qorv");
  ASSERT_TRUE(manifest.has_value());
  spit(dir / "qorv.toml", std::string(*manifest));
  spit(dir / "p.qorv", "check c\n  alert low \"x\"\nend\n");
  gate_qorv("run p.qorv", dir);  // writes the integrations' settings
  struct GateStatic {
    const char* source;
    const char* refusal;
  };
  const GateStatic kStatic[] = {
      {"check c\n  firewall block ip \"203.0.113.9\"\nend\n", "must be inside a `do` block"},
      {"check c\n  do\n    firewall block ip \"10.1.2.3\"\n  end\nend\n", "10.0.0.0/8"},
      {"check c\n  set n = 1\n  do\n    set a = \"192.168.{n}.1\"\n    firewall block ip a\n  end\nend\n", "192.168.0.0/16"},
      {"check c\n  do\n    edr isolate host \"ca-server\"\n  end\nend\n", "ca-server"},
      {"check c\n  do\n    iam lock user \"admin\"\n  end\nend\n", "admin"},
      {"intent I {\n  prohibited_actions: [block]\n}\ncheck c intent I\n  do\n    firewall block ip \"203.0.113.9\"\n  end\nend\n",
       "prohibited"},
      {"intent I {\n  max_targets: 1\n}\ncheck c intent I\n  do\n    firewall block ip \"203.0.113.9\"\n"
       "    firewall block ip \"203.0.113.10\"\n  end\nend\n",
       "max_targets"},
      {"check c\n  set ok = fs_write(\"qorv.toml\", \"x\")\nend\n", "qorv.toml"},
      {"intent I {\n  allowed_actions: [isolate]\n}\ncheck c intent I\n  do\n    firewall block ip \"203.0.113.9\"\n  end\nend\n",
       "not in allowed_actions"},
      // A marker word with nothing after it names no target; a text is no marker.
      {"check c\n  do\n    firewall block ip\n  end\nend\n", "without a target"},
      {"check c\n  do\n    firewall block \"ip\" \"198.51.100.4\"\n  end\nend\n", "Cannot firewall.block 'ip'"},
  };
  for (const auto& c : kStatic) {
    spit(dir / "p.qorv", c.source);
    fs::remove(dir / "p.rs");
    const GateRan run = gate_qorv("run p.qorv", dir);
    EXPECT_EQ(run.status, 1) << c.source << run.out;
    EXPECT_NE(run.err.find(c.refusal), std::string::npos) << c.source << run.err;
    EXPECT_EQ(run.out.find("ACTION"), std::string::npos) << c.source << run.out;
    const GateRan rust = gate_qorv("rust p.qorv -o p.rs", dir);
    EXPECT_EQ(rust.status, 1) << c.source;
    EXPECT_EQ(rust.err, run.err) << c.source;
    EXPECT_EQ(rust.out, "") << c.source;
    EXPECT_FALSE(fs::exists(dir / "p.rs")) << c.source;
  }
}

}  // namespace
}  // namespace qorv::rustgen
