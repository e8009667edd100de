// Every argument a tool receives is judged, whatever its place or marker,
// and the tool acts on the object written: a project made by `qorv init`
// (its firewall, edr, iam, aws and linux settings list protected entries),
// through the real binary; `run`, `test` and `guard` agree on each row.
#include <gtest/gtest.h>

#include <string>

#include "harness.h"

namespace qorv::e2e {
namespace {

struct ArgRow {
  const char* name;
  const char* action;   // one line inside a `do` block
  const char* refusal;  // nullptr: every road runs it
};

const ArgRow kArgRows[] = {
    // After an option, with or without `for`, on every module.
    {"after_for", "firewall block \"203.0.113.5\" for 2 hours \"10.1.2.3\"", "excluded range 10.0.0.0/8"},
    {"after_bare_duration", "firewall block \"203.0.113.5\" 2 hours \"10.1.2.3\"", "excluded range 10.0.0.0/8"},
    {"edr_after_for", "edr isolate host \"ws-1\" for 1 hours \"domain-controller-01\"",
     "it matches domain-controller-01 in exclude_hosts"},
    {"iam_after_for", "iam disable user \"bob\" for 5 minutes \"break-glass\"", "it matches break-glass"},
    {"linux_after_for", "linux stop service \"nginx\" for 2 hours \"sshd\"", "it matches sshd in [safety] exclude_services"},
    {"option_alone", "firewall block ip \"203.0.113.5\" for 2 hours", nullptr},
    // With no marker, or one the table does not know: every list of the module.
    {"no_marker_service", "linux stop \"sshd.service\"", "it matches sshd in [safety] exclude_services"},
    {"unknown_marker", "linux stop unit \"sshd.service\"", "it matches sshd in [safety] exclude_services"},
    {"socket_unit", "linux stop service \"sshd.socket\"", "it matches sshd in [safety] exclude_services"},
    {"user_at_host", "linux revoke_access \"root@host1\"", "it matches root in [safety] exclude_users"},
    {"no_marker_user", "linux lock \"root@db01.corp.example\"", "it matches root in [safety] exclude_users"},
    {"aws_mail_form", "aws rotate \"terraform-ci@corp.example\"", "it matches terraform-ci in [iam] exclude_users"},
    // The key=value and a+b forms a tool may split, after an unknown word
    // or with no marker (found by the generated actions).
    {"key_value_container", "docker stop unit \"name=qorv-daemon\"",
     "it matches qorv-daemon in [safety] exclude_containers"},
    {"key_value_host", "edr isolate process \"host=domain-controller-01\"", "in exclude_hosts"},
    {"key_value_unit", "linux stop unit \"Id=sshd.service\"", "it matches sshd in [safety] exclude_services"},
    {"plus_user", "linux lock \"root+x\"", "it matches root in [safety] exclude_users"},
    {"key_value_free", "docker stop unit \"name=my-app\"", nullptr},
    // What a tool reads as an address, in a name the strict address reader
    // refuses (found by the generated actions).
    {"integer_container", "docker rotate \"167838211\"", "in the excluded range 10.0.0.0/8"},
    {"short_dotted_container", "docker stop \"10.1.515\"", "in the excluded range 10.0.0.0/8"},
    {"digits_container_free", "docker stop \"12345\"", nullptr},
    // The last marker does not choose the list.
    {"host_after_user", "edr isolate user \"domain-controller-01.corp.example\"", "in exclude_hosts"},
    {"host_in_process", "edr isolate process \"domain-controller-01@corp.example\"", "in exclude_hosts"},
    {"conflicting_markers", "edr isolate host user \"ws-1\"", "say two kinds of target"},
    // Nothing to act on: a misspelt name is no marker of a target.
    {"misspelt_only", "linux stop svc_name", "without a target"},
    {"bare_verb", "linux shutdown", "without a target"},
    {"misspelt_url", "http post url_x", "without a target"},
    // Case: compared folded, handed on as written.
    {"upper_protected", "linux lock user \"Root\"", "it matches root in [safety] exclude_users"},
    {"upper_free", "linux lock user \"Alice\"", nullptr},
    // Ranges that hold a protected address through an embedding.
    {"isatap_range", "firewall block ip \"fe80::5efe:a01:200/126\"", "excluded range 10.0.0.0/8"},
    {"isatap_range_200", "firewall block ip \"2001:db8::200:5efe:a01:200/125\"", "excluded range 10.0.0.0/8"},
    {"nat64_local_range", "firewall block ip \"64:ff9b:1:0:a:102:300:0/126\"", "excluded range 10.0.0.0/8"},
    // Verbs in one spelling.
    {"fullwidth_verb", "edr \uff49\uff53\uff4f\uff4c\uff41\uff54\uff45 host \"domain-controller-01\"", "in exclude_hosts"},
};

std::string check_of(const ArgRow& row) {
  return std::string("check ") + row.name + "\n  do\n    " + row.action + "\n  end\nend\n";
}

TEST(JudgedArguments, EveryRoadAgrees) {
  InitProject p;
  for (const ArgRow& row : kArgRows) {
    const std::string source = check_of(row);
    expect_roads_agree(p, row.name, source.c_str(), row.refusal);
  }
}

// The adapter and the record receive the target with its letters as
// written, and the module's one verb spelling.
TEST(JudgedArguments, ActsOnTheObjectWritten) {
  InitProject p;
  p.dir.write("soc/w.qorv",
              "check w\n  do\n    linux lock user \"Alice\"\n    docker stop container \"MyApp\"\n"
              "    veltrix balance \"W1\"\n    firewall \uff22\uff2c\uff2f\uff23\uff2b ip \"203.0.113.5\" for 2 hours\n"
              "  end\nend\n");
  const Outcome run = p.qorv({"run", "w.qorv"});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const char* shown : {"linux.lock null Alice", "docker.stop null MyApp", "veltrix.balance W1",
                            "firewall.block null 203.0.113.5 null 7200s"})
    EXPECT_NE(run.out.find(shown), std::string::npos) << shown << "\n" << run.out;
}

}  // namespace
}  // namespace qorv::e2e
