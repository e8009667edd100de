// The shared cases (tests/gate/shared_cases.h) through the gate every
// generated program carries, built with rustc offline: each row's verdict in
// the same words as the machine's gate (tests/gate gives them there).
#include <cstdio>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "../gate/shared_cases.h"
#include "files.h"

namespace qorv::rustgen {
namespace {

namespace fs = std::filesystem;
using namespace gate::shared;

// A Rust text of any bytes: a byte string read back as UTF-8.
std::string rust_text(std::string_view s) {
  std::string out = "t(b\"";
  // The unsigned type matters: a plain char above 0x7f may be negative and would widen to an int
  // that prints as eight hex digits. Here byte 0xc3 gives \xc3, the two digits a Rust byte escape
  // takes.
  for (const unsigned char c : s) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02x", c);
    out += buf;
  }
  return out + "\")";
}

// Writes the shared tables out as Rust literals, then a main that judges each case against all the
// lists. The helper t unwraps from_utf8, so a row whose bytes are not UTF-8 panics the program.
std::string driver() {
  std::string d =
      "\nfn t(b: &'static [u8]) -> &'static str { std::str::from_utf8(b).unwrap() }\n"
      "fn main() {\n  let lists: Vec<(&str, &str, &str, u8, Vec<&str>)> = vec![\n";
  for (const auto& l : kLists) {
    d += "    (" + rust_text(l.module) + ", " + rust_text(l.file) + ", " + rust_text(l.list) + ", " +
         std::to_string(l.kind) + ", vec![";
    // Null slots in a row's entries are skipped; a string_view must not be made from a null
    // pointer.
    for (const char* e : l.entries)
      if (e) d += rust_text(e) + ", ";
    d += "]),\n";
  }
  // An entry that cannot be read as its list's kind panics with its own text, so it is not
  // silently dropped from the net.
  d += "  ];\n  let nets: Vec<GateNet> = lists.iter().map(|(m, f, l, k, es)| GateNet {\n"
       "    module: m.to_string(), file: f.to_string(), list: l.to_string(), kind: *k,\n"
       "    entries: es.iter().map(|e| (gate_read_target(*k, e).expect(e), e.to_string())).collect(),\n"
       "  }).collect();\n  let cases: Vec<(&'static str, &'static str, u8, &str, &str)> = vec![\n";
  for (const auto& c : kCases)
    d += "    (" + rust_text(c.module) + ", " + rust_text(c.verb) + ", " + std::to_string(c.kind) + ", " +
         rust_text(c.text) + ", " + rust_text(c.want) + "),\n";
  // An accepted target becomes "= " and its canonical form, a refusal keeps its own words, so one
  // string comparison covers both outcomes.
  d += "  ];\n  let mut differing = 0;\n"
       "  for (module, verb, kind, text, want) in cases.iter() {\n"
       "    let site = GateSite { module, verb, folded: verb, kind: *kind, forms: &[], judged: true, kinetic: true };\n"
       "    let got = match gate_judged(&site, gate_read_target(*kind, text), text, &nets) {\n"
       "      Ok(t) => format!(\"= {}\", t.canonical),\n      Err(r) => r,\n    };\n"
       "    if got != *want {\n      differing += 1;\n"
       "      println!(\"{}.{} {:?}\\n  want: {}\\n  got:  {}\", module, verb, text, want, got);\n    }\n  }\n"
       "  println!(\"cases: {}, differing: {}\", cases.len(), differing);\n}\n";
  return d;
}

TEST(GeneratedGate, GivesTheSharedCasesTheMachinesVerdicts) {
  // The crate directory of the other gate tests: the crates it needs are
  // built once.
  const fs::path work = fs::path(QORV_BINARY_DIR) / "rust_gate";
  fs::create_directories(work);
  spit(work / "cases.rs", file_head());
  spit(work / "cases_driver.rs", driver());
  const std::string cmd = "'" + (fs::path(QORV_SOURCE_DIR) / "tests/rust/build_with_serde.sh").string() + "' '" +
                          (work / "cases.rs").string() + "' '" + (work / "crate").string() + "' '" +
                          (work / "cases_driver.rs").string() + "' 2>&1";
  std::string out;
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buf[4096];
  // Reading to end of file comes before pclose, so the child cannot block on a full pipe while it
  // is waited for.
  for (std::size_t n; (n = fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << out.substr(0, 20000);
  // Differing rows do not change the exit status, so this last line decides. Its count shows that
  // every row was judged.
  const std::string all_agree = "cases: " + std::to_string(std::size(kCases)) + ", differing: 0\n";
  EXPECT_TRUE(out.ends_with(all_agree)) << out.substr(0, 20000);
}

}  // namespace
}  // namespace qorv::rustgen
