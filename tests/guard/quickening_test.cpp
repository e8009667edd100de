// The guard with its superinstructions against the guard running the IR
// instruction by instruction, over the fuzz corpora and the benchmark suite:
// the same printed lines, error, evidence chain, actions and budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "codegen/codegen.h"
#include "harness.h"
#include "parser/parser.h"
#include "vm/guard.h"

namespace qorv::vm {
namespace {

namespace fs = std::filesystem;

struct Replay {
  std::vector<std::string> lines;
  std::string error;  // empty: the run ended normally
  evidence::EvidenceEntries evidence;
  std::vector<evidence::Digest> links;
  std::map<std::string, std::vector<std::string>> actions;
  bool halted = false;
};

Replay replay(const ir::IRModule& module, bool superinstructions, std::uint64_t budget) {
  Replay r;
  GuardOptions o;
  o.out = [&r](std::string_view l) { r.lines.emplace_back(l); };
  o.clock = testing::fixed_time;
  o.superinstructions = superinstructions;
  o.bounds.instruction_budget = budget;
  o.bounds.memory_limit = std::size_t{256} << 20;
  o.bounds.output_limit = std::size_t{1} << 20;
  // Nothing outside the process changes, whatever a corpus program asks.
  o.builtins.files = o.builtins.processes = o.builtins.environment = false;
  o.fs_root = fs::temp_directory_path() / "qorv-quickening-test-absent";
  Guard g = Guard::with_config(GuardConfig{.lists = {GuardConfig::ranges({"10.0.0.0/8", "127.0.0.1"})}, .max_blast_radius = 10}, std::move(o));
  auto out = g.execute_module(module);
  if (out) {
    r.actions = out->actions;
    r.halted = out->halted;
  } else {
    r.error = out.error().message();
  }
  r.evidence = g.evidence();
  r.links = g.evidence_log().link_hashes();
  return r;
}

std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Program {
  fs::path path;
  bool must_compile;  // a suite program or a guard seed: written to run
};

std::vector<Program> programs() {
  std::vector<Program> out;
  const fs::path root = QORV_SOURCE_DIR;
  for (const auto& e : fs::directory_iterator(root / "bench/suite"))
    if (e.path().extension() == ".qorv") out.push_back({e.path(), true});
  for (const auto& target : fs::directory_iterator(root / "fuzz")) {
    const fs::path corpus = target.path() / "corpus";
    if (!fs::is_directory(corpus)) continue;
    const bool seeds = target.path().filename() == "guard";
    for (const auto& e : fs::directory_iterator(corpus))
      if (e.is_regular_file() && (seeds || e.path().extension() == ".qorv")) out.push_back({e.path(), seeds});
  }
  std::ranges::sort(out, {}, &Program::path);
  return out;
}

// Each program runs under two budgets: one past what it needs (or what a
// corpus loop reaches), one that ends it part way, where both must stop at
// the same instruction.
TEST(Quickening, SameRunWithAndWithoutSuperinstructions) {
  const auto all = programs();
  ASSERT_FALSE(all.empty());
  for (const auto& p : all) {
    const std::string rel = fs::relative(p.path, QORV_SOURCE_DIR).string();
    const std::string source = read(p.path);
    auto tree = parser::parse_source(source);
    if (!tree) {
      EXPECT_FALSE(p.must_compile) << rel << ": " << tree.error().message();
      continue;
    }
    auto module = codegen::compile(*tree);
    if (!module) {
      EXPECT_FALSE(p.must_compile) << rel << ": " << module.error().message();
      continue;
    }
    for (std::uint64_t budget : {std::uint64_t{2'000'000}, std::uint64_t{20'000}}) {
      const Replay quick = replay(*module, true, budget);
      const Replay plain = replay(*module, false, budget);
      EXPECT_EQ(quick.lines, plain.lines) << rel << " budget " << budget;
      EXPECT_EQ(quick.error, plain.error) << rel << " budget " << budget;
      EXPECT_EQ(quick.evidence, plain.evidence) << rel << " budget " << budget;
      EXPECT_EQ(quick.links, plain.links) << rel << " budget " << budget;
      EXPECT_EQ(quick.actions, plain.actions) << rel << " budget " << budget;
      EXPECT_EQ(quick.halted, plain.halted) << rel << " budget " << budget;
    }
  }
}

}  // namespace
}  // namespace qorv::vm
