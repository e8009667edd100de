// integrations/firewall.toml read as FirewallConfig with its nine provider
// records, in every shape a provider value may take.
#include <gtest/gtest.h>

#include "config/records.h"
#include "config/strip_comments.h"
#include "test_util.h"

namespace qorv::config {
namespace {

using testing::brief_error;
using testing::fixture;
using S = std::optional<std::string>;

// Reads the text as a FirewallConfig. A failed read is recorded as a non-fatal failure showing the
// input and the rendered error, and a default record is handed back. The caller's later
// comparisons therefore still run and may fail too, so the first message is the one to look at.
FirewallConfig read_ok(const std::string& text) {
  auto r = read_record_text<FirewallConfig>(text);
  EXPECT_TRUE(r.has_value()) << text << "\n" << (r ? "" : r.error().render());
  return r.value_or(FirewallConfig{});
}

// The fixture goes through strip_qor_comments before it is read, so this test covers both steps
// together. The values below mirror firewall.toml and must change along with it.
TEST(Firewall, TemplateReads) {
  const FirewallConfig fw = read_ok(strip_qor_comments(fixture("firewall.toml")));
  EXPECT_EQ(fw.provider, "paloalto");
  EXPECT_EQ(fw.default_action, "drop");
  EXPECT_EQ(fw.default_duration, "2 hours");
  EXPECT_TRUE(fw.log_all_actions);
  // Vector equality checks length and order as well as content, so reordering the ranges in the
  // template fails here.
  EXPECT_EQ(fw.exclude_ranges,
            (std::vector<std::string>{"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "127.0.0.1", "0.0.0.0/0"}));
  // Fatal on purpose: the next line dereferences the optional, which must hold a record by then.
  ASSERT_TRUE(fw.paloalto.has_value());
  const PaloAltoConfig& pa = *fw.paloalto;
  // Pointers to the fields let one loop check that six optional texts are present, without pinning
  // their values.
  for (const S* f : {&pa.api_url, &pa.vsys, &pa.zone_source, &pa.zone_destination, &pa.device_group, &pa.log_profile})
    EXPECT_TRUE(f->has_value());
  EXPECT_EQ(pa.api_key_env, "PAN_API_KEY");
  EXPECT_EQ(pa.vsys, "vsys1");
  EXPECT_EQ(pa.rule_prefix, "qorv-auto-");
  EXPECT_EQ(pa.commit_after_change, true);
  // Guards the dereferences in the next two checks, which look at presence only.
  ASSERT_TRUE(fw.fortinet && fw.checkpoint);
  EXPECT_TRUE(fw.fortinet->api_url && fw.fortinet->api_key_env);
  EXPECT_TRUE(fw.checkpoint->api_url && fw.checkpoint->api_key_env);
  // An optional equals a plain value only when it is set and the values match. This check
  // therefore also proves that the table is present, and that its first two fields were left
  // unset.
  EXPECT_EQ(fw.cisco_asa, (CiscoAsaConfig{std::nullopt, std::nullopt, "ASA_PASSWORD"}));
  EXPECT_EQ(fw.aws_sg, (AwsSgConfig{std::nullopt, "us-east-1"}));
  EXPECT_EQ(fw.aws_waf, (AwsWafConfig{std::nullopt, "us-east-1", "REGIONAL"}));
  // Equality with a default record still requires the table to be there, because an absent one
  // would be nullopt and compare unequal. Here the table exists and sets no field of the record.
  EXPECT_EQ(fw.azure_nsg, AzureNsgConfig{});
  EXPECT_EQ(fw.iptables, IptablesConfig{});
  EXPECT_EQ(fw.nftables, NftablesConfig{});
}

// The ufw table matches no field and is skipped without an error. Comparing the whole record shows
// that neither it nor its enabled key leaks into another field.
TEST(Firewall, OnlyProviderGivesDefaults) {
  FirewallConfig want;
  want.provider = "mock";
  EXPECT_EQ(read_ok("provider = \"mock\"\n[ufw]\nenabled = true\n"), want);
}

TEST(Firewall, ProviderSubRecordShapes) {
  // A bare header is enough to make a provider present with default fields. The chain and target
  // keys are unknown to IptablesConfig, so that table also reads as a default record.
  FirewallConfig fw = read_ok("provider = 'x'\n[paloalto]\n[aws_sg]\n[iptables]\nchain = 'INPUT'\ntarget = 'DROP'\n");
  EXPECT_EQ(fw.paloalto, PaloAltoConfig{});
  EXPECT_EQ(fw.aws_sg, AwsSgConfig{});
  EXPECT_EQ(fw.iptables, IptablesConfig{});
  EXPECT_FALSE(fw.fortinet.has_value());

  // A list fills fields by position and its surplus elements are not type-checked, so the 3 after
  // two texts in aws_sg passes. A date-time counts as a map with no matching key, which gives a
  // present default record. An empty list works for fortinet, but not for aws_sg, as the error
  // table shows.
  fw = read_ok(
      "provider = 'x'\n"
      "cisco_asa = ['h', 'u', 'p', 'ignored']\n"
      "fortinet = []\n"
      "checkpoint = 1979-05-27T07:32:00Z\n"
      "aws_sg = ['prof', 'reg', 3]\n"
      "aws_waf = { scope = 'ANYTHING' }\n"
      "azure_nsg = ['sub']\n"
      "iptables = 1979-05-27\n"
      "nftables = ['nft', {}]\n");
  EXPECT_EQ(fw.cisco_asa, (CiscoAsaConfig{"h", "u", "p"}));
  EXPECT_EQ(fw.fortinet, FortinetConfig{});
  EXPECT_EQ(fw.checkpoint, CheckpointConfig{});
  EXPECT_EQ(fw.aws_sg, (AwsSgConfig{"prof", "reg"}));
  // Scope is kept as written, with no check against a set of known values.
  EXPECT_EQ(fw.aws_waf, (AwsWafConfig{std::nullopt, std::nullopt, "ANYTHING"}));
  EXPECT_EQ(fw.azure_nsg, (AzureNsgConfig{"sub", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(fw.iptables, IptablesConfig{});
  EXPECT_EQ(fw.nftables, (NftablesConfig{"nft"}));

  // The ninth element of paloalto is the boolean, and the tenth, 99, is surplus and dropped. The
  // azure_nsg table holds just an unknown key, so the record is present but default.
  fw = read_ok("provider = 'x'\nazure_nsg = { priority_start = 100 }\npaloalto = ['u', 'k', 'v', 'zs', 'zd', 'r', 'g', 'l', false, 99]\n");
  EXPECT_EQ(fw.azure_nsg, AzureNsgConfig{});
  EXPECT_EQ(fw.paloalto, (PaloAltoConfig{"u", "k", "v", "zs", "zd", "r", "g", "l", false}));
  // Five texts for a record of four fields: a to d are stored in order and e is ignored.
  fw = read_ok("provider = 'x'\nazure_nsg = ['a', 'b', 'c', 'd', 'e']\n");
  EXPECT_EQ(fw.azure_nsg, (AzureNsgConfig{"a", "b", "c", "d"}));
}

struct Case {
  const char* text;
  const char* want;
};

class FirewallErrors : public ::testing::TestWithParam<Case> {};

// brief_error reads the text as the whole record and returns one line holding position, key path
// and message, which must match exactly.
TEST_P(FirewallErrors, Read) { EXPECT_EQ(brief_error<FirewallConfig>(GetParam().text), GetParam().want); }

// Positions are line:column, counted from 1. In provider = 5 the key and the equals sign with its
// spaces take columns 1 to 11, so the value is at 1:12. Columns count characters, not bytes: the
// accented letter takes two bytes in UTF-8, yet the 1 after it is at 24, not 25. List elements add
// nothing to the key path. A length error is raised only if the elements present read well, so
// aws_sg = [1] reports the integer and not the length.
INSTANTIATE_TEST_SUITE_P(
    Records, FirewallErrors,
    ::testing::Values(
        Case{"", "1:1 : missing field `provider`"},
        Case{"default_action = 'drop'\nlog_all_actions = true\nexclude_ranges = []\n[paloalto]\n",
             "1:1 : missing field `provider`"},
        Case{"Provider = 'paloalto'\n", "1:1 : missing field `provider`"},
        Case{"provider = 5\n", "1:12 provider: invalid type: integer `5`, expected a string"},
        Case{"provider = 1979-05-27T07:32:00Z\n", "1:12 provider: invalid type: map, expected a string"},
        Case{"provider = 'x'\nlog_all_actions = 'yes'\n", "2:19 log_all_actions: invalid type: string \"yes\", expected a boolean"},
        // exclude_ranges: a list of text.
        Case{"provider = 'x'\nexclude_ranges = '10.0.0.0/8'\n",
             "2:18 exclude_ranges: invalid type: string \"10.0.0.0/8\", expected a sequence"},
        Case{"provider = 'x'\nexclude_ranges = ['\u00e9', 1]\n",
             "2:24 exclude_ranges: invalid type: integer `1`, expected a string"},
        Case{"provider = 'x'\nexclude_ranges = { a = 'b' }\n", "2:18 exclude_ranges: invalid type: map, expected a sequence"},
        Case{"provider = 'x'\nexclude_ranges = [['a']]\n", "2:19 exclude_ranges: invalid type: sequence, expected a string"},
        Case{"provider = 'x'\n[[exclude_ranges]]\n", "2:1 exclude_ranges: invalid type: map, expected a string"},
        // A provider value of a scalar kind names its record.
        Case{"provider = 'x'\npaloalto = 'on'\n", "2:12 paloalto: invalid type: string \"on\", expected struct PaloAltoConfig"},
        Case{"provider = 'x'\nfortinet = 'on'\n", "2:12 fortinet: invalid type: string \"on\", expected struct FortinetConfig"},
        Case{"provider = 'x'\ncheckpoint = 'on'\n",
             "2:14 checkpoint: invalid type: string \"on\", expected struct CheckpointConfig"},
        Case{"provider = 'x'\ncisco_asa = 1.5\n",
             "2:13 cisco_asa: invalid type: floating point `1.5`, expected struct CiscoAsaConfig"},
        Case{"provider = 'x'\naws_sg = 1\n", "2:10 aws_sg: invalid type: integer `1`, expected struct AwsSgConfig"},
        Case{"provider = 'x'\naws_waf = 1\n", "2:11 aws_waf: invalid type: integer `1`, expected struct AwsWafConfig"},
        Case{"provider = 'x'\nazure_nsg = true\n",
             "2:13 azure_nsg: invalid type: boolean `true`, expected struct AzureNsgConfig"},
        Case{"provider = 'x'\niptables = 5\n", "2:12 iptables: invalid type: integer `5`, expected struct IptablesConfig"},
        Case{"provider = 'x'\nnftables = 5\n", "2:12 nftables: invalid type: integer `5`, expected struct NftablesConfig"},
        // Fields inside provider records carry both keys.
        Case{"provider = 'x'\n[paloalto]\ncommit_after_change = 'yes'\n",
             "3:23 paloalto.commit_after_change: invalid type: string \"yes\", expected a boolean"},
        Case{"provider = 'x'\nfortinet = { api_url = 1 }\n",
             "2:24 fortinet.api_url: invalid type: integer `1`, expected a string"},
        Case{"provider = 'x'\ncheckpoint = { api_url = 1 }\n",
             "2:26 checkpoint.api_url: invalid type: integer `1`, expected a string"},
        Case{"provider = 'x'\nfirewall.x = 1\naws_sg.region = 7\n",
             "3:17 aws_sg.region: invalid type: integer `7`, expected a string"},
        // Positional forms with a length error, and element errors first.
        Case{"provider = 'x'\naws_sg = []\n", "2:10 aws_sg: invalid length 0, expected struct AwsSgConfig with 2 elements"},
        Case{"provider = 'x'\naws_sg = ['p']\n", "2:10 aws_sg: invalid length 1, expected struct AwsSgConfig with 2 elements"},
        Case{"provider = 'x'\naws_sg = [1]\n", "2:11 aws_sg: invalid type: integer `1`, expected a string"},
        Case{"provider = 'x'\naws_waf = ['p', 'r']\n",
             "2:11 aws_waf: invalid length 2, expected struct AwsWafConfig with 3 elements"},
        Case{"provider = 'x'\niptables = []\n", "2:12 iptables: invalid length 0, expected struct IptablesConfig with 1 element"},
        Case{"provider = 'x'\nnftables = []\n", "2:12 nftables: invalid length 0, expected struct NftablesConfig with 1 element"},
        Case{"provider = 'x'\n[[iptables]]\nbinary = 'x'\n", "2:1 iptables: invalid type: map, expected a string"},
        Case{"provider = 'x'\ncisco_asa = ['h', 2]\n", "2:19 cisco_asa: invalid type: integer `2`, expected a string"}));

// Uses read_record on parsed values, since a TOML file's top level is a table and could not itself
// be a list.
TEST(Firewall, PositionalFormOfTheWholeRecord) {
  auto doc = parse_toml(
      "empty = []\n"
      "short = ['p']\n"
      "bad = [5]\n"
      "full = ['p', 'drop', '1h', true, ['10.0.0.0/8'], ['u'], [], [], [], ['a', 'b'], ['a', 'b', 'c'], [], ['ipt'], "
      "['nft'], 'surplus', {}]\n");
  ASSERT_TRUE(doc.has_value());
  auto r = read_record<FirewallConfig>(*doc->find("empty"));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "invalid length 0, expected struct FirewallConfig with 14 elements");
  // The range is in bytes, from 0, with the end excluded: the bracket opens at offset 8, after the
  // five letters of the key, a space, the equals sign and another space, and the range stops at
  // 10.
  EXPECT_EQ(r.error().position, (ByteRange{8, 10}));

  // One element suffices because provider is the only field the record insists on. The other
  // thirteen take their defaults, with no length error.
  FirewallConfig want;
  want.provider = "p";
  EXPECT_EQ(read_record<FirewallConfig>(*doc->find("short")).value(), want);
  EXPECT_EQ(read_record<FirewallConfig>(*doc->find("bad")).error().message,
            "invalid type: integer `5`, expected a string");

  // The list has 16 elements for 14 fields, so the last two, a text and a table, are ignored.
  // Nested lists are read as records by the same positional rule, and the tenth to fourteenth fill
  // aws_sg through nftables.
  auto full = read_record<FirewallConfig>(*doc->find("full"));
  ASSERT_TRUE(full.has_value()) << full.error().message;
  EXPECT_EQ(full->default_duration, "1h");
  EXPECT_TRUE(full->log_all_actions);
  EXPECT_EQ(full->exclude_ranges, std::vector<std::string>{"10.0.0.0/8"});
  EXPECT_EQ(full->paloalto->api_url, "u");
  // An empty list in a provider's place yields a present default record, whereas a list that ends
  // before that place leaves the provider unset.
  EXPECT_EQ(full->fortinet, FortinetConfig{});
  EXPECT_EQ(full->aws_sg, (AwsSgConfig{"a", "b"}));
  EXPECT_EQ(full->aws_waf, (AwsWafConfig{"a", "b", "c"}));
  EXPECT_EQ(full->azure_nsg, AzureNsgConfig{});
  EXPECT_EQ(full->nftables, (NftablesConfig{"nft"}));
}

}  // namespace
}  // namespace qorv::config
