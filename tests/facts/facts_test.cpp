// The modules table read from outside: the one name of each module word,
// verbs folded as names are, the shape of an action, and that every row is
// reached from source through the compiler to the machine's name.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "codegen/codegen.h"
#include "facts/facts.h"
#include "ir/module.h"
#include "parser/parser.h"

namespace qorv::facts {
namespace {

TEST(Modules, OneNamePerWord) {
  struct Case {
    std::string_view word, name;
  };
  const Case cases[] = {
      {"https", "http"},        {"http", "http"},         {"apache2", "apache"},   {"apache", "apache"},
      {"firewall", "firewall"}, {"FIREWALL", "firewall"}, {"ＨＴＴＰＳ", "http"},   {"kavlo", "kavlo"},
      {"logger", "logger"},     {"Logger", "logger"},     {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_module(c.word), c.name) << c.word;
  EXPECT_EQ(module_code("https"), 12);
  EXPECT_EQ(module_code("apache2"), 21);
  EXPECT_EQ(module_code("fs"), 22);
  EXPECT_EQ(module_code("kavlo"), 30);
  EXPECT_EQ(module_code("nerith"), 255);  // the agent's statements, no domain module
  EXPECT_EQ(module_code("logger"), 255);
  EXPECT_EQ(module_name(12), "http");
  EXPECT_EQ(module_name(21), "apache");
  EXPECT_EQ(module_name(30), "kavlo");
  EXPECT_EQ(module_name(31), "unknown");
  EXPECT_EQ(module_name(255), "unknown");
}

TEST(Verbs, FoldedAsNames) {
  // Fullwidth letters and the Kelvin sign read as the plain letters.
  EXPECT_EQ(fold_verb("\uff42\uff4c\uff4f\uff43\uff4b"), "block");
  EXPECT_EQ(fold_verb("\u212aill"), "kill");
  EXPECT_TRUE(is_kinetic_verb("firewall", "\uff42\uff4c\uff4f\uff43\uff4b"));
  EXPECT_TRUE(is_kinetic_verb("edr", "\u212aill"));
  EXPECT_TRUE(is_kinetic_verb("firewall", "DROP"));
  EXPECT_FALSE(is_kinetic_verb("edr", "drop"));  // the firewall's own
  EXPECT_TRUE(is_kinetic_verb("docker", "rm"));
  EXPECT_FALSE(is_kinetic_verb("https", "rm"));
  EXPECT_TRUE(is_kinetic_verb("logger", "delete"));  // no row: the common verbs
  EXPECT_FALSE(is_kinetic_verb("logger", "rm"));
}

TEST(Verbs, ExemptAndRestricting) {
  EXPECT_TRUE(is_exempt_verb("firewall", "unblock"));
  EXPECT_TRUE(is_exempt_verb("firewall", "\uff35\uff4e\uff42\uff4c\uff4f\uff43\uff4b"));
  EXPECT_TRUE(is_exempt_verb("edr", "scan"));
  EXPECT_TRUE(is_exempt_verb("logger", "get"));
  EXPECT_TRUE(is_restricting_verb("firewall", "contain"));
  EXPECT_TRUE(is_restricting_verb("firewall", "sc\u200dan"));  // a joiner is not folded away
  // The scanner has no exempt verb: its scan is what its settings protect targets from.
  for (std::string_view v : {"scan", "report", "track", "get", "list"})
    EXPECT_TRUE(is_restricting_verb("kavlo", v)) << v;
}

TEST(Shapes, KindMarkersAndTarget) {
  struct Case {
    std::string_view module, verb;
    std::vector<std::string_view> words;
    ActionShape want;
  };
  using enum TargetKind;
  const Case cases[] = {
      {"firewall", "block", {}, {Address, 0, true}},
      {"firewall", "block", {"ip", "attaker_ip"}, {Address, 2, true}},
      {"firewall", "contain", {}, {Address, 0, true}},
      {"firewall", "unblock", {"ip"}, {None, 1, false}},
      {"edr", "isolate", {"host"}, {Host, 1, true}},
      {"edr", "kill", {"pid"}, {Name, 1, true}},
      {"edr", "isolate", {"ip"}, {Address, 1, true}},
      {"edr", "quarantine", {"file"}, {Path, 1, true}},
      {"iam", "lock", {"user"}, {User, 1, true}},
      {"aws", "rotate", {"keys", "user"}, {User, 2, true}},
      {"aws", "delete", {"bucket"}, {Bucket, 1, true}},
      {"aws", "tag", {}, {Name, 0, false}},  // not kinetic, no kind of its own
      {"gcloud", "stop", {"vm"}, {Instance, 1, true}},
      {"gcloud", "disable", {"serviceaccount"}, {Account, 1, true}},
      {"docker", "stop", {}, {Container, 0, true}},
      {"kube", "delete", {"namespace"}, {Namespace, 1, true}},
      {"kube", "delete", {"ns", "pod"}, {Pod, 2, true}},  // the last marker word decides
      {"kube", "delete", {"pod", "ns"}, {Namespace, 2, true}},
      {"linux", "stop", {"service"}, {Service, 1, true}},
      {"linux", "delete", {"path"}, {Path, 1, true}},
      {"linux", "lock", {"user"}, {User, 1, true}},
      {"linux", "tail", {}, {Name, 0, false}},
      {"linux", "tail", {"path"}, {Path, 1, true}},  // a marker word says there is a target
      {"dns", "sinkhole", {"domain"}, {Host, 1, true}},
      {"kavlo", "scan", {}, {ScanTarget, 0, true}},
      {"kavlo", "report", {}, {ScanTarget, 0, true}},
      {"fs", "write", {}, {Path, 0, true}},
      {"fs", "read", {}, {None, 0, false}},
      {"https", "post", {}, {Name, 0, false}},
      {"apache2", "block", {"ip"}, {Address, 1, true}},
      {"logger", "rolling_file", {}, {Name, 0, false}},
      {"firewall", "\uff42\uff4c\uff4f\uff43\uff4b", {"IP"}, {Address, 1, true}},
  };
  for (const auto& c : cases) {
    const ActionShape got = action_shape(c.module, c.verb, c.words);
    EXPECT_EQ(got, c.want) << c.module << " " << c.verb << " -> " << kind_name(got.kind) << " " << int(got.markers)
                           << " " << got.needs_target;
    EXPECT_EQ(unpack(pack(got)), got) << c.module << " " << c.verb;
  }
}

TEST(Shapes, PackIsStrict) {
  EXPECT_EQ(unpack(0), ActionShape{});
  // A kind past the table reads as a plain name; the other bits as they are.
  EXPECT_EQ(unpack(0xff | 3u << 8 | 1u << 16), (ActionShape{TargetKind::Name, 3, true}));
}

// A row nothing reaches is a fault: every module's name, written as a
// playbook writes it, parses to a domain action that compiles to that
// row's code, and the machine names the code by the same name.
TEST(Modules, EveryRowIsReachedFromSource) {
  ASSERT_EQ(modules().size(), kModuleCount);
  for (const ModuleFacts& m : modules()) {
    const std::string source = "check c\n  do\n    " + std::string(m.name) + " probe \"x\"\n  end\nend\n";
    auto program = parser::parse_source(source);
    ASSERT_TRUE(program) << m.name;
    const auto module = codegen::compile(*program);
    ASSERT_TRUE(module) << m.name;
    bool found = false;
    for (const auto& fn : module->functions)
      for (const auto& in : fn.code)
        if (in.op == ir::Opcode::DomainCall) {
          found = true;
          EXPECT_EQ(in.module(), m.code) << m.name;
          EXPECT_EQ(ir::module_name(in.module()), m.name);
        }
    EXPECT_TRUE(found) << m.name << " does not parse as a domain action";
  }
}

// Each alias, written as a playbook writes it, compiles to its module's row.
TEST(Modules, EveryAliasReachesItsRow) {
#define QORV_MODULE(id, name, code, kind, exempt) [[maybe_unused]] constexpr std::string_view k##id = name;
#include "facts/modules.def"
  const std::pair<std::string_view, std::string_view> aliases[] = {
#define QORV_ALIAS(word, id) {word, k##id},
#include "facts/modules.def"
  };
  ASSERT_GT(std::size(aliases), 0u);
  for (const auto& [alias, name] : aliases) {
    const std::string source = "check c\n  do\n    " + std::string(alias) + " probe \"x\"\n  end\nend\n";
    auto program = parser::parse_source(source);
    ASSERT_TRUE(program) << alias;
    const auto module = codegen::compile(*program);
    ASSERT_TRUE(module) << alias;
    std::vector<std::string_view> reached;
    for (const auto& fn : module->functions)
      for (const auto& in : fn.code)
        if (in.op == ir::Opcode::DomainCall) reached.push_back(ir::module_name(in.module()));
    EXPECT_EQ(reached, std::vector<std::string_view>{name}) << alias;
  }
}

}  // namespace
}  // namespace qorv::facts
