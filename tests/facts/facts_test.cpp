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

// Arguments written as the source and the run hold them: "ip" a bare word
// that holds nothing, "=ip" a bare word that holds a value, "t" a value,
// "n" an expression that holds nothing, "d" a duration.
struct Written {
  std::string forms;
  std::vector<Shape> shapes;
};
Written written(std::string_view module, std::vector<std::string_view> args) {
  Written w;
  for (auto a : args) {
    if (a == "t" || a == "n" || a == "d") {
      w.forms.push_back(static_cast<char>(form::kExpr));
      w.shapes.push_back(a == "t" ? Shape::Other : a == "n" ? Shape::Null : Shape::Duration);
    } else {
      const bool held = a.starts_with('=');
      w.forms.push_back(static_cast<char>(word_form(module, held ? a.substr(1) : a)));
      w.shapes.push_back(held ? Shape::Other : Shape::Null);
    }
  }
  return w;
}

// Roles as letters (M marker, T target, O option, P payload), the kind of
// each target, and the fault with its argument.
TEST(Classify, RolesKindsAndFaults) {
  using enum TargetKind;
  using F = Classified::Fault;
  struct Case {
    std::string_view module, verb;
    std::vector<std::string_view> args;
    std::string_view roles;
    std::vector<TargetKind> kinds;  // of the targets, in order
    F fault = F::None;
    std::size_t at = 0;
  };
  const Case cases[] = {
      {"firewall", "block", {"t"}, "T", {Address}},
      {"firewall", "block", {"ip", "t"}, "MT", {Address}},
      // Everything after an option is an argument like any other.
      {"firewall", "block", {"t", "for", "d", "t"}, "TMOT", {Address, Address}},
      {"firewall", "block", {"t", "d", "t"}, "TOT", {Address, Address}},
      {"kube", "delete", {"namespace", "t", "for", "d", "t"}, "MTMOT", {Namespace, Namespace}},
      {"edr", "isolate", {"host", "t", "for", "d", "t"}, "MTMOT", {Host, Host}},
      // The module's kind without a marker; the widest reader after a word it does not know.
      {"linux", "stop", {"t"}, "T", {Name}},
      {"linux", "stop", {"unit", "t"}, "MT", {Name}},
      {"linux", "stop", {"service", "t"}, "MT", {Service}},
      {"linux", "stop", {"service", "unit", "t"}, "MMT", {Service}},
      {"edr", "kill", {"host", "t", "pid", "t"}, "MTMT", {Host, Name}},
      {"aws", "rotate", {"t"}, "T", {Name}},
      // A bare word that holds a value is a target like any other.
      {"firewall", "block", {"ip", "=attacker"}, "MT", {Address}},
      {"firewall", "\uff42\uff4c\uff4f\uff43\uff4b", {"IP", "t"}, "MT", {Address}},
      // Nothing to act on: a word alone, a bare verb, options alone, a null.
      {"linux", "stop", {"svc_name"}, "M", {}, F::NoTarget, 0},
      {"linux", "shutdown", {}, "", {}, F::NoTarget, 0},
      {"http", "post", {"url_x"}, "M", {}, F::NoTarget, 0},
      {"firewall", "block", {"for", "d"}, "MO", {}, F::NoTarget, 0},
      {"linux", "reboot", {"n"}, "T", {Name}, F::NullTarget, 1},
      {"firewall", "block", {"t", "n"}, "TT", {Address, Address}, F::NullTarget, 2},
      // Two markers of different kinds for one target.
      {"edr", "isolate", {"host", "user", "t"}, "MM", {}, F::Conflicting, 2},
      {"kube", "delete", {"ns", "pod", "t"}, "MM", {}, F::Conflicting, 2},
      {"firewall", "block", {"ip", "address", "t"}, "MMT", {Address}},
      // Verbs that only read or lift: payload, not judged; a kinetic one still needs something.
      {"firewall", "unblock", {"ip", "t"}, "MP", {}},
      {"edr", "scan", {"t", "d"}, "PO", {}},
      {"iam", "unlock", {"user"}, "M", {}, F::NoTarget, 0},
      // The fs module's paths go to the file rails.
      {"fs", "write", {"t", "t"}, "PP", {}},
      {"kavlo", "scan", {"t"}, "T", {ScanTarget}},
  };
  for (const auto& c : cases) {
    const Written w = written(c.module, c.args);
    const Classified got = classify(c.module, c.verb, {reinterpret_cast<const std::uint8_t*>(w.forms.data()), w.forms.size()}, w.shapes);
    std::string roles;
    std::vector<TargetKind> kinds;
    for (std::size_t i = 0; i < got.roles.size(); ++i) {
      if (c.fault != F::None && c.at != 0 && i >= c.at) break;
      roles.push_back("MTOP"[static_cast<int>(got.roles[i])]);
      if (got.roles[i] == Role::Target) kinds.push_back(got.kinds[i]);
    }
    const std::string label = std::string(c.module) + " " + std::string(c.verb) + " " + std::to_string(c.args.size());
    EXPECT_EQ(got.fault, c.fault) << label;
    EXPECT_EQ(got.at, c.at) << label;
    EXPECT_EQ(roles, c.roles) << label;
    EXPECT_EQ(kinds, c.kinds) << label;
  }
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
