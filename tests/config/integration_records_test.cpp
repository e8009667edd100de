// The 22 integration files read as their records: empty files, the value
// shapes each record accepts, and the errors of wrong shapes.
#include <gtest/gtest.h>

#include <functional>

#include "config/full_config.h"
#include "config/toml_reader.h"
#include "test_util.h"

namespace qorv::config {
namespace {

using testing::brief;
using testing::brief_error;
using S = std::optional<std::string>;
using V = std::vector<std::string>;

// Works for any record type that can be default constructed. A failed read marks the test as
// failed but does not stop it, and returns R{}. Checks that expect an empty record could then
// still pass, so the failure recorded here is what reveals the bad read.
template <class R>
R read_ok(std::string_view text) {
  auto r = read_record_text<R>(text);
  EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : r.error().render());
  return r.value_or(R{});
}

// The value of `v` in "v = <value>", read as R.
template <class R>
std::string value_result(std::string_view value) {
  // Wrapping the value in a one-key document lets a list, scalar or date-time stand in for a
  // record that is otherwise a whole file. For the value 5 the parsed text is v = 5, and the
  // record is read from the 5 alone.
  const std::string text = "v = " + std::string(value) + "\n";
  auto doc = parse_toml(text);
  // The prefix keeps a syntax error in the test's own text apart from an error raised by the
  // record reader.
  if (!doc) return "toml: " + doc.error().message;
  auto r = read_record<R>(*doc->find("v"));
  // Only the message is returned, so expected strings built on this helper carry no position or
  // key path, unlike those from brief_error.
  return r ? std::string("ok") : r.error().message;
}

// ---- empty files ------------------------------------------------------------

struct EmptyCase {
  // Used only as a label when a row fails, since the row's type cannot be seen from the stored
  // function.
  const char* name;
  // Hides the record type behind a plain signature, so rows for different records can share one
  // table.
  std::function<std::string()> read;
  const char* want;  // "ok" or the brief error
};

// Binds R into a function without arguments. Nothing is read while the table is being built; the
// read happens when the test calls the function.
template <class R>
std::function<std::string()> empty_read() {
  return [] { return brief_error<R>(""); };
}

// One test instance runs for each row of the table below, so a failing record does not hide the
// others.
class EmptyFile : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(EmptyFile, Reads) { EXPECT_EQ(GetParam().read(), GetParam().want) << GetParam().name; }

// Seven of the 22 records require provider and report it missing at 1:1, with nothing between the
// position and the colon because the fault lies in the record itself. The other fifteen have no
// required field, so an empty file is valid for them. A new required field in one of those would
// turn its row from ok into an error.
INSTANTIATE_TEST_SUITE_P(
    AllIntegrations, EmptyFile,
    ::testing::Values(EmptyCase{"firewall", empty_read<FirewallConfig>(), "1:1 : missing field `provider`"},
                      EmptyCase{"edr", empty_read<EdrConfig>(), "1:1 : missing field `provider`"},
                      EmptyCase{"iam", empty_read<IamConfig>(), "1:1 : missing field `provider`"},
                      EmptyCase{"aws", empty_read<AwsConfig>(), "ok"},
                      EmptyCase{"azure", empty_read<AzureConfig>(), "ok"},
                      EmptyCase{"gcloud", empty_read<GcloudConfig>(), "ok"},
                      EmptyCase{"siem", empty_read<SiemConfig>(), "1:1 : missing field `provider`"},
                      EmptyCase{"notifications", empty_read<NotificationsConfig>(), "ok"},
                      EmptyCase{"tickets", empty_read<TicketsConfig>(), "1:1 : missing field `provider`"},
                      EmptyCase{"veltrix", empty_read<VeltrixConfig>(), "ok"},
                      EmptyCase{"nerith", empty_read<NerithConfig>(), "ok"},
                      EmptyCase{"quiltar", empty_read<QuiltarConfig>(), "ok"},
                      EmptyCase{"kavlo", empty_read<KavloConfig>(), "ok"},
                      EmptyCase{"threat_intel", empty_read<ThreatIntelConfig>(), "1:1 : missing field `provider`"},
                      EmptyCase{"docker", empty_read<DockerConfig>(), "ok"},
                      EmptyCase{"kubernetes", empty_read<KubernetesConfig>(), "ok"},
                      EmptyCase{"github", empty_read<GithubConfig>(), "ok"},
                      EmptyCase{"linux", empty_read<LinuxConfig>(), "ok"},
                      EmptyCase{"dns", empty_read<DnsConfig>(), "1:1 : missing field `provider`"},
                      EmptyCase{"crypto", empty_read<CryptoConfig>(), "ok"},
                      EmptyCase{"ycf", empty_read<YcfConfig>(), "ok"},
                      EmptyCase{"evidence", empty_read<EvidenceConfig>(), "ok"}));

TEST(EmptyFile, FieldlessValues) {
  // Every field none or empty: checked field by field, not against R{}.
  const AwsConfig aws = read_ok<AwsConfig>("");
  // Spelling out the fields matters because a default that became non-empty would also change R{},
  // and a comparison with it would still pass.
  EXPECT_TRUE(!aws.profile && !aws.region && !aws.iam && !aws.s3 && !aws.cloudtrail && !aws.waf);
  const NotificationsConfig n = read_ok<NotificationsConfig>("");
  EXPECT_TRUE(!n.slack && !n.teams && !n.email && !n.pagerduty && !n.opsgenie && !n.webhooks);
  const LinuxConfig linux = read_ok<LinuxConfig>("");
  // The targets field is a plain list and not an optional, so absence shows as an empty list,
  // while ssh_user and safety are simply unset.
  EXPECT_TRUE(!linux.ssh_user && linux.targets.empty() && !linux.safety);
  const EvidenceConfig ev = read_ok<EvidenceConfig>("");
  EXPECT_TRUE(!ev.storage && !ev.auto_export && !ev.auto_anchor && !ev.retention_days);
  // As with the linux targets, a missing frameworks key cannot be told from an empty list. In
  // CryptoConfig, by contrast, a missing defaults table stays distinguishable from an empty one.
  EXPECT_TRUE(read_ok<YcfConfig>("").frameworks.empty());
  EXPECT_FALSE(read_ok<CryptoConfig>("").defaults.has_value());
  const KubernetesConfig k = read_ok<KubernetesConfig>("");
  EXPECT_TRUE(!k.kubeconfig && !k.safety);
}

// ---- values of the accepted shapes -----------------------------------------

TEST(SecurityRecords, ProviderAndVendorTables) {
  // With provider alone, the vendor tables stay unset and the host list is empty.
  const EdrConfig edr = read_ok<EdrConfig>("provider = 'mock'\n");
  EXPECT_EQ(edr.provider, "mock");
  EXPECT_TRUE(edr.exclude_hosts.empty());
  EXPECT_TRUE(!edr.crowdstrike && !edr.defender && !edr.sentinelone && !edr.carbonblack && !edr.cortex_xdr);

  // carbon_black is not carbonblack; unknown vendor keys leave empty texts.
  const EdrConfig cb = read_ok<EdrConfig>(
      "provider = 'x'\n[carbon_black]\napi_url = 'u'\n[crowdstrike]\nclient_id_env = 'A'\nclient_secret_env = 'B'\n");
  EXPECT_FALSE(cb.carbonblack.has_value());
  // The client_id_env and client_secret_env keys are not fields of SimpleApiConfig. The table's
  // presence still creates the record, with both of its texts empty.
  EXPECT_EQ(cb.crowdstrike, SimpleApiConfig{});
  // The fields of SimpleApiConfig are plain texts, so the missing api_key_env reads as an empty
  // string and raises no missing-field error.
  EXPECT_EQ(read_ok<EdrConfig>("provider = 'x'\n[carbonblack]\napi_url = 'u'\n").carbonblack, (SimpleApiConfig{"u", ""}));

  // The sandbox's own provider does not touch the record's.
  const ThreatIntelConfig ti =
      read_ok<ThreatIntelConfig>("provider = 'vt'\n[sandbox]\nprovider = 'other'\napi_url = 'u'\napi_key_env = 'K'\n");
  EXPECT_EQ(ti.provider, "vt");
  EXPECT_EQ(ti.sandbox, (SimpleApiConfig{"u", "K"}));

  // Vendor tables in the positional form and as a date-time.
  const IamConfig iam = read_ok<IamConfig>(
      "provider = 'okta'\nokta = ['u', 'K', 3]\nentra = ['u']\nping = []\nldap = 1979-05-27\nexclude_users = []\n");
  // Two fields take the first two elements, and the 3 is surplus, so its type is never looked at.
  EXPECT_EQ(iam.okta, (SimpleApiConfig{"u", "K"}));
  // A short list is accepted here: the second field falls back to empty text. EmailConfig is
  // stricter and rejects a list of two, as the error table shows.
  EXPECT_EQ(iam.entra, (SimpleApiConfig{"u", ""}));
  EXPECT_EQ(iam.ping, SimpleApiConfig{});
  // A date is treated as a map without a known key, so it gives the same present, empty record as
  // an empty table would.
  EXPECT_EQ(iam.ldap, SimpleApiConfig{});
  EXPECT_TRUE(iam.exclude_users.empty());

  const TicketsConfig t = read_ok<TicketsConfig>("provider = 'zendesk'\n");
  // Comparing the whole record shows that both vendor fields stay unset when only the provider is
  // given.
  EXPECT_EQ(t, (TicketsConfig{"zendesk", std::nullopt, std::nullopt}));
}

TEST(SecurityRecords, NotificationShapes) {
  // The webhooks table holds nothing but a nested dashboard table, which is not a field of the
  // record. The result is a present WebhooksConfig with an empty list.
  const NotificationsConfig n = read_ok<NotificationsConfig>(
      "email = ['smtp', 'user', 'PASS', 'ignored']\n"
      "[webhooks]\n[webhooks.dashboard]\nurl_env = 'X'\n");
  EXPECT_EQ(n.email, (EmailConfig{"smtp", "user", "PASS"}));
  EXPECT_EQ(n.webhooks, WebhooksConfig{});
  // The outer list is the record in positional form and the inner one is its single list field.
  // The 5 after it is surplus and is ignored, even though it is no list.
  EXPECT_EQ(read_ok<NotificationsConfig>("webhooks = [['a', 'b'], 5]\n").webhooks, (WebhooksConfig{V{"a", "b"}}));
  EXPECT_EQ(read_ok<NotificationsConfig>("webhooks = []\n").webhooks, WebhooksConfig{});
  EXPECT_EQ(read_ok<NotificationsConfig>("webhooks = 1979-05-27\n").webhooks, WebhooksConfig{});

  // Positional record of three elements: slack, teams, email.
  auto doc = parse_toml("v = [['s'], [], ['h', 'u', 'p']]\n");
  ASSERT_TRUE(doc.has_value());
  // Three elements fill the first three fields in order. The remaining fields are optional, so the
  // shorter list is no length error and they stay unset.
  auto pos = read_record<NotificationsConfig>(*doc->find("v"));
  ASSERT_TRUE(pos.has_value()) << pos.error().message;
  EXPECT_EQ(pos->slack, (SimpleApiConfig{"s", ""}));
  EXPECT_EQ(pos->teams, SimpleApiConfig{});
  EXPECT_EQ(pos->email, (EmailConfig{"h", "u", "p"}));
  EXPECT_TRUE(!pos->pagerduty && !pos->opsgenie && !pos->webhooks);
}

TEST(CloudRecords, SectionShapes) {
  // Mixes the positional, date and table forms in one file. The waf section has no fields to fill,
  // so a list of unlike elements is fine there. The same kinds of element would matter in iam,
  // whose first element must be a list of texts.
  const AwsConfig aws = read_ok<AwsConfig>(
      "iam = [['a', 'b'], 3]\ns3 = 1979-05-27\ncloudtrail = ['trail', 4]\nwaf = [1, 'x', {}]\n"
      "[credentials]\nprofile = 'p'\n[defaults]\nregion = 'r'\n");
  EXPECT_EQ(aws.iam, (AwsIamSection{V{"a", "b"}}));
  EXPECT_EQ(aws.s3, AwsS3Section{});
  EXPECT_EQ(aws.cloudtrail, (AwsCloudTrailSection{"trail"}));
  EXPECT_TRUE(aws.waf.has_value());
  // Keys named profile and region do exist in the text, but inside credentials and defaults.
  // Nested keys are not lifted to the top level, so the record's own fields stay unset.
  EXPECT_TRUE(!aws.profile && !aws.region);
  // Repeated [[waf]] blocks form a list of tables, which this section accepts because it reads no
  // element. For iam and cloudtrail the same notation is an error.
  EXPECT_TRUE(read_ok<AwsConfig>("[[waf]]\na = 1\n[[waf]]\nb = {}\n").waf.has_value());
  EXPECT_TRUE(read_ok<AwsConfig>("waf = { x = [1, 'y'], z = 1979-05-27 }\n").waf.has_value());
  EXPECT_EQ(read_ok<AwsConfig>("iam = []\n").iam, AwsIamSection{});
  // Keys match by exact case. If IAM were taken for iam, the 5 would be a type error; instead both
  // keys are unknown and the record stays default.
  EXPECT_EQ(read_ok<AwsConfig>("Region = 'r'\nIAM = 5\n"), AwsConfig{});

  // Only client_secret_env is a field here. The tenant_id key is not the same as the record's
  // tenant field, so it is skipped like subscription_id.
  EXPECT_EQ(read_ok<AzureConfig>("subscription_id = 's'\ntenant_id = 't'\nclient_secret_env = 'S'\n"),
            (AzureConfig{std::nullopt, std::nullopt, std::nullopt, "S"}));

  // In compute, the inner list fills the one field and the 1 is surplus. An empty list, a date and
  // a table with an unknown key each still make their section present.
  const GcloudConfig g = read_ok<GcloudConfig>("compute = [['a', 'b'], 1]\nstorage = []\niam = 1979-05-27\n[scc]\nx = 1\n");
  EXPECT_EQ(g.compute, (GcloudCompute{V{"a", "b"}}));
  EXPECT_TRUE(g.storage && g.iam && g.scc && !g.project);

  // Two lists fill the two fields of safety, the second with nothing, and the 7 is dropped. The
  // kubeconfig key belongs to the cluster table, so it does not set the top-level field.
  const KubernetesConfig k = read_ok<KubernetesConfig>("safety = [['ns'], [], 7]\n[cluster]\nkubeconfig = 'c'\n");
  EXPECT_EQ(k.safety, (KubeSafety{V{"ns"}, {}}));
  EXPECT_FALSE(k.kubeconfig.has_value());
  EXPECT_EQ(read_ok<KubernetesConfig>("[safety]\n").safety, KubeSafety{});
  EXPECT_EQ(read_ok<KubernetesConfig>("safety = 1979-05-27\n").safety, KubeSafety{});

  EXPECT_EQ(read_ok<LinuxConfig>("targets = ['a', 'b']\n").targets, (V{"a", "b"}));
  // A table named github inside the file is just an unknown key, so org and token_env must stand
  // at the top level to be read.
  EXPECT_EQ(read_ok<GithubConfig>("[github]\norg = 'o'\ntoken_env = 'T'\n"), GithubConfig{});

  // 4294967295 is 2^32 - 1, the largest value an unsigned 32-bit field can hold. One more is
  // rejected in the error table. The retention table is a different key from retention_days and is
  // skipped.
  const EvidenceConfig ev = read_ok<EvidenceConfig>("retention_days = 4294967295\nauto_anchor = true\n[retention]\nx = 1\n");
  EXPECT_EQ(ev.retention_days, 4294967295u);
  EXPECT_EQ(ev.auto_anchor, true);
  // A zero must come back as a set value, because an unset optional would not equal 0u. The false
  // for auto_anchor on the next line makes the same distinction for a boolean.
  EXPECT_EQ(read_ok<EvidenceConfig>("retention_days = 0\n").retention_days, 0u);
  EXPECT_EQ(read_ok<VeltrixConfig>("auto_anchor = false\n").auto_anchor, false);

  // Covers the ways to get a present defaults record: a list with one surplus text, an empty list
  // and a date. An unrelated table leaves defaults unset, even when it contains a cipher key.
  EXPECT_EQ(read_ok<CryptoConfig>("defaults = ['c', 's', 'x']\n").defaults, (CryptoDefaults{"c", "s"}));
  EXPECT_EQ(read_ok<CryptoConfig>("defaults = []\n").defaults, CryptoDefaults{});
  EXPECT_EQ(read_ok<CryptoConfig>("defaults = 1979-05-27\n").defaults, CryptoDefaults{});
  EXPECT_EQ(read_ok<CryptoConfig>("[signing]\ncipher = 'x'\n").defaults, std::nullopt);

  // Keys under an api table do not reach the top-level fields, even when they share their names,
  // so both records equal their defaults.
  EXPECT_EQ(read_ok<NerithConfig>("[api]\napi_url = 'u'\nmodel = 'm'\n"), NerithConfig{});
  EXPECT_EQ(read_ok<KavloConfig>("[api]\nurl = 'u'\napi_key_env = 'K'\n"), KavloConfig{});
  EXPECT_EQ(read_ok<YcfConfig>("frameworks = ['a', 'b']\n[baseline]\n").frameworks, (V{"a", "b"}));
}

// Positional forms and record-level shapes of whole-file records.
TEST(RecordShapes, WholeRecordValues) {
  // The number in the message is the record's field count, so adding a field to one of these
  // records changes its string. An empty list fails because provider, the first element, is
  // required.
  EXPECT_EQ(value_result<TicketsConfig>("[]"), "invalid length 0, expected struct TicketsConfig with 3 elements");
  EXPECT_EQ(value_result<DnsConfig>("[]"), "invalid length 0, expected struct DnsConfig with 3 elements");
  EXPECT_EQ(value_result<EdrConfig>("[]"), "invalid length 0, expected struct EdrConfig with 7 elements");
  EXPECT_EQ(value_result<IamConfig>("[]"), "invalid length 0, expected struct IamConfig with 6 elements");
  EXPECT_EQ(value_result<SiemConfig>("[]"), "invalid length 0, expected struct SiemConfig with 6 elements");
  EXPECT_EQ(value_result<ThreatIntelConfig>("[]"), "invalid length 0, expected struct ThreatIntelConfig with 6 elements");
  // One element covers the required provider, and the other six fields may be missing.
  EXPECT_EQ(value_result<EdrConfig>("['p']"), "ok");
  // A date counts as a map, so the complaint is about the missing key and not about the length or
  // the type. SimpleApiConfig has no required key and accepts the same value.
  EXPECT_EQ(value_result<EdrConfig>("1979-05-27"), "missing field `provider`");
  EXPECT_EQ(value_result<SimpleApiConfig>("1979-05-27"), "ok");
  // These two sections have no fields, so a list of any length and a date are all accepted.
  // Scalars are still refused, as the error table shows for both.
  for (const char* v : {"[]", "[1, 2, 3]", "1979-05-27"}) {
    EXPECT_EQ(value_result<GcloudScc>(v), "ok") << v;
    EXPECT_EQ(value_result<AwsWafSection>(v), "ok") << v;
  }
  EXPECT_EQ(value_result<AwsConfig>("[]"), "ok");
  EXPECT_EQ(value_result<AwsConfig>("5"), "invalid type: integer `5`, expected struct AwsConfig");
  // The first four elements fill storage, auto_export, auto_anchor and retention_days, each with a
  // matching type. The fifth is surplus.
  EXPECT_EQ(value_result<EvidenceConfig>("['s', true, false, 7, 'extra']"), "ok");
  EXPECT_EQ(value_result<VeltrixConfig>("'x'"), "invalid type: string \"x\", expected struct VeltrixConfig");
  EXPECT_EQ(value_result<NerithConfig>("true"), "invalid type: boolean `true`, expected struct NerithConfig");
  // The outer list is the record and the inner one its frameworks field. Without the inner list,
  // the text in the next check stands where a sequence is expected and is refused.
  EXPECT_EQ(value_result<YcfConfig>("[[]]"), "ok");
  EXPECT_EQ(value_result<YcfConfig>("['x']"), "invalid type: string \"x\", expected a sequence");
  EXPECT_EQ(value_result<KavloConfig>("['u', 1]"), "invalid type: integer `1`, expected a string");
}

// ---- errors -----------------------------------------------------------------

struct ErrCase {
  // Explains the row in a failure message and plays no part in the comparison.
  const char* what;
  // Takes the text as an argument, unlike the function in EmptyCase, because the input differs
  // from row to row.
  std::function<std::string(std::string_view)> read;
  const char* text;
  // The full brief error with position, key path and message; an unexpected success also shows up
  // as a mismatch.
  const char* want;
};

// Fixes the record type and leaves the text open, so one table can mix records. The lambda
// captures nothing and can be copied freely into the rows.
template <class R>
std::function<std::string(std::string_view)> reader() {
  return [](std::string_view t) { return brief_error<R>(t); };
}

class RecordErrors : public ::testing::TestWithParam<ErrCase> {};

// Matches the complete string, so a change in wording, column or key path fails the row.
TEST_P(RecordErrors, Read) { EXPECT_EQ(GetParam().read(GetParam().text), GetParam().want) << GetParam().what; }

// When several things are wrong, the rows fix which one is reported. A bad jira value comes before
// the missing provider, and auto_export = 1 before the storage = 2 below it, though storage is the
// record's first field. A [[name]] block is a list whose first element is a map, so the error
// names what the first field wanted, a string or a sequence, at the block's header. For
// retention_days, 4294967296 and -1 are invalid values, while 30.0 is an invalid type. The value
// starts at column 18, after fourteen letters and three more characters.
INSTANTIATE_TEST_SUITE_P(
    Integrations, RecordErrors,
    ::testing::Values(
        ErrCase{"edr without provider", reader<EdrConfig>(), "[crowdstrike]\napi_url = 'u'\n",
                "1:1 : missing field `provider`"},
        ErrCase{"a single host is no list", reader<EdrConfig>(), "provider = 'x'\nexclude_hosts = 'h'\n",
                "2:17 exclude_hosts: invalid type: string \"h\", expected a sequence"},
        ErrCase{"vendor as string", reader<IamConfig>(), "provider = 'x'\nokta = 'on'\n",
                "2:8 okta: invalid type: string \"on\", expected struct SimpleApiConfig"},
        ErrCase{"vendor field", reader<SiemConfig>(), "provider = 'x'\n[splunk]\napi_url = 1\n",
                "3:11 splunk.api_url: invalid type: integer `1`, expected a string"},
        ErrCase{"vendor array of tables", reader<ThreatIntelConfig>(), "provider = 'x'\n[[yara]]\n",
                "2:1 yara: invalid type: map, expected a string"},
        ErrCase{"entry error before missing provider", reader<TicketsConfig>(), "jira = 5\n",
                "1:8 jira: invalid type: integer `5`, expected struct SimpleApiConfig"},
        ErrCase{"dns provider kind", reader<DnsConfig>(), "provider = true\n",
                "1:12 provider: invalid type: boolean `true`, expected a string"},
        ErrCase{"email lacks username", reader<NotificationsConfig>(), "[email]\nsmtp_server = 's'\npassword_env = 'p'\n",
                "1:1 email: missing field `username`"},
        ErrCase{"email lacks all", reader<NotificationsConfig>(), "[email]\nenabled = true\n",
                "1:1 email: missing field `smtp_server`"},
        ErrCase{"email too short", reader<NotificationsConfig>(), "email = ['a', 'b']\n",
                "1:9 email: invalid length 2, expected struct EmailConfig with 3 elements"},
        ErrCase{"email as date", reader<NotificationsConfig>(), "email = 1979-05-27\n",
                "1:9 email: missing field `smtp_server`"},
        ErrCase{"email as number", reader<NotificationsConfig>(), "email = 1\n",
                "1:9 email: invalid type: integer `1`, expected struct EmailConfig"},
        ErrCase{"webhooks as string", reader<NotificationsConfig>(), "webhooks = 'u'\n",
                "1:12 webhooks: invalid type: string \"u\", expected struct WebhooksConfig"},
        ErrCase{"webhooks first element", reader<NotificationsConfig>(), "webhooks = ['u']\n",
                "1:13 webhooks: invalid type: string \"u\", expected a sequence"},
        ErrCase{"webhooks inner item", reader<NotificationsConfig>(), "webhooks = [['u', 2]]\n",
                "1:19 webhooks: invalid type: integer `2`, expected a string"},
        ErrCase{"webhooks array of tables", reader<NotificationsConfig>(), "[[webhooks]]\n",
                "1:1 webhooks: invalid type: map, expected a sequence"},
        ErrCase{"aws section scalar", reader<AwsConfig>(), "cloudtrail = 5\n",
                "1:14 cloudtrail: invalid type: integer `5`, expected struct AwsCloudTrailSection"},
        ErrCase{"aws waf scalar", reader<AwsConfig>(), "waf = true\n",
                "1:7 waf: invalid type: boolean `true`, expected struct AwsWafSection"},
        ErrCase{"aws iam list", reader<AwsConfig>(), "iam = { exclude_users = 'u' }\n",
                "1:25 iam.exclude_users: invalid type: string \"u\", expected a sequence"},
        ErrCase{"aws iam blocks", reader<AwsConfig>(), "[[iam]]\n", "1:1 iam: invalid type: map, expected a sequence"},
        ErrCase{"aws trail blocks", reader<AwsConfig>(), "[[cloudtrail]]\n",
                "1:1 cloudtrail: invalid type: map, expected a string"},
        ErrCase{"aws s3 string", reader<AwsConfig>(), "s3 = 'b'\n",
                "1:6 s3: invalid type: string \"b\", expected struct AwsS3Section"},
        ErrCase{"azure field", reader<AzureConfig>(), "tenant = 1\n", "1:10 tenant: invalid type: integer `1`, expected a string"},
        ErrCase{"gcloud compute blocks", reader<GcloudConfig>(), "[[compute]]\n",
                "1:1 compute: invalid type: map, expected a sequence"},
        ErrCase{"gcloud compute bool", reader<GcloudConfig>(), "compute = true\n",
                "1:11 compute: invalid type: boolean `true`, expected struct GcloudCompute"},
        ErrCase{"gcloud scc", reader<GcloudConfig>(), "scc = 5\n", "1:7 scc: invalid type: integer `5`, expected struct GcloudScc"},
        ErrCase{"gcloud iam", reader<GcloudConfig>(), "iam = false\n",
                "1:7 iam: invalid type: boolean `false`, expected struct GcloudIam"},
        ErrCase{"gcloud project", reader<GcloudConfig>(), "project = 1\n",
                "1:11 project: invalid type: integer `1`, expected a string"},
        ErrCase{"kube safety blocks", reader<KubernetesConfig>(), "[[safety]]\n",
                "1:1 safety: invalid type: map, expected a sequence"},
        ErrCase{"kube pods string", reader<KubernetesConfig>(), "[safety]\nexclude_pods = 'p'\n",
                "2:16 safety.exclude_pods: invalid type: string \"p\", expected a sequence"},
        ErrCase{"linux safety bool", reader<LinuxConfig>(), "safety = true\n",
                "1:10 safety: invalid type: boolean `true`, expected struct LinuxSafety"},
        ErrCase{"linux user element", reader<LinuxConfig>(), "[safety]\nexclude_users = ['root', 1]\n",
                "2:26 safety.exclude_users: invalid type: integer `1`, expected a string"},
        ErrCase{"linux targets table", reader<LinuxConfig>(), "[targets]\n",
                "1:1 targets: invalid type: map, expected a sequence"},
        ErrCase{"docker socket", reader<DockerConfig>(), "socket = []\n",
                "1:10 socket: invalid type: sequence, expected a string"},
        ErrCase{"github org", reader<GithubConfig>(), "org = 1.5\n",
                "1:7 org: invalid type: floating point `1.5`, expected a string"},
        ErrCase{"retention above u32", reader<EvidenceConfig>(), "retention_days = 4294967296\n",
                "1:18 retention_days: invalid value: integer `4294967296`, expected u32"},
        ErrCase{"retention negative", reader<EvidenceConfig>(), "retention_days = -1\n",
                "1:18 retention_days: invalid value: integer `-1`, expected u32"},
        ErrCase{"retention float", reader<EvidenceConfig>(), "retention_days = 30.0\n",
                "1:18 retention_days: invalid type: floating point `30.0`, expected u32"},
        ErrCase{"auto_export integer", reader<EvidenceConfig>(), "auto_export = 1\n",
                "1:15 auto_export: invalid type: integer `1`, expected a boolean"},
        ErrCase{"storage table", reader<EvidenceConfig>(), "[storage]\noutput_dir = 'e'\n",
                "1:1 storage: invalid type: map, expected a string"},
        ErrCase{"first bad entry wins", reader<EvidenceConfig>(), "auto_export = 1\nstorage = 2\n",
                "1:15 auto_export: invalid type: integer `1`, expected a boolean"},
        ErrCase{"veltrix node inline", reader<VeltrixConfig>(), "node = {}\n",
                "1:8 node: invalid type: map, expected a string"},
        ErrCase{"crypto defaults blocks", reader<CryptoConfig>(), "[[defaults]]\n",
                "1:1 defaults: invalid type: map, expected a string"},
        ErrCase{"crypto defaults int", reader<CryptoConfig>(), "defaults = 1\n",
                "1:12 defaults: invalid type: integer `1`, expected struct CryptoDefaults"},
        ErrCase{"crypto cipher", reader<CryptoConfig>(), "[defaults]\ncipher = 1\n",
                "2:10 defaults.cipher: invalid type: integer `1`, expected a string"},
        ErrCase{"nerith model", reader<NerithConfig>(), "model = 5\n",
                "1:9 model: invalid type: integer `5`, expected a string"},
        ErrCase{"quiltar branding table", reader<QuiltarConfig>(), "[branding]\n",
                "1:1 branding: invalid type: map, expected a string"},
        ErrCase{"kavlo url", reader<KavloConfig>(), "api_url = 443\n",
                "1:11 api_url: invalid type: integer `443`, expected a string"},
        ErrCase{"ycf integer", reader<YcfConfig>(), "frameworks = 7\n",
                "1:14 frameworks: invalid type: integer `7`, expected a sequence"},
        ErrCase{"ycf table", reader<YcfConfig>(), "[frameworks]\nactive = []\n",
                "1:1 frameworks: invalid type: map, expected a sequence"},
        ErrCase{"ycf element", reader<YcfConfig>(), "frameworks = ['a', 5]\n",
                "1:20 frameworks: invalid type: integer `5`, expected a string"}));

}  // namespace
}  // namespace qorv::config
