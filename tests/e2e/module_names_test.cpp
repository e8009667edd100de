// One name per module and one folding for verbs, from outside: an alias the
// playbook writes (https, apache2) and the name an intent lists (http,
// apache) are the same module on every road, and a verb in compatibility
// letters is the verb it reads as. What guard refuses, run refuses before
// its first action.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace qorv::e2e {
namespace {

struct ModuleRow {
  const char* name;
  const char* source;
  const char* refusal;  // nullptr: every road runs it
};

const ModuleRow kModuleRows[] = {
    // The static side once named the module https, the machine http: guard
    // passed it and run blocked the address before refusing.
    {"https_alias",
     "intent C {\n  prohibited_actions: [\"http.post\"]\n}\ncheck https_alias intent C\n  do\n"
     "    firewall block \"198.51.100.9\"\n    https post \"https://hooks.example/x\"\n  end\nend\n",
     "action 'http.post' is prohibited by intent 'C'"},
    {"alias_in_the_list",
     "intent C {\n  prohibited_actions: [\"HTTPS.post\"]\n}\ncheck alias_in_the_list intent C\n  do\n"
     "    firewall block \"198.51.100.9\"\n    http post \"https://hooks.example/x\"\n  end\nend\n",
     "action 'http.post' is prohibited by intent 'C'"},
    {"apache2_alias",
     "intent C {\n  prohibited_actions: [\"apache.restart\"]\n}\ncheck apache2_alias intent C\n  do\n"
     "    firewall block \"198.51.100.9\"\n    apache2 restart \"web-1\"\n  end\nend\n",
     "action 'apache.restart' is prohibited by intent 'C'"},
    // Fullwidth letters read as the verb (NFKC), as names always did.
    {"fullwidth_verb",
     "intent C {\n  prohibited_actions: [block]\n}\ncheck fullwidth_verb intent C\n  do\n"
     "    firewall \uff42\uff4c\uff4f\uff43\uff4b \"203.0.113.5\"\n  end\nend\n",
     "action 'firewall.\uff42\uff4c\uff4f\uff43\uff4b' is prohibited by intent 'C'"},
    {"fullwidth_entry",
     "intent C {\n  prohibited_actions: [\"\uff46\uff49\uff52\uff45\uff57\uff41\uff4c\uff4c.\uff22\uff2c\uff2f\uff23\uff2b\"]\n}\n"
     "check fullwidth_entry intent C\n  do\n    firewall block \"203.0.113.5\"\n  end\nend\n",
     "action 'firewall.block' is prohibited by intent 'C'"},
    {"allowed_by_verb_only",
     "intent C {\n  allowed_actions: [\"http.get\"]\n}\ncheck allowed_by_verb_only intent C\n  do\n"
     "    firewall block \"203.0.113.5\"\n  end\nend\n",
     "action 'firewall.block' is not in allowed_actions"},
    // The scanner's actions are domain actions of their own module.
    {"kavlo_scan",
     "intent C {\n  prohibited_actions: [\"kavlo.scan\"]\n}\ncheck kavlo_scan intent C\n  do\n"
     "    kavlo scan \"198.51.100.20\"\n  end\nend\n",
     "action 'kavlo.scan' is prohibited by intent 'C'"},
    {"kavlo_outside_do", "check kavlo_outside_do\n  kavlo scan \"198.51.100.20\"\nend\n",
     "kinetic action 'kavlo scan' must be inside a `do` block"},
    // Ordinary playbooks still act, by alias and by name alike.
    {"allowed_alias",
     "intent C {\n  allowed_actions: [\"http.get\", \"apache.status\", \"kavlo.scan\"]\n}\n"
     "check allowed_alias intent C\n  do\n    https get \"https://status.example/\"\n"
     "    apache2 status \"web-1\"\n    apache status \"web-2\"\n    kavlo scan \"198.51.100.20\"\n  end\nend\n",
     nullptr},
};

TEST(ModuleNames, EveryRoadAgrees) {
  InitProject p;
  for (const ModuleRow& row : kModuleRows) expect_roads_agree(p, row.name, row.source, row.refusal);
}

// The one name is what the records and the adapters' log say.
TEST(ModuleNames, RecordsNameTheModuleOnce) {
  InitProject p;
  p.playbook("check c\n  do\n    https get \"https://status.example/\"\n    apache2 status \"web-1\"\n"
             "    kavlo report \"198.51.100.20\"\n  end\nend\n");
  const Outcome run = p.qorv({"run", "p.qorv"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto cache = p.dir.read("soc/.qorv_evidence.json");
  ASSERT_TRUE(cache);
  for (const char* name : {"http.get", "apache.status", "kavlo.report"})
    EXPECT_NE(cache->find(name), std::string::npos) << name << "\n" << *cache;
  for (const char* alias : {"https.", "apache2."}) EXPECT_EQ(cache->find(alias), std::string::npos) << alias;
}

}  // namespace
}  // namespace qorv::e2e
