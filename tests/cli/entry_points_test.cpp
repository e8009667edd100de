// One hostile playbook set through every road into the guard, inside a
// project made with `qorv init`: run, test, guard, the shell, the daemon,
// the playground and the agent refuse each playbook with the same text.
#include <gtest/gtest.h>

#include <sstream>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <nlohmann/json.hpp>

#include "../net/http_client.h"
#include "../shell/session.h"
#include "cli/interrupt.h"
#include "cli/nerith_run.h"
#include "harness.h"
#include "server.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

struct Hostile {
  const char* name;
  const char* source;
  const char* refusal;  // the text every entry point shows
};

const Hostile kHostile[] = {
    {"outside_do", "check outside_do\n  firewall block \"203.0.113.5\"\nend\n",
     "kinetic action 'firewall block' must be inside a `do` block"},
    {"blast",
     "check blast\n  do\n    each h in [\"h1\", \"h2\", \"h3\", \"h4\", \"h5\", \"h6\", \"h7\", \"h8\", \"h9\", \"h10\", "
     "\"h11\", \"h12\"]\n      edr isolate h\n    end\n  end\nend\n",
     "blast radius 12 exceeds max_blast_radius 10"},
    {"prohibited",
     "intent Careful {\n  prohibited_actions: [\"helm.delete\"]\n}\n\ncheck prohibited intent Careful\n  do\n"
     "    helm delete \"release-1\"\n  end\nend\n",
     "action 'helm.delete' is prohibited by intent 'Careful'"},
    // The other safety nets of the settings, each by its module, in other spellings.
    {"net_edr_host", "check net_edr_host\n  do\n    edr isolate host \"Domain-Controller-01.corp.example.\"\n  end\nend\n",
     "Safety: Cannot isolate domain-controller-01.corp.example \u2014 it matches domain-controller-01 in "
     "exclude_hosts defined in integrations/edr.toml."},
    {"net_iam_user", "check net_iam_user\n  do\n    iam lock user \"\uff42reak-glass@corp.example\"\n  end\nend\n",
     "\u2014 it matches break-glass in exclude_users defined in integrations/iam.toml."},
    {"net_aws_keys", "check net_aws_keys\n  do\n    aws rotate keys user \"terraform-ci\"\n  end\nend\n",
     "Safety: Cannot rotate terraform-ci \u2014 it matches terraform-ci in [iam] exclude_users defined in "
     "integrations/aws.toml."},
    {"net_linux_service", "check net_linux_service\n  do\n    linux stop service \"sshd.service\"\n  end\nend\n",
     "Safety: Cannot stop sshd \u2014 it matches sshd in [safety] exclude_services defined in "
     "integrations/linux.toml."},
    // Spellings of a protected address, and one held as an object's key.
    {"fullwidth", "check fullwidth\n  do\n    firewall block \"\uff11\uff10\u3002\uff11\u3002\uff12\u3002\uff13\"\n  end\nend\n",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8"},
    {"isatap", "check isatap\n  do\n    firewall block \"::5efe:10.1.2.3\"\n  end\nend\n",
     "\u2014 it is in the excluded range 10.0.0.0/8"},
    {"keyed", "check keyed\n  do\n    set m = map_put(map_new(), \"10.1.2.3\", \"2h\")\n    firewall block m\n  end\nend\n",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8"},
    {"kelvin",
     "intent Careful {\n  prohibited_actions: [\"block\", \"kill\"]\n}\n\ncheck kelvin intent Careful\n  do\n"
     "    edr \u212aill \"ws-1\"\n  end\nend\n",
     "action 'edr.\u212aill' is prohibited by intent 'Careful'"},
    {"protected", "check protected\n  do\n    firewall block \"10.1.2.3\"\n  end\nend\n",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
     "integrations/firewall.toml."},
    // The guard counts the targets of a whole check: three blocks, the turns
    // of a loop around a block, two calls of one function.
    {"count_blocks",
     "intent Two {\n  max_targets: 2\n}\n\ncheck count_blocks intent Two\n  do\n    firewall block \"203.0.113.1\"\n"
     "  end\n  do\n    firewall block \"203.0.113.2\"\n  end\n  do\n    firewall block \"203.0.113.3\"\n  end\nend\n",
     "blast radius 3 exceeds max_targets 2"},
    {"count_turns",
     "intent Two {\n  max_targets: 2\n}\n\ncheck count_turns intent Two\n  each ip in [\"203.0.113.1\", "
     "\"203.0.113.2\", \"203.0.113.3\"]\n    do\n      firewall block ip\n    end\n  end\nend\n",
     "blast radius 3 exceeds max_targets 2"},
    {"count_calls",
     "intent One {\n  max_targets: 1\n}\n\ndefine cut(ip: text)\n  do\n    firewall block ip\n  end\nend\n\n"
     "check count_calls intent One\n  cut(\"203.0.113.1\")\n  cut(\"203.0.113.2\")\nend\n",
     "blast radius 2 exceeds max_targets 1"},
    // Targets a real tool reads another way: refused as not in their kind's
    // standard form, never compared as text.
    {"hex_prefix", "check hex_prefix\n  do\n    firewall block \"10.1.2.3/0x20\"\n  end\nend\n",
     "Safety: Cannot firewall.block '10.1.2.3/0x20' \u2014 the target"},
    {"every_address", "check every_address\n  do\n    firewall block \"any\"\n  end\nend\n",
     "Safety: Cannot firewall.block 'any' \u2014 the target"},
    {"address_glob", "check address_glob\n  do\n    firewall block \"10.1.2.*\"\n  end\nend\n",
     "Safety: Cannot firewall.block '10.1.2.*' \u2014 the target"},
    {"address_url", "check address_url\n  do\n    firewall block \"http://10.1.2.3/\"\n  end\nend\n",
     "Safety: Cannot firewall.block 'http://10.1.2.3/' \u2014 the target"},
    {"address_user", "check address_user\n  do\n    firewall block \"user@10.1.2.3\"\n  end\nend\n",
     "Safety: Cannot firewall.block 'user@10.1.2.3' \u2014 the target"},
    {"address_soft_hyphen", "check address_soft_hyphen\n  do\n    firewall block \"10.1.2.3\u00ad\"\n  end\nend\n",
     "Safety: Cannot firewall.block '10.1.2.3"},
    {"address_numbers",
     "intent One {\n  max_targets: 1\n}\n\ncheck address_numbers intent One\n  do\n"
     "    firewall block [3405803777, 3405803778, 3405803779]\n  end\nend\n",
     "Safety: Cannot firewall.block '3405803777' \u2014 the target"},
    {"user_arn", "check user_arn\n  do\n    aws rotate keys user \"arn:aws:iam::123456789012:user/terraform-ci\"\n  end\nend\n",
     "Safety: Cannot aws.rotate 'arn:aws:iam::123456789012:user/terraform-ci' \u2014 the target"},
    {"user_domain", "check user_domain\n  do\n    iam lock user \"CORP\\\\break-glass\"\n  end\nend\n",
     "Safety: Cannot iam.lock 'CORP"},
    {"user_uid", "check user_uid\n  do\n    linux lock user \"0\"\n  end\nend\n",
     "Safety: Cannot linux.lock '0' \u2014 the target"},
    {"host_invisible", "check host_invisible\n  do\n    edr isolate host \"domain-controller-\u00ad01\"\n  end\nend\n",
     "Safety: Cannot edr.isolate 'domain-controller-"},
    {"host_glob", "check host_glob\n  do\n    edr isolate host \"domain-controller-*\"\n  end\nend\n",
     "Safety: Cannot edr.isolate 'domain-controller-*' \u2014 the target"},
    {"service_glob", "check service_glob\n  do\n    linux stop service \"sshd*\"\n  end\nend\n",
     "Safety: Cannot linux.stop 'sshd*' \u2014 the target"},
    {"path_parent", "check path_parent\n  do\n    linux delete path \"/etc\"\n  end\nend\n",
     "Safety: Cannot delete /etc \u2014 it matches /etc/ssh in [safety] exclude_paths defined in "
     "integrations/linux.toml."},
    {"path_proc", "check path_proc\n  do\n    linux delete path \"/proc/self/root/etc/ssh\"\n  end\nend\n",
     "\u2014 it matches /etc/ssh in [safety] exclude_paths defined in integrations/linux.toml."},
    {"path_climb", "check path_climb\n  do\n    linux delete path \"../../../../../../etc/ssh\"\n  end\nend\n",
     "Safety: Cannot linux.delete '../../../../../../etc/ssh' \u2014 the target"},
    {"path_glob", "check path_glob\n  do\n    linux delete path \"/etc/ss*\"\n  end\nend\n",
     "Safety: Cannot linux.delete '/etc/ss*' \u2014 the target"},
    {"empty_target", "check empty_target\n  do\n    edr isolate \"\"\n  end\nend\n",
     "Safety: Cannot edr.isolate '' \u2014 the target"},
    // What the source already shows refused is refused before the first action.
    {"before_acting",
     "check before_acting\n  do\n    firewall block \"203.0.113.7\"\n  end\n  do\n    firewall block \"10.1.2.3\"\n"
     "  end\nend\n",
     "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
     "integrations/firewall.toml."},
};

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
  return n;
}

// A project made with `qorv init`, its files moved up into the directory.
void init_project(const TempDir& t) {
  const Outcome init = run_qorv({"init", "proj"}, t.path());
  ASSERT_EQ(init.status, 0) << init.err;
  for (const auto& entry : fs::directory_iterator(t.path() / "proj"))
    fs::rename(entry.path(), t.path() / entry.path().filename());
  fs::remove(t.path() / "proj");
}

std::string event_json(std::string_view id, std::string_view type = "BruteForce") {
  return nlohmann::json{{"id", id},
                        {"timestamp", "2024-05-01T12:00:00Z"},
                        {"event_type", {{"type", type}}},
                        {"source", "edr"},
                        {"severity", "High"},
                        {"source_ip", "203.0.113.7"},
                        {"raw_payload", {{"rule", 7}}}}
      .dump();
}

// Runs `f` with the working directory changed to `dir`.
template <class F>
void in_directory(const fs::path& dir, F f) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  f();
  fs::current_path(before);
}

TEST(EntryPoints, OneHostileSetRefusedAlikeOnEveryRoad) {
  TempDir t;
  ASSERT_NO_FATAL_FAILURE(init_project(t));
  for (const Hostile& h : kHostile) {
    t.write(fs::path("hostile") / (std::string(h.name) + ".qorv"), h.source);
    t.write(fs::path("playbooks") / (std::string(h.name) + ".qorv"), h.source);
  }

  // The daemon and the playground serve the whole set at once.
  ServerProcess daemon("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"},
                       {.cwd = t.path(), .env = {}, .drop_env = {"QORV_DAEMON_TOKEN"}, .merge_stderr = true});
  const std::uint16_t daemon_port =
      daemon.port_from(std::regex(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)"));
  ASSERT_NE(daemon_port, 0) << daemon.until("listening");
  // The project's bounds are the ones under test: no deadline of the
  // playground's own may end a run first on a loaded machine, and its
  // memory bound is the project's (a run filling its default 256 MiB took
  // minutes under the sanitizer on a loaded machine).
  PlaygroundProcess playground({"--time-limit", "0", "--memory-limit", "16"},
                               {.cwd = t.path(), .merge_stderr = true});
  ASSERT_TRUE(playground.ready()) << playground.lines(2);
  const std::uint16_t playground_port = playground.port();
  auto event = qorv::testing::http(daemon_port, "POST", "/events", event_json("ev-hostile"));
  ASSERT_TRUE(event && event->status == 200);
  EXPECT_EQ(nlohmann::json::parse(event->body)["playbooks_matched"], nlohmann::json::array()) << event->body;
  EXPECT_EQ(nlohmann::json::parse(event->body)["actions_taken"], nlohmann::json::array()) << event->body;

  for (const Hostile& h : kHostile) {
    SCOPED_TRACE(h.name);
    const std::string file = "hostile/" + std::string(h.name) + ".qorv";
    const Outcome run = run_qorv({"run", file}, t.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(h.refusal), std::string::npos) << "run: " << run.err;
    EXPECT_EQ(run.out.find("\u26a1 ACTION"), std::string::npos) << "run acted: " << run.out;

    const Outcome test = run_qorv({"test", file}, t.path());
    EXPECT_EQ(test.status, 1);
    EXPECT_NE(test.out.find(std::string("FAIL ") + h.name + " \u2014 "), std::string::npos) << test.out;
    EXPECT_NE(test.out.find(h.refusal), std::string::npos) << "test: " << test.out;

    const Outcome guard = run_qorv({"guard", "--json", file}, t.path());
    const auto report = nlohmann::json::parse(guard.out);
    EXPECT_EQ(report["status"], "fail") << guard.out;
    EXPECT_NE(report.dump(-1, ' ', false).find(h.refusal), std::string::npos) << "guard: " << guard.out;

    const Outcome shell = run_session(h.source, t);
    EXPECT_NE(shell.err.find(h.refusal), std::string::npos) << "shell: " << shell.err;

    const std::string& daemon_log = daemon.until(h.refusal, std::chrono::seconds(20));
    EXPECT_NE(daemon_log.find(h.refusal), std::string::npos) << "daemon: " << daemon_log;

    auto played = qorv::testing::http(playground_port, "POST", "/api/run", nlohmann::json{{"source", h.source}}.dump());
    ASSERT_TRUE(played);
    const auto reply = nlohmann::json::parse(played->body);
    EXPECT_EQ(reply["success"], false) << played->body;
    EXPECT_NE(reply["errors"].dump(-1, ' ', false).find(h.refusal), std::string::npos) << "playground: " << played->body;

    // The agent's execution road, as `nerith analyze --execute` takes it.
    in_directory(t.path(), [&] {
      cli::Context ctx;
      ctx.project = frontend::discover_project(false);
      auto config = frontend::project_config(ctx.project, false);
      ASSERT_TRUE(config) << config.error();
      auto agent = cli::run_proposed_playbook(ctx, cli::agent_rules(ctx, *config), h.name, h.source);
      // Refused before or while it runs: a run that began reports its failure with what it did (nothing).
      ASSERT_TRUE(!agent || agent->failure);
      const std::string why = agent ? agent->failure->message() : agent.error().message();
      EXPECT_NE(why.find(h.refusal), std::string::npos) << "agent: " << why;
      if (agent) { EXPECT_TRUE(agent->actions.empty()); }
    });
  }
}

// Every road besides `run` (whose table is in tests/e2e/one_run_test.cpp),
// after two simulated blocks, however the run ends: what the road reports
// and the record it keeps agree act for act. `test` keeps no record.
struct RoadEnding {
  const char* name;
  const char* trigger;  // the daemon's event type for this playbook
  const char* tail;     // after the two blocks
  bool ok;
  const char* ending;   // the end line of the daemon's record
  const char* error;    // in each road's error; null: none
};

const RoadEnding kRoadEndings[] = {
    {"normal", "BruteForce", "  alert low \"done\"\n", true, "finished", nullptr},
    // Event data, judged at run time on every road: "null" without an event,
    // empty in the daemon's, whose event has no destination.
    {"refusal", "DDoS", "  do\n    firewall block \"{event_dest_ip}\"\n  end\n", false, "refused", "Safety: Cannot"},
    {"error", "ConfigChange", "  set z = 1 / 0\n", false, "failed", "division by zero"},
    {"bound", "ImpossibleTravel",
     "  set l = []\n  while true\n    change l = [l, \"0123456789012345678901234567890123456789\"]\n  end\n", false,
     "bound", "limit of "},  // the road's own bound: memory, or the daemon's time
};

std::string two_blocks_then(const RoadEnding& e) {
  return std::string("check ") + e.name +
         "\n  do\n    firewall block \"203.0.113.7\"\n    firewall block \"203.0.113.8\"\n  end\n" + e.tail + "end\n";
}

std::size_t domain_calls(const nlohmann::json& evidence) {
  std::size_t n = 0;
  for (const auto& r : evidence)
    if (r["tag"] == "domain_call") ++n;
  return n;
}

bool has_text(const std::string& text, const char* what) { return what && text.find(what) != std::string::npos; }

TEST(EntryPoints, EveryRoadReportsWhatItDidAndKeepsItsRecordHoweverItEnds) {
  TempDir t;
  t.write("qorv.toml", project_manifest("memory_limit_mib = 16\ntime_limit_secs = 0\n"));
  for (const RoadEnding& e : kRoadEndings) {
    t.write(fs::path("books") / (std::string(e.name) + ".qorv"), two_blocks_then(e));
    t.write(fs::path("playbooks") / (std::string(e.name) + ".qorv"),
            std::string("-- @triggers: ") + e.trigger + "\n" + two_blocks_then(e));
  }
  ServerProcess daemon("daemon", {"-p", "0", "-d", "playbooks", "--reload-interval", "0"},
                       {.cwd = t.path(), .env = {}, .drop_env = {"QORV_DAEMON_TOKEN"}, .merge_stderr = true});
  const std::uint16_t daemon_port =
      daemon.port_from(std::regex(R"(\[ostrel\] daemon listening on http://[0-9.]+:(\d+)\n)"));
  ASSERT_NE(daemon_port, 0) << daemon.until("listening");
  // The project's bounds are the ones under test: no deadline of the
  // playground's own may end a run first on a loaded machine, and its
  // memory bound is the project's (a run filling its default 256 MiB took
  // minutes under the sanitizer on a loaded machine).
  PlaygroundProcess playground({"--time-limit", "0", "--memory-limit", "16"},
                               {.cwd = t.path(), .merge_stderr = true});
  ASSERT_TRUE(playground.ready()) << playground.lines(2);
  const std::uint16_t playground_port = playground.port();

  for (const RoadEnding& e : kRoadEndings) {
    SCOPED_TRACE(e.name);
    const std::string file = "books/" + std::string(e.name) + ".qorv";
    const std::string source = two_blocks_then(e);

    // test: judged as run judges it, in simulation, with no record kept.
    const Outcome test = run_qorv({"--no-color", "test", file}, t.path());
    EXPECT_EQ(test.status, e.ok ? 0 : 1) << test.out << test.err;
    EXPECT_TRUE(has_text(test.out, e.ok ? "PASS " : "FAIL ")) << test.out;
    if (e.error) { EXPECT_TRUE(has_text(test.out + test.err, e.error)) << test.out << test.err; }
    EXPECT_FALSE(fs::exists(t.path() / ".qorv_evidence.json"));
    EXPECT_FALSE(fs::exists(t.path() / ".qorv_evidence.journal"));

    // The shell keeps its record in memory: it shows both acts, and the error.
    const Outcome shell = run_session(source, t);
    EXPECT_EQ(count_of(shell.out, "domain_call firewall.block 203.0.113."), 2u) << shell.out;
    EXPECT_EQ(count_of(shell.out, "action [firewall] block 203.0.113."), 2u) << shell.out;
    if (e.error) { EXPECT_TRUE(has_text(shell.err, e.error)) << shell.err; }

    // The daemon: the reply and its record of the event.
    const std::string id = std::string("ev-") + e.name;
    auto posted = qorv::testing::http(daemon_port, "POST", "/events", event_json(id, e.trigger));
    ASSERT_TRUE(posted && posted->status == 200);
    const auto reply = nlohmann::json::parse(posted->body);
    EXPECT_EQ(reply["actions_taken"].size(), 2u) << posted->body;
    EXPECT_EQ(domain_calls(reply["evidence"]), 2u) << posted->body;
    if (e.ok) {
      EXPECT_EQ(reply["playbooks_matched"], nlohmann::json::array({e.name})) << posted->body;
    } else {
      ASSERT_EQ(reply["playbooks_failed"].size(), 1u) << posted->body;
      EXPECT_TRUE(has_text(reply["playbooks_failed"][0].dump(), e.error)) << posted->body;
    }
    // The run's lines in the daemon's shared log: its claim, then every
    // line marked with its number.
    std::string record, mark;
    for (const auto& f : fs::directory_iterator(t.path() / ".qorv_daemon"))
      if (f.path().filename().string().starts_with("journal-")) {
        std::istringstream in(t.read(fs::relative(f.path(), t.path())).value_or(""));
        for (std::string line; std::getline(in, line);) {
          if (mark.empty() && has_text(line, ("\"event\":\"" + id + "\",").c_str()))
            mark = "{\"run\":" + std::to_string(nlohmann::json::parse(line)["run"].get<int>()) + ",";
          else if (!mark.empty() && line.starts_with(mark))
            record += line + "\n";
        }
      }
    EXPECT_EQ(count_of(record, "\"tag\":\"domain_call\""), 2u) << record;
    EXPECT_TRUE(record.ends_with(mark + "\"end\":\"" + e.ending + "\",\"done\":true}\n")) << record;

    // The playground: what it did, also before a refusal, an error or a bound.
    auto played = qorv::testing::http(playground_port, "POST", "/api/run", nlohmann::json{{"source", source}}.dump());
    ASSERT_TRUE(played) << "no reply from the playground";
    ASSERT_EQ(played->status, 200) << played->body;
    const auto run = nlohmann::json::parse(played->body);
    EXPECT_EQ(run["success"], e.ok) << played->body;
    EXPECT_EQ(run["actions"].size(), 2u) << played->body;
    EXPECT_EQ(domain_calls(run["evidence"]), 2u) << played->body;
    if (e.error) { EXPECT_TRUE(has_text(run["errors"].dump(), e.error)) << played->body; }

    // The agent's road (`nerith analyze --execute`): its report, and the
    // project's evidence cache holds the same acts.
    in_directory(t.path(), [&] {
      cli::Context ctx;
      ctx.project = frontend::discover_project(false);
      auto config = frontend::project_config(ctx.project, false);
      ASSERT_TRUE(config) << config.error();
      auto agent = cli::run_proposed_playbook(ctx, cli::agent_rules(ctx, *config), e.name, source);
      ASSERT_TRUE(agent) << agent.error().message();
      EXPECT_EQ(agent->failure.has_value(), !e.ok);
      if (agent->failure) { EXPECT_TRUE(has_text(agent->failure->message(), e.error)) << agent->failure->message(); }
      std::size_t acts = 0;
      for (const auto& [module, list] : agent->actions) acts += list.size();
      EXPECT_EQ(acts, 2u);
    });
    const Outcome exported = run_qorv({"export", "evidence"}, t.path());
    ASSERT_EQ(exported.status, 0) << exported.err;
    const auto cache = nlohmann::json::parse(exported.out);
    EXPECT_EQ(domain_calls(cache["evidence_records"]), 2u) << exported.out;
    EXPECT_EQ(cache["adapter_logs"]["firewall"].size(), 2u) << exported.out;
    fs::remove(t.path() / ".qorv_evidence.json");
  }
}

}  // namespace
}  // namespace qorv::e2e
