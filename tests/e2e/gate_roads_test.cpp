// The gate before every action, from outside: a playbook in a project made
// by `qorv init` (its edr, iam, aws and linux settings list protected names;
// a blast-radius bound of 10), through the real binary. `guard`, `test` and
// `run` agree on each row.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "harness.h"

namespace qorv::e2e {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

using Project = InitProject;

struct Row {
  const char* name;
  const char* source;
  const char* refusal;  // nullptr: every road runs it
};

const Row kRows[] = {
    // Durations, numbers and booleans name no target.
    {"duration",
     "intent One {\n  max_targets: 1\n}\ncheck duration intent One\n  do\n"
     "    firewall block ip \"203.0.113.5\" for 24 hours\n    edr kill pid 42\n  end\nend\n",
     nullptr},
    {"four_with_duration",
     "intent Four {\n  max_targets: 4\n}\ncheck four_with_duration intent Four\n  do\n"
     "    firewall block ip \"203.0.113.5\" for 24 hours\n    firewall block ip \"203.0.113.6\" for 24 hours\n"
     "    firewall block ip \"203.0.113.7\" for 24 hours\n    firewall block ip \"203.0.113.8\" for 24 hours\n"
     "  end\nend\n",
     nullptr},
    // Three hosts in a list are three targets.
    {"list_count",
     "intent One {\n  max_targets: 1\n}\ncheck list_count intent One\n  do\n"
     "    edr isolate [\"ws1\", \"ws2\", \"ws3\"]\n  end\nend\n",
     "blast radius 3 exceeds max_targets 1"},
    // Every safety net of the settings, by each restricting verb of its module.
    {"edr_host", "check edr_host\n  do\n    edr isolate host \"domain-controller-01\"\n  end\nend\n",
     "Safety: Cannot isolate domain-controller-01 \u2014 it matches domain-controller-01 in exclude_hosts defined "
     "in integrations/edr.toml. This is a safety exclusion and cannot be overridden by playbook code."},
    {"edr_fqdn", "check edr_fqdn\n  do\n    edr contain [\"ws-1\", \"CA-SERVER.corp.example.\"]\n  end\nend\n",
     "it matches ca-server in exclude_hosts defined in integrations/edr.toml."},
    {"iam_user", "check iam_user\n  do\n    iam lock user \"break-glass\"\n  end\nend\n",
     "Safety: Cannot lock break-glass \u2014 it matches break-glass in exclude_users defined in "
     "integrations/iam.toml."},
    {"aws_keys", "check aws_keys\n  do\n    aws rotate keys user \"terraform-ci\"\n  end\nend\n",
     "it matches terraform-ci in [iam] exclude_users defined in integrations/aws.toml."},
    {"aws_bucket", "check aws_bucket\n  do\n    aws block public bucket \"Public-Website-Assets\"\n  end\nend\n",
     "it matches public-website-assets in [s3] exclude_buckets defined in integrations/aws.toml."},
    // A bucket's URL is no bucket name: refused before it is compared.
    {"aws_bucket_url", "check aws_bucket_url\n  do\n    aws block public \"s3://public-website-assets\"\n  end\nend\n",
     "Safety: Cannot aws.block 's3://public-website-assets' \u2014 the target"},
    {"linux_user", "check linux_user\n  do\n    linux lock user \"root@web-1.corp.example\"\n  end\nend\n",
     "it matches root in [safety] exclude_users defined in integrations/linux.toml."},
    {"linux_path", "check linux_path\n  do\n    linux delete path \"/boot//vmlinuz\"\n  end\nend\n",
     "it matches /boot in [safety] exclude_paths defined in integrations/linux.toml."},
    {"linux_climb", "check linux_climb\n  do\n    linux delete path \"/boot/../boot/vmlinuz\"\n  end\nend\n",
     "Safety: Cannot linux.delete '/boot/../boot/vmlinuz' \u2014 the target"},
    // Through a name and a function the source fixes.
    {"through_function",
     "define target()\n  return \"domain-controller-01\"\nend\n\ncheck through_function\n  set h = target()\n  do\n"
     "    edr isolate h\n  end\nend\n",
     "it matches domain-controller-01 in exclude_hosts"},
    // Lifting a restriction or reading is not judged; nor another module's list.
    {"lifting",
     "check lifting\n  do\n    edr unisolate host \"domain-controller-01\"\n    iam list \"break-glass\"\n"
     "    iam lock user \"domain-controller-01\"\n  end\nend\n",
     nullptr},
    // Verbs and intent lists fold case as the exclusions do.
    {"kelvin",
     "intent Careful {\n  prohibited_actions: [\"block\", \"kill\"]\n}\ncheck kelvin intent Careful\n  do\n"
     "    edr \u212aill \"ws-1\"\n  end\nend\n",
     "action 'edr.\u212aill' is prohibited by intent 'Careful'"},
    {"upper_verb",
     "intent Careful {\n  prohibited_actions: [\"block\", \"kill\"]\n}\ncheck upper_verb intent Careful\n  do\n"
     "    firewall blocK \"203.0.113.5\"\n  end\nend\n",
     "action 'firewall.blocK' is prohibited by intent 'Careful'"},
};

TEST(GateOnEveryRoad, EveryRoadAgrees) {
  Project p;
  for (const Row& row : kRows) expect_roads_agree(p, row.name, row.source, row.refusal);
}

// A safety net of a disabled integration protects nothing: its settings are
// not read.
TEST(GateOnEveryRoad, DisabledIntegrationsListsAreNotRead) {
  Project p;
  p.dir.write("soc/p.qorv", "check p\n  do\n    kube delete namespace \"kube-system\"\n  end\nend\n");
  EXPECT_EQ(p.qorv({"run", "p.qorv"}).status, 0);
  const fs::path toml = p.root / "qorv.toml";
  std::string text = read_file(toml);
  const auto at = text.find("kubernetes = false");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 18, "kubernetes = true ");
  p.dir.write("soc/qorv.toml", text);
  const Outcome run = p.qorv({"run", "p.qorv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("in [safety] exclude_namespaces defined in integrations/kubernetes.toml"), std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace qorv::e2e
