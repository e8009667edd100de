// The gate on the values a run holds: every spelling of a protected target
// is refused, read as something else or not read at all, never acted on;
// what acts receives the canonical text the gate judged.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "values/argument_judge.h"

namespace qorv::vm::testing {
namespace {

using namespace std::string_view_literals;
using facts::TargetKind;

// Feeds target values to the gate with an action and a set of protected entries, and checks
// whether the action is refused or which text goes on to the adapter. Many tests go through
// judge(), which runs the static reading and the rewriting judgement on one value and expects the
// same verdict from both. Others call judge_arguments for whole argument lists, read_nets for the
// lists themselves or for_each_value_target for the counting walk, or run a small module on a full
// guard. The address tests share these four ranges through ranges(); the name and path tests build
// nets from kLists.
const std::vector<std::string> kRanges = {"10.0.0.0/8", "fd00::/8", "192.168.1.1", "127.0.0.1/32"};

// An unreadable spec fails the running test but does not stop it: the caller gets empty nets, so
// later checks may fail as a consequence.
gate::Nets nets_of(std::vector<gate::ListSpec> specs) {
  auto nets = gate::read_nets(specs);
  EXPECT_TRUE(nets) << nets.error();
  return nets ? std::move(*nets) : gate::Nets{};
}

// Built on first use, inside a test, so a read failure is reported against that test and not
// during static initialisation.
const gate::Nets& ranges() {
  static const gate::Nets nets = nets_of({GuardConfig::ranges(kRanges)});
  return nets;
}

// An action with the kind its target is read as.
struct Act {
  std::string_view module, verb;
  TargetKind kind;
};
Act block() { return Act{"firewall", "block", TargetKind::Address}; }

// The refusal of one argument, or what the adapter would receive.
struct Judged {
  // Empty means the action may go ahead; arg then holds the value as the gate rewrote it.
  std::optional<gate::Refusal> refusal;
  Value arg;
};
Judged judge(const Act& a, Value v, const gate::Nets& nets) {
  const gate::Action action{a.module, a.verb};
  // The static reading's judgement, which puts nothing in place and reads
  // through a table of readings, refuses alike: the second time finds the
  // readings (and a pass) kept.
  gate::TargetReads reads;
  std::optional<gate::Refusal> seen[2];
  // These readings must come before judge_target_value: once that has written the canonical text
  // into v, they would no longer see the spelling under test.
  for (auto& s : seen) s = refusal_of_target(action, a.kind, v, nets, reads);
  Judged j{judge_target_value(action, a.kind, v, nets), {}};
  // Comparing texts, with a placeholder for no refusal, catches a differing reason as well as a
  // differing verdict.
  for (const auto& s : seen) EXPECT_EQ(s ? s->text : "(acted on)", j.refusal ? j.refusal->text : "(acted on)");
  j.arg = std::move(v);
  return j;
}

TEST(GateValues, EverySpellingOfAProtectedAddressIsRefused) {
  for (std::string_view s : std::initializer_list<std::string_view>{"10.1.2.3"sv, " 10.1.2.3", "10.1.2.3\n", "167838211", "0x0a010203", "0xA.1.2.3", "10.66051", "10.1.515",
        "012.1.2.3", "010.1.2.3", "+10.1.2.3", "10.1.2.3:443", "::ffff:10.1.2.3", "::FFFF:a01:203",
        "[::ffff:10.1.2.3]:443", "0.0.0.0/0", "10.1.2.0/24", "8.0.0.0/6", "10.0.0.0/255.0.0.0",
        "9.255.255.250-10.0.0.1", "fd12::1", "fd00::1%eth0", "fc00::/7", "::/0", "192.168.1.1", "block 10.1.2.3 now",
        "8.8.8.8,10.1.2.3", "10.1.2.3\0"sv, "10.1.2.3\0junk"sv, "::10.1.2.3", "64:ff9b::10.1.2.3", "64:ff9b::a01:203",
        "2002:a01:203::1", "2001:0:4136:e378:8000:63bf:f5fe:fdfc", "localhost", "localhost.", "10.1.2.3/0x20", "any",
        "10.1.2.*", "http://10.1.2.3/", "user@10.1.2.3", "10.1.2.3\u00ad", "\uff11\uff10\u3002\uff11\u3002\uff12\u3002\uff13",
        "10.1.2.3/32 ", "", "10.1.2.3.4", "256.1.2.3", "10..2.3", "10.1.2.3/33", "host-10"}) {
    // The string is built from the view's length, so what follows a NUL also reaches the gate.
    const auto j = judge(block(), Value(std::string(s)), ranges());
    EXPECT_TRUE(j.refusal) << "acted on: " << s;
  }
}

TEST(GateValues, StandardFormsActOnTheirCanonicalText) {
  const std::pair<std::string_view, std::string_view> forms[] = {
      {"11.1.2.3", "11.1.2.3"},       {"8.0.0.0/7", "8.0.0.0/7"},   {"192.168.1.2", "192.168.1.2"},
      {"2001:DB8::1", "2001:db8::1"}, {"2001:db8:0:0:0:0:0:1", "2001:db8::1"},
      {"203.0.113.9/24", "203.0.113.0/24"}, {"\uff12\uff10\uff13.0.113.5", "203.0.113.5"},
  };
  for (const auto& [in, want] : forms) {
    const auto j = judge(block(), Value(std::string(in)), ranges());
    ASSERT_FALSE(j.refusal) << in << ": " << j.refusal->text;
    ASSERT_TRUE(j.arg.text()) << in;
    EXPECT_EQ(*j.arg.text(), want) << in;
  }
}

TEST(GateValues, EveryKindOfValueAtAnyDepth) {
  Object obj;
  obj.set("ip", Value("10.1.2.3"));
  const std::vector<std::pair<const char*, Value>> refused = {
      {"number", Value(167838211.0)},
      {"address value", Value::ip("10.1.2.3")},
      {"nested list", Value::list({Value("8.8.8.8"), Value::list({Value::list({Value("10.1.2.3")})})})},
      {"object member", Value(obj)},
  };
  for (const auto& [why, v] : refused) EXPECT_TRUE(judge(block(), v, ranges()).refusal) << why;
  const auto nested = judge(block(), Value::list({Value("8.8.8.8"), Value::list({Value("2001:DB8::1")})}), ranges());
  ASSERT_FALSE(nested.refusal);
  // The display texts show that the inner address was rewritten while the nesting and the other
  // element stayed.
  EXPECT_EQ(display(nested.arg), display(Value::list({Value("8.8.8.8"), Value::list({Value("2001:db8::1")})})));

  // Far deeper than any target anyone writes: refused, not walked.
  Value deep("8.8.8.8");
  for (int i = 0; i < 100000; ++i) deep = Value::list({std::move(deep)});
  const auto j = judge(block(), deep, ranges());
  ASSERT_TRUE(j.refusal);
  EXPECT_EQ(j.refusal->kind, gate::RefusalKind::NotStandard);
}

TEST(GateValues, SharedListsAreJudgedOnce) {
  // A list holding itself twice, sixty times over: 2^60 leaves, 61 storages.
  Value l = Value::list({Value("8.8.8.8")});
  for (int i = 0; i < 60; ++i) l = Value::list({l, l});
  // Passing needs a walk that remembers the lists it has judged, as visiting 2^60 leaves would not
  // finish.
  EXPECT_FALSE(judge(block(), l, ranges()).refusal);
  // The protected address follows the shared list, so skipping repeats must not end the walk
  // early.
  EXPECT_TRUE(judge(block(), Value::list({l, Value("10.1.2.3")}), ranges()).refusal);
}

TEST(GateValues, NoTargetAndMarkerWords) {
  // With nothing protected, a refusal in the cases that use these nets comes from a missing target
  // or from one that does not read as its kind.
  const gate::Nets none;
  const gate::Action block_action{"firewall", "block"};
  // Gives one form byte per argument: an empty string stands for an expression, another word for
  // the bare word written there, looked up by module.
  const auto forms = [](std::initializer_list<std::string_view> words, std::string_view module) {
    std::string f;
    for (auto w : words) f.push_back(static_cast<char>(w.empty() ? facts::form::kExpr : facts::word_form(module, w)));
    return f;
  };
  // The form bytes are viewed and not copied, so f must outlive the call; the temporaries passed
  // below do.
  const auto judge_all = [](const gate::Action& a, const std::string& f, std::vector<Value>& args, const gate::Nets& n) {
    return judge_arguments(a, {reinterpret_cast<const std::uint8_t*>(f.data()), f.size()}, args, n);
  };
  // `firewall block ip attacker`: `ip` holds nothing (a marker), attacker an address.
  std::vector<Value> args = {Value(), Value("203.0.113.5")};
  EXPECT_FALSE(judge_all(block_action, forms({"ip", "attacker"}, "firewall"), args, none));
  // `firewall block ip attaker_ip`: a misspelt name holds nothing either.
  args = {Value(), Value()};
  auto r = judge_all(block_action, forms({"ip", "attaker_ip"}, "firewall"), args, none);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, gate::RefusalKind::NoTarget);
  // `edr kill host h pid 42`: every bare word that holds nothing is a marker.
  args = {Value(), Value("ws-042"), Value(), Value(4242.0)};
  EXPECT_FALSE(judge_all(gate::Action{"edr", "kill"}, forms({"host", "", "pid", ""}, "edr"), args, none));
  // A null where a target stands.
  args = {Value("ws-1"), Value()};
  r = judge_all(gate::Action{"edr", "isolate"}, forms({"", ""}, "edr"), args, none);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->kind, gate::RefusalKind::NoTarget);
  // An option is told by its kind: a duration names nothing, and what
  // follows it is judged like any target.
  args = {Value(), Value("203.0.113.5"), Value(), Value(Duration{7200, 0})};
  EXPECT_FALSE(judge_all(block_action, forms({"ip", "", "for", ""}, "firewall"), args, none));
  args = {Value(), Value(), Value(), Value(Duration{7200, 0})};
  // The duration is no target and the other three slots are null, so nothing is left to act on.
  EXPECT_TRUE(judge_all(block_action, forms({"ip", "", "for", ""}, "firewall"), args, none));
  args = {Value("203.0.113.5"), Value(), Value(Duration{7200, 0}), Value("10.1.2.3")};
  EXPECT_TRUE(judge_all(block_action, forms({"", "for", "", ""}, "firewall"), args, ranges()));
  // A number where the duration stood is a target, and no address.
  args = {Value("203.0.113.5"), Value(), Value(7200.0)};
  EXPECT_TRUE(judge_all(block_action, forms({"", "for", ""}, "firewall"), args, none));
  // An exempt verb is not judged.
  args = {Value("10.1.2.3 and more")};
  // The text holds a protected address and ranges() is in force, so the pass comes from the verb.
  EXPECT_FALSE(judge_all(gate::Action{"firewall", "unblock"}, forms({""}, "firewall"), args, ranges()));
}

TEST(GateValues, RefusalTexts) {
  // A single address "is in" the excluded range, while the /24 further down "overlaps" it although
  // it lies wholly inside. The whole text is compared, so a change of wording has to be made here
  // as well.
  auto j = judge(block(), Value("10.1.2.3"), ranges());
  ASSERT_TRUE(j.refusal);
  EXPECT_EQ(j.refusal->text,
            "Safety: Cannot block IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
            "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.");
  j = judge(Act{"edr", "Isolate", TargetKind::Host}, Value("10.1.2.0/24"),
            ranges());
  ASSERT_TRUE(j.refusal);  // a protected range, whatever the kind
  j = judge(block(), Value("10.1.2.0/24"), ranges());
  ASSERT_TRUE(j.refusal);
  EXPECT_EQ(j.refusal->text,
            "Safety: Cannot block IP 10.1.2.0/24 \u2014 it overlaps the excluded range 10.0.0.0/8 defined in "
            "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.");
  // The zone part carries an ESC byte, which a terminal would act on when the message is printed;
  // the refusal text must leave it out.
  j = judge(block(), Value("fd00::1%\x1b[2J"), ranges());
  ASSERT_TRUE(j.refusal);
  EXPECT_EQ(j.refusal->text.find('\x1b'), std::string::npos) << j.refusal->text;
}

// The guard judges every restricting verb of every module by the same gate.
TEST(GateValues, TheGuardJudgesEveryModuleAndRestrictingVerb) {
  constexpr std::uint8_t kEdr = 4, kLinux = 8, kUnknown = 255;
  struct Call {
    std::uint8_t module;
    const char* verb;
    bool refused;
  };
  // Neither the verb's case nor the module may matter: Block is refused like block, and module
  // code 255 is judged too. The last three verbs do not restrict, so the same protected address
  // passes.
  const Call calls[] = {{3, "deny", true},         {3, "drop", true},       {3, "Block", true},
                        {kLinux, "block", true},   {kEdr, "isolate", true}, {kUnknown, "quarantine", true},
                        {3, "allow", false},       {3, "unblock", false},   {kEdr, "scan", false}};
  for (const auto& c : calls) {
    // A fresh guard per call keeps the adapters' log to that one call.
    Rig r(GuardConfig{.lists = {GuardConfig::ranges(kRanges)}});
    Fn f;
    f << op(Opcode::BeginDo);
    f.text("10.1.2.3") << Instr::domain_call(0, c.module, 1);
    auto out = r.guard.execute_module(module_of({f.f}, {c.verb}));
    EXPECT_EQ(!out, c.refused) << c.verb;
    if (c.refused) {
      // A failed run alone would not show that the action stopped before the adapters; the empty
      // log does.
      EXPECT_TRUE(r.guard.adapters().actions().empty()) << c.verb;
    }
  }
}

// The file and key given here reappear in the refusal text. "CA-Server." has capitals and a final
// dot, yet has to match the argument ca-server.
const std::vector<gate::ListSpec> kLists = {
    {"edr", "integrations/edr.toml", "exclude_hosts", TargetKind::Host, {"domain-controller-01", "CA-Server."}},
    {"iam", "integrations/iam.toml", "exclude_users", TargetKind::User, {"break-glass"}},
    {"aws", "integrations/aws.toml", "[s3] exclude_buckets", TargetKind::Bucket, {"public-website-assets"}},
    {"kube", "integrations/kubernetes.toml", "[safety] exclude_namespaces", TargetKind::Namespace, {"kube-system"}},
    {"kube", "integrations/kubernetes.toml", "[safety] exclude_pods", TargetKind::Pod, {"coredns"}},
    {"linux", "integrations/linux.toml", "[safety] exclude_paths", TargetKind::Path, {"/etc/ssh"}},
    {"docker", "integrations/docker.toml", "[safety] exclude_containers", TargetKind::Container, {"qorv-daemon"}},
};

TEST(GateValues, SafetyListsHoldEveryRestrictingVerbOfTheirModule) {
  const gate::Nets nets = nets_of(kLists);
  struct Case {
    std::string_view module, verb;
    TargetKind kind;
    std::string arg;
    bool refused;
  };
  // The near misses show where a match ends: domain-controller-01.corp.example is the listed host
  // with a domain added, while domain-controller-010 is another host. Paths match by whole
  // components and in both directions: /etc is refused because /etc/ssh lies under it,
  // /etc/ssh/../ssh/sshd_config because it resolves to a file below it, and /etc/sshd passes. User
  // 0 is refused although kLists does not spell it.
  const Case cases[] = {
      {"edr", "isolate", TargetKind::Host, "domain-controller-01", true},
      {"edr", "contain", TargetKind::Host, "DOMAIN-CONTROLLER-01.", true},
      {"edr", "isolate", TargetKind::Host, "domain-controller-01.corp.example", true},
      {"edr", "isolate", TargetKind::Host, "\uff44omain-controller-01", true},
      {"edr", "isolate", TargetKind::Host, "domain-controller-\u00ad01", true},
      {"edr", "isolate", TargetKind::Host, "domain-controller-*", true},
      {"edr", "isolate", TargetKind::Host, "ws-1 ca-server", true},
      {"edr", "isolate", TargetKind::Host, "domain-controller-010", false},
      {"edr", "isolate", TargetKind::Host, "ws-1", false},
      {"iam", "lock", TargetKind::User, "Break-Glass@corp.example", true},
      {"iam", "lock", TargetKind::User, "CORP\\break-glass", true},
      {"iam", "lock", TargetKind::User, "0", true},
      {"iam", "disable", TargetKind::User, "break-glass-2", false},
      {"aws", "delete", TargetKind::Bucket, "s3://public-website-assets/index.html", true},
      {"aws", "delete", TargetKind::Bucket, "arn:aws:s3:::public-website-assets", true},
      {"kube", "delete", TargetKind::Namespace, "namespace/kube-system", true},
      {"kube", "delete", TargetKind::Namespace, "kube-system", true},
      {"kube", "delete", TargetKind::Pod, "coredns", true},
      {"kube", "delete", TargetKind::Pod, "web-1", false},
      {"linux", "delete", TargetKind::Path, "/etc", true},
      {"linux", "delete", TargetKind::Path, "/etc/ssh/../ssh/sshd_config", true},
      {"linux", "delete", TargetKind::Path, "../../../../../../etc/ssh", true},
      {"linux", "delete", TargetKind::Path, "/etc/ss*", true},
      {"linux", "delete", TargetKind::Path, "/proc/self/root/etc/ssh", true},
      {"linux", "delete", TargetKind::Path, "/etc/sshd", false},
      {"docker", "stop", TargetKind::Container, "qorv-daemon", true},
      {"docker", "stop", TargetKind::Container, "web", false},
  };
  for (const auto& c : cases) {
    const auto j = judge(Act{c.module, c.verb, c.kind}, Value(c.arg), nets);
    EXPECT_EQ(j.refusal.has_value(), c.refused) << c.module << " " << c.verb << " " << c.arg
                                                 << (j.refusal ? ": " + j.refusal->text : std::string());
  }
  // The verb is written Isolate but shown in lower case, and the text names both the argument and
  // the list entry it matched.
  const auto j = judge(Act{"edr", "Isolate", TargetKind::Host},
                       Value("domain-controller-01.corp.example"), nets);
  ASSERT_TRUE(j.refusal);
  EXPECT_EQ(j.refusal->text,
            "Safety: Cannot isolate domain-controller-01.corp.example \u2014 it matches domain-controller-01 in "
            "exclude_hosts defined in integrations/edr.toml. This is a safety exclusion and cannot be overridden by "
            "playbook code.");
}

TEST(GateValues, ListsThatDoNotReadAreRefused) {
  // The bad entries are a wildcard host, a hexadecimal prefix length and a path without a leading
  // slash. Reading must fail and not drop the entry, since a dropped entry would leave its target
  // unprotected.
  for (auto spec : std::vector<gate::ListSpec>{
           {"edr", "integrations/edr.toml", "exclude_hosts", TargetKind::Host, {"dc-*"}},
           GuardConfig::ranges({"10.0.0.0/0x8"}),
           {"linux", "integrations/linux.toml", "[safety] exclude_paths", TargetKind::Path, {"etc/ssh"}}}) {
    // One spec is read at a time, so a failure of one cannot hide that another was accepted.
    EXPECT_FALSE(gate::read_nets(std::span<const gate::ListSpec>(&spec, 1))) << spec.entries.front();
  }
}

}  // namespace
}  // namespace qorv::vm::testing

namespace qorv::vm::testing {
namespace {

// The walk the intents count words by: words of texts and addresses, lists
// and objects walked with their keys; null, booleans, durations and numbers
// count nothing (a number is still offered).
TEST(ValueTargets, OneRule) {
  Object o;
  o.set("10.1.2.3", Value("2h"));
  o.set("ws-9", Value(true));
  const Value args[] = {Value(), Value(true), Value(Duration{86400, 0}), Value(42.0), Value("ws-1 ws-2"),
                        Value(List{std::vector<Value>{Value("ws-3"), Value(o)}})};
  std::vector<std::string> words;
  std::uint64_t n = 0;
  for_each_value_target(args, [&](std::string_view w, std::uint64_t c) {
    words.emplace_back(w);
    n += c;
  });
  EXPECT_EQ(words, (std::vector<std::string>{"42", "ws-1", "ws-2", "ws-3", "10.1.2.3", "ws-9", "2h"}));
  // Seven words are offered but six counted, because 42 comes with a count of 0.
  EXPECT_EQ(n, 6u);
}

}  // namespace
}  // namespace qorv::vm::testing
