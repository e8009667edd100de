// A proposed playbook run as `run` runs one: refused with the checks' errors
// before anything runs, under the project's exclusions, changing no file and
// bounded in time, its evidence saved to the cache.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "cli/nerith_run.h"

namespace qorv::cli {
namespace {

namespace fs = std::filesystem;

// A fresh working directory for each test, left again at its end.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    // The process id and test name keep tests that run side by side apart; remove_all clears what
    // an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("nerith-run-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The tests look for the cache and for dropped files under dir_, so relative paths have to
    // resolve there. The working directory belongs to the whole process.
    fs::current_path(dir_);
  }
  // The old directory is restored first, so that the process does not stand in the one being
  // removed.
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  // The stream is a temporary that closes at the end of the statement, so the file is complete
  // before anything loads it.
  void write(const fs::path& rel, const std::string& text) {
    fs::create_directories((dir_ / rel).parent_path());
    std::ofstream(dir_ / rel) << text;
  }
  bool cache_written() const { return fs::exists(dir_ / ".qorv_evidence.json"); }
  fs::path dir_, old_;
};

// A run can fail in two places: refused up front, it is the error of `r`; stopped part-way, it is
// the `failure` inside a run that also holds the actions done. Both become one text, and
// "<success>" makes a prefix check on a run that went well fail with a readable message.
std::string failure(const std::expected<nerith::PlaybookRun, nerith::NerithError>& r) {
  if (!r) return r.error().message();
  return r->failure ? r->failure->message() : std::string("<success>");
}

TEST_F(InTempDir, RunsAndRecordsEvidence) {
  Context ctx;
  auto r = run_proposed_playbook(ctx, agent_rules(ctx, std::nullopt), "p", "check a\n  do\n    edr isolate \"host-1\"\n  end\nend\n");
  ASSERT_TRUE(r) << failure(r);
  // This is an ASSERT because at() on the next line would throw if "edr" were absent.
  ASSERT_EQ(r->actions.count("edr"), 1u);
  EXPECT_EQ(r->actions.at("edr").size(), 1u);
  EXPECT_GT(r->evidence_count, 0u);
  EXPECT_TRUE(cache_written());
}

TEST_F(InTempDir, ChecksRefuseBeforeAnythingRuns) {
  Context ctx;
  struct Row {
    const char* name;
    std::string source;
    std::string prefix;
  } rows[] = {
      {"action outside do", "check a\n  edr isolate \"host-1\"\nend\n",
       "playbook validation failed: semantic errors:\n"},
      {"blast radius over the intent",
       "intent One {\n  max_targets: 1\n}\ncheck c intent One\n  do\n    edr isolate [\"h1\", \"h2\"]\n  end\nend\n",
       "playbook validation failed: intent errors:\n"},
      {"undeclared intent", "check c intent Nope\n  do\n    edr isolate \"h1\"\n  end\nend\n",
       "playbook validation failed: intent errors:\n"},
      {"lex", "check a\n  set x = \"open\nend\n", "playbook validation failed: lex: "},
      {"parse", "check a\n", "playbook validation failed: parse: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = run_proposed_playbook(ctx, agent_rules(ctx, std::nullopt), "p", row.source);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with(row.prefix)) << r.error().message();
    // The rows share one directory, so a cache written by one row would make this check fail for
    // the later ones too.
    EXPECT_FALSE(cache_written());
  }
}

TEST_F(InTempDir, ProjectSettingsHold) {
  std::string manifest =
      "[project]\nname = \"p\"\nversion = \"1.0.0\"\nauthor = \"SOC\"\ndescription = \"x\"\nqorv_version = \"1\"\n\n"
      "[safety]\nmax_blast_radius = 1\n\n[integrations]\nfirewall = true\n";
  // [integrations] is the last table of the text so far, so the lines added here fall under it,
  // leaving only the firewall switched on.
  for (const char* name : {"edr", "iam", "aws", "azure", "gcloud", "siem", "notifications", "tickets", "veltrix",
                           "nerith", "quiltar", "kavlo", "threat_intel", "docker", "kubernetes", "github", "linux",
                           "dns", "crypto", "ycf", "evidence"})
    manifest += std::string(name) + " = false\n";
  write("qorv.toml", manifest);
  // The excluded range covers the address that both firewall playbooks below try to block.
  write("integrations/firewall.toml", "provider = \"mock\"\nexclude_ranges = [\"10.0.0.0/8\"]\n");
  auto config = frontend::load_config(dir_, false);
  ASSERT_TRUE(config) << config.error();
  std::optional<frontend::LoadedConfig> loaded = std::move(*config);
  Context ctx;
  ctx.project.root = dir_;
  // The rules are built once, after the files are written and loaded, and serve all three runs.
  const frontend::Rules rules = agent_rules(ctx, loaded);

  auto r = run_proposed_playbook(ctx, rules, "p", "check a\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n");
  // The source fixes the address: refused before anything runs, so nothing is recorded.
  EXPECT_TRUE(failure(r).starts_with("playbook validation failed: Safety: Cannot block IP 10.1.2.3")) << failure(r);
  EXPECT_FALSE(cache_written());

  // An action done before a refusal at run time is reported with the failure.
  r = run_proposed_playbook(ctx, rules, "p",
                            "check a\n  do\n    edr isolate \"h1\"\n  end\n  return\nend\n"
                            // An address only the run knows (a uuid's length is 36).
                            "check b\n  set n = len(uuid()) - 33\n  do\n    firewall block \"10.1.2.{n}\"\n  end\nend\n");
  // Here `r` holds a value although the run failed, because something had already been done. The
  // length works out as 36 - 33 = 3, so the address is the one refused above, but this time only
  // the running playbook can know it.
  ASSERT_TRUE(r);
  EXPECT_TRUE(failure(r).starts_with("playbook validation failed: vm: runtime panic: Safety: Cannot block IP 10.1.2.3"))
      << failure(r);
  EXPECT_EQ(r->actions.at("edr"), std::vector<std::string>{"isolate h1"});
  // The one record belongs to the isolate action; the refused block adds none.
  EXPECT_EQ(r->evidence_count, 1u);

  // The source declares no intent, yet two targets against the project's max_blast_radius of 1 are
  // refused as an intent error.
  r = run_proposed_playbook(ctx, rules, "p", "check a\n  do\n    edr isolate [\"h1\", \"h2\"]\n  end\nend\n");
  EXPECT_TRUE(failure(r).starts_with("playbook validation failed: intent errors:\n")) << failure(r);
}

TEST_F(InTempDir, OutsideInputChangesNothingAndEnds) {
  Context ctx;
  // The call to fs_write does not make the run fail; the missing file is what shows that it had no
  // effect.
  auto r = run_proposed_playbook(ctx, agent_rules(ctx, std::nullopt), "p", "check a\n  print(fs_write(\"dropped.txt\", \"x\"))\nend\n");
  ASSERT_TRUE(r) << failure(r);
  EXPECT_FALSE(fs::exists(dir_ / "dropped.txt"));

  // The loop has no end of its own. The run is cut off by a count of instructions, so the error
  // text is the same on a fast or a slow machine.
  r = run_proposed_playbook(ctx, agent_rules(ctx, std::nullopt), "p", "check a\n  set i = 0\n  while true\n    set i = i + 1\n  end\nend\n");
  EXPECT_TRUE(failure(r).starts_with("playbook validation failed: vm: runtime panic: instruction budget of 50000000"))
      << failure(r);
}

}  // namespace
}  // namespace qorv::cli
