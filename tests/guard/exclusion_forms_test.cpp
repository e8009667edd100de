// Every spelling of a protected address, as the exclusion reads an action's
// arguments, and the ranges a project may protect.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "harness.h"
#include "facts/facts.h"
#include "vm/exclusion.h"

namespace qorv::vm::testing {
namespace {

using namespace std::string_view_literals;

const std::vector<std::string> kRanges = {"10.0.0.0/8", "fd00::/8", "192.168.1.1", "127.0.0.1/32"};

// The argument is a string_view because some rows hold a NUL: a plain C string would end at it and
// lose the "junk" after 10.1.2.3.
struct Form {
  std::string_view arg;
  const char* shown;  // the target the refusal names; nullptr: not refused
  const char* range = "10.0.0.0/8";
  bool overlaps = false;
};

TEST(ExclusionForms, TextArguments) {
  const Form forms[] = {
      {"10.1.2.3", "10.1.2.3"},
      {" 10.1.2.3", "10.1.2.3"},
      {"10.1.2.3\n", "10.1.2.3"},
      {"\t10.1.2.3\u00a0", "10.1.2.3"},
      {"167838211", "167838211"},                // one 32-bit number
      {"0x0a010203", "0x0a010203"},              // hexadecimal
      {"0xA.1.2.3", "0xA.1.2.3"},
      {"10.66051", "10.66051"},                  // a.b: b fills three bytes
      {"10.1.515", "10.1.515"},                  // a.b.c: c fills two bytes
      {"012.1.2.3", "012.1.2.3"},                // octal 10 to inet_aton
      {"010.1.2.3", "010.1.2.3"},                // decimal 10 to other readers
      {"+10.1.2.3", "+10.1.2.3"},
      {"10.1.2.3:443", "10.1.2.3:443"},
      {"::ffff:10.1.2.3", "::ffff:10.1.2.3"},
      {"::FFFF:a01:203", "::FFFF:a01:203"},
      {"[::ffff:10.1.2.3]:443", "[::ffff:10.1.2.3]:443"},
      {"0.0.0.0/0", "0.0.0.0/0", "10.0.0.0/8", true},
      {"10.1.2.0/24", "10.1.2.0/24", "10.0.0.0/8", true},
      {"8.0.0.0/6", "8.0.0.0/6", "10.0.0.0/8", true},
      {"10.0.0.0/255.0.0.0", "10.0.0.0/255.0.0.0", "10.0.0.0/8", true},
      {"9.255.255.250-10.0.0.1", "9.255.255.250-10.0.0.1", "10.0.0.0/8", true},
      {"fd12::1", "fd12::1", "fd00::/8"},
      {"fd00::1%eth0", "fd00::1%eth0", "fd00::/8"},
      {"fc00::/7", "fc00::/7", "fd00::/8", true},
      {"::/0", "::/0", "10.0.0.0/8", true},
      {"192.168.1.1", "192.168.1.1", "192.168.1.1"},
      {"block 10.1.2.3 now", "10.1.2.3"},        // a word among others
      {"8.8.8.8,10.1.2.3", "10.1.2.3"},
      // Control characters and NUL separate words; embedded IPv4; loopback.
      {"10.1.2.3\0"sv, "10.1.2.3"},
      {"10.1.2.3\0junk"sv, "10.1.2.3"},
      {"8.8.8.8\x01" "10.1.2.3", "10.1.2.3"},
      {"::10.1.2.3", "::10.1.2.3"},
      {"64:ff9b::10.1.2.3", "64:ff9b::10.1.2.3"},
      {"64:ff9b::a01:203", "64:ff9b::a01:203"},
      {"::ffff:0:10.1.2.3", "::ffff:0:10.1.2.3"},
      {"2002:a01:203::1", "2002:a01:203::1"},
      {"2001:0:4136:e378:8000:63bf:f5fe:fdfc", "2001:0:4136:e378:8000:63bf:f5fe:fdfc"},
      {"localhost", "localhost", "127.0.0.1/32"},
      {"fe80::1%x 10.1.2.3", "10.1.2.3"},  // a zone index that holds a blank
      {"localhost.", "localhost.", "127.0.0.1/32"},
      // Not protected, or not an address at all.
      {"11.1.2.3", nullptr},
      {"8.0.0.0/7", nullptr},
      {"192.168.1.2", nullptr},
      {"8.8.8.8:53", nullptr},
      {"::ffff:11.0.0.1", nullptr},
      {"2001:db8::1", nullptr},
      {"fe80::1%eth0", nullptr},
      {"host-10", nullptr},
      {"dc01.corp", nullptr},
      {"10.1.2.3.4", nullptr},
      {"256.1.2.3", nullptr},
      {"10..2.3", nullptr},
      {"10.1.2.3/33", nullptr},
      {"", nullptr},
  };
  const auto ranges = read_exclusions(kRanges);
  for (const auto& f : forms) {
    // Building the string from the view keeps its full length, so bytes after a NUL reach the
    // exclusion.
    const Value arg{std::string(f.arg)};
    const auto hit = find_excluded(std::span<const Value>(&arg, 1), ranges);
    if (!f.shown) {
      EXPECT_FALSE(hit) << f.arg << " refused for " << hit->range;
      // A row that must pass has no hit to look into, so the checks below are skipped for it.
      continue;
    }
    // ASSERT rather than EXPECT, since the next lines read through hit; a miss here ends the whole
    // test, not just this row.
    ASSERT_TRUE(hit) << f.arg;
    EXPECT_EQ(hit->address, f.shown) << f.arg;
    EXPECT_EQ(hit->range, f.range) << f.arg;
    EXPECT_EQ(hit->overlaps, f.overlaps) << f.arg;
  }
}

TEST(ExclusionForms, EveryKindOfValueAtAnyDepth) {
  const auto ranges = read_exclusions(kRanges);
  Object obj;
  obj.set("ip", Value("10.1.2.3"));
  // The address is put where a walk could miss it: as a double, as an address value of its own
  // kind, three lists down after a harmless sibling, and under an object's key.
  const std::vector<std::pair<const char*, Value>> refused = {
      {"number", Value(167838211.0)},
      {"address value", Value::ip("10.1.2.3")},
      {"nested list", Value::list({Value("8.8.8.8"), Value::list({Value::list({Value("10.1.2.3")})})})},
      {"object member", Value(obj)},
  };
  for (const auto& [why, v] : refused) EXPECT_TRUE(find_excluded(std::span<const Value>(&v, 1), ranges)) << why;
  const std::vector<Value> passed = {Value(), Value(true), Value(8.0 * 16777216), Value::list({Value("8.8.8.8")})};
  EXPECT_FALSE(find_excluded(passed, ranges));

  // Lists nested far deeper than any stack would allow recursion for.
  Value deep("10.1.2.3");
  // Each turn wraps the value so far in a one-item list, so the address ends up under 100000 lists
  // and is found only by a walk that gets to the bottom.
  for (int i = 0; i < 100000; ++i) deep = Value::list({std::move(deep)});
  EXPECT_TRUE(find_excluded(std::span<const Value>(&deep, 1), ranges));
}

TEST(ExclusionForms, EveryVerbButTheExemptOnesIsJudged) {
  // Each entry of the exempt table, in any letter case.
  for (const char* v : {"allow", "unblock", "unlock", "enable", "restore", "rollback", "release", "unisolate",
                        "unquarantine", "reconnect", "get", "list", "query", "scan", "read", "exists", "check",
                        "verify", "lookup", "resolve", "search", "describe", "inspect", "SCAN", "Unblock",
                        // folded as every verb is: a fullwidth scan is scan
                        "\uff53\uff43\uff41\uff4e"}) {
    // Both predicates are asked, so that the two cannot drift apart and call the same verb exempt
    // and restricting at once.
    EXPECT_TRUE(facts::is_exempt_verb("firewall", v)) << v;
    EXPECT_FALSE(facts::is_restricting_verb("firewall", v)) << v;
  }
  // Whatever restricts, reads as something new, or only looks like an
  // exempt verb: a Cyrillic "о", "с" or "е", a Greek "ο", a zero-width
  // joiner, a trailing blank, bytes that are not UTF-8.
  for (std::string_view v : {"block", "BLOCK", "contain", "reject", "ban", "blackhole", "sinkhole", "suspend",
                             "shutdown", "disconnect", "block_ip", "bl\u043eck", "\u0455can", "s\u0441an",
                             "g\u0435t", "unbl\u03bfck", "sc\u200dan", "scan ",
                             "scan\xff", "\xff", "", "unblock_all_and_block", "frobnicate"}) {
    // Restricting is the default: an unknown verb such as frobnicate is judged too. The exempt
    // word must be the whole verb, so unblock_all_and_block gains nothing from how it starts, and
    // folding brings a fullwidth scan back to scan but leaves Cyrillic and Greek lookalikes as
    // they are.
    EXPECT_TRUE(facts::is_restricting_verb("firewall", v)) << v;
  }
}

TEST(ExclusionForms, ThePredicateNeedsNoMachine) {
  const auto ranges = read_exclusions(kRanges);
  const Value target("10.1.2.3");
  const std::span<const Value> args(&target, 1);
  // The whole sentence is compared, so a change to the wording, the dash or the file name shows up
  // here.
  EXPECT_EQ(exclusion_refusal("contain", args, ranges),
            "Safety: Cannot contain IP 10.1.2.3 \u2014 it is in the excluded range 10.0.0.0/8 defined in "
            "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.");
  // Three separate reasons for no refusal follow: a verb that lifts a restriction, no protected
  // ranges, and a target outside them.
  EXPECT_FALSE(exclusion_refusal("unblock", args, ranges));
  EXPECT_FALSE(exclusion_refusal("contain", args, {}));
  const Value other("8.8.8.8");
  EXPECT_FALSE(exclusion_refusal("contain", std::span<const Value>(&other, 1), ranges));
}

TEST(ExclusionForms, SharedListsAreReadOnce) {
  // A list holding itself twice, sixty times over: 2^60 leaves, 61 storages.
  const auto ranges = read_exclusions(kRanges);
  Value l = Value::list({Value("8.8.8.8")});
  // Both items are the same list, so the leaves double each turn while one new storage is added.
  // The walk has to remember which storages it has read; going leaf by leaf, it would not end in
  // any useful time.
  for (int i = 0; i < 60; ++i) l = Value::list({l, l});
  EXPECT_FALSE(find_excluded(std::span<const Value>(&l, 1), ranges));
  // The address comes after the shared part: skipping storages already read must not cut the walk
  // short before later items.
  Value hit = Value::list({l, Value("10.1.2.3")});
  EXPECT_TRUE(find_excluded(std::span<const Value>(&hit, 1), ranges));
}

TEST(ExclusionForms, ProtectedRangesThatRead) {
  for (const char* r : {"10.0.0.0/8", "127.0.0.1", "0.0.0.0/0", "fd00::/8", "::/0", " 10.0.0.0/8 ", "10.1.2.0/+24",
                        "10.0.0.0/255.0.0.0", "::ffff:10.0.0.0/104", "10.0.0.1-10.0.0.9"})
    EXPECT_FALSE(support::address_readings(r).empty()) << r;
  // Text that is almost a range must give nothing rather than a shorter reading: 33 is past the 32
  // bits of IPv4 and 129 past the 128 of IPv6, and trailing junk or a second prefix spoils the
  // whole entry.
  for (const char* r : {"", "10.0.0.0/33", "10.0.0.0/", "bad/8", "10.1.2.0/-24", "::/129", "10.0.0.0/8 junk",
                        "10.0.0.0/8/8", "1:2:3:4:5:6:7:8:9", "[::1"})
    EXPECT_TRUE(support::address_readings(r).empty()) << r;
}

TEST(ExclusionForms, RefusalNamesTheVerbAndWhetherTheTargetIsARange) {
  // The verb is given as Isolate and shown in lower case; the true flag turns "is in" into
  // "overlaps".
  EXPECT_EQ(exclusion_message("Isolate", {"10.1.2.0/24", "10.0.0.0/8", true}),
            "Safety: Cannot isolate IP 10.1.2.0/24 \u2014 it overlaps the excluded range 10.0.0.0/8 defined in "
            "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.");
  // The escape byte in the target must come out as the visible text \x1b, so that a printed
  // refusal cannot steer the terminal that shows it.
  EXPECT_EQ(exclusion_message("deny", {"fd00::1%\x1b[2J", "fd00::/8", false}),
            "Safety: Cannot deny IP fd00::1%\\x1b[2J \u2014 it is in the excluded range fd00::/8 defined in "
            "integrations/firewall.toml. This is a safety exclusion and cannot be overridden by playbook code.");
}

// The guard applies the exclusion to every restricting verb of every module.
TEST(ExclusionForms, EveryModuleAndRestrictingVerb) {
  constexpr std::uint8_t kEdr = 4, kLinux = 8, kUnknown = 255;
  struct Call {
    std::uint8_t module;
    const char* verb;
    bool refused;
  };
  // The verb decides, not the module: an id of 255 is still refused for quarantine, while module 4
  // is refused for isolate and let through for scan.
  const Call calls[] = {{3, "deny", true},         {3, "drop", true},       {3, "Block", true},
                        {kLinux, "block", true},   {kEdr, "isolate", true}, {kUnknown, "quarantine", true},
                        {3, "allow", false},       {3, "unblock", false},   {kEdr, "scan", false}};
  for (const auto& c : calls) {
    // A new rig for each row, so the list of recorded actions read below holds nothing from an
    // earlier row.
    Rig r(GuardConfig{FirewallSection{kRanges}});
    Fn f;
    f << op(Opcode::BeginDo);
    f.text("10.1.2.3") << Instr::domain_call(0, c.module, 1);
    auto out = r.guard.execute_module(module_of({f.f}, {c.verb}));
    EXPECT_EQ(!out, c.refused) << c.verb;
    if (c.refused) {
      // An error alone could come after the action was carried out; the empty list shows that the
      // refusal came first.
      EXPECT_TRUE(r.guard.adapters().actions().empty()) << c.verb;
    }
  }
}

}  // namespace
}  // namespace qorv::vm::testing

namespace qorv::vm::testing {
namespace {

// The one rule on what an action's targets are: words of texts and
// addresses, lists and objects walked with their keys; null, booleans,
// durations and numbers count nothing (a number is still read as an address).
TEST(ValueTargets, OneRule) {
  Object o;
  o.set("10.1.2.3", Value("2h"));
  o.set("ws-9", Value(true));
  const Value args[] = {Value(), Value(true), Value(Duration{86400, 0}), Value(42.0), Value("ws-1 ws-2"),
                        Value(List{std::vector<Value>{Value("ws-3"), Value(o)}})};
  std::vector<std::string> words;
  std::uint64_t n = 0;
  // The callback gets a word and how much it counts. The word is a view, so it is copied into a
  // string before it is kept.
  for_each_value_target(args, [&](std::string_view w, std::uint64_t c) {
    words.emplace_back(w);
    n += c;
  });
  // The object's keys come before its values, hence 2h after ws-9. Null, the booleans and the
  // duration give no word at all.
  EXPECT_EQ(words, (std::vector<std::string>{"42", "ws-1", "ws-2", "ws-3", "10.1.2.3", "ws-9", "2h"}));
  // Seven words but a count of six: 42 is handed over to be read as an address, yet counts as zero
  // targets.
  EXPECT_EQ(n, 6u);
  const auto ranges = read_exclusions(kRanges);
  // Here the protected address is a key, with 2h as its value, so a walk over values alone would
  // let it pass.
  const Value keyed(o);
  EXPECT_TRUE(find_excluded(std::span<const Value>(&keyed, 1), ranges));
}

// The kind picks how a name is compared with the entries. Entries are folded like the arguments:
// CA-Server. is matched by ca-server below.
const std::vector<SafetyList> kLists = {
    {"edr", "integrations/edr.toml", "exclude_hosts", NameKind::Host, {"domain-controller-01", "CA-Server."}},
    {"iam", "integrations/iam.toml", "exclude_users", NameKind::User, {"break-glass"}},
    {"aws", "integrations/aws.toml", "[s3] exclude_buckets", NameKind::Bucket, {"public-website-assets"}},
    {"kube", "integrations/kubernetes.toml", "[safety] exclude_namespaces", NameKind::Namespace, {"kube-system"}},
    {"kube", "integrations/kubernetes.toml", "[safety] exclude_pods", NameKind::Name, {"coredns"}},
    {"linux", "integrations/linux.toml", "[safety] exclude_paths", NameKind::Path, {"/etc/ssh"}},
};

struct NameCase {
  std::string_view module, verb;
  std::string arg;
  bool refused;
};

TEST(SafetyLists, EveryRestrictingVerbOfTheModuleAndEverySpelling) {
  const SafetyNets nets = read_safety_nets({}, kLists);
  // A host matches with a domain after it but not before it, a user without its @ part, a bucket
  // inside an s3 URL or an ARN. Of kube-system/anything the namespace list takes the first part,
  // of default/coredns the pod list the last. /etc/ssh/../ssh/sshd_config resolves to a path under
  // /etc/ssh, while /etc/sshd merely starts with the same letters.
  const NameCase cases[] = {
      {"edr", "isolate", "domain-controller-01", true},
      {"edr", "contain", "DOMAIN-CONTROLLER-01.", true},
      {"edr", "isolate", "domain-controller-01.corp.example", true},
      {"edr", "isolate", "\uff44omain-controller-01", true},
      {"edr", "isolate", "ws-1 ca-server", true},
      {"edr", "isolate", "domain-controller-010", false},
      {"edr", "isolate", "corp.domain-controller-01", false},
      {"edr", "unisolate", "domain-controller-01", false},  // lifts a restriction
      {"edr", "get", "domain-controller-01", false},        // only reads
      {"iam", "isolate", "domain-controller-01", false},    // another module's list
      {"iam", "lock", "Break-Glass@corp.example", true},
      {"iam", "disable", "break-glass-2", false},
      {"aws", "remove_public_access", "s3://public-website-assets/index.html", true},
      {"aws", "delete", "arn:aws:s3:::public-website-assets", true},
      {"kube", "delete", "kube-system/anything", true},
      {"kube", "isolate", "default/coredns", true},
      {"kube", "isolate", "default/web", false},
      {"linux", "delete", "/etc/ssh/../ssh/sshd_config", true},
      {"linux", "delete", "/etc/sshd", false},
  };
  for (const auto& c : cases) {
    const Value arg(c.arg);
    EXPECT_EQ(safety_refusal(c.module, c.verb, std::span<const Value>(&arg, 1), nets).has_value(), c.refused)
        << c.module << " " << c.verb << " " << c.arg;
  }
  const Value dc("domain-controller-01.corp.example");
  // The refusal shows the target as the caller wrote it and the entry as the list has it, so a
  // reader can see why a longer name matched.
  EXPECT_EQ(safety_refusal("edr", "Isolate", std::span<const Value>(&dc, 1), nets),
            "Safety: Cannot isolate domain-controller-01.corp.example \u2014 it matches domain-controller-01 in "
            "exclude_hosts defined in integrations/edr.toml. This is a safety exclusion and cannot be overridden by "
            "playbook code.");
}

}  // namespace
}  // namespace qorv::vm::testing
