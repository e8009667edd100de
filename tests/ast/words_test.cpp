// Display words, module order and the JSON names of severities.
#include <gtest/gtest.h>

#include <string>

#include "ast/ast.h"

namespace qorv::ast {
namespace {

// Pins the exact words that enum values and variant alternatives turn into, and the order of the
// module and verb variants. Both display and to_string are exercised, and they give the same word
// wherever both are applied to one value. Table position doubles as variant index in the module
// and verb tests, so adding or moving an alternative means changing the table at the same place.
TEST(Display, SeverityWords) {
  EXPECT_EQ(display(Severity::Critical), "critical");
  EXPECT_EQ(display(Severity::High), "high");
  EXPECT_EQ(display(Severity::Medium), "medium");
  EXPECT_EQ(display(Severity::Low), "low");
  EXPECT_EQ(to_string(Severity::Warning), "warning");
}

TEST(Display, DurationUnitWords) {
  EXPECT_EQ(display(DurationUnit::Seconds), "seconds");
  EXPECT_EQ(display(DurationUnit::Minutes), "minutes");
  EXPECT_EQ(display(DurationUnit::Hours), "hours");
  EXPECT_EQ(to_string(DurationUnit::Days), "days");
}

TEST(Display, DomainModulesInTokenOrder) {
  // The position of a word is the index handed to domain_module_from_index. Index 6, for example,
  // must give a module whose index() is 6 and whose word is "docker".
  const char* words[] = {
      "firewall", "edr",    "iam",     "aws",    "azure",   "gcloud",  "docker",
      "kube",     "helm",   "github",  "gitlab", "linux",   "nginx",   "apache2",
      "dns",      "http",   "https",   "ssl",    "ssh",     "crypto",  "threat",
      "malware",  "yara",   "feed",    "ycf",    "quiltar", "veltrix", "nerith",
      "pqc",      "ostrel", "sbom",    "webhook", "pager",  "ticket",  "fs"};
  // Stops the test if a word is added or dropped, since the loop would otherwise blame every
  // module after the gap.
  ASSERT_EQ(std::size(words), 35u);
  for (std::size_t i = 0; i < std::size(words); ++i) {
    const DomainModule m = domain_module_from_index(i);
    EXPECT_EQ(m.index(), i);
    EXPECT_EQ(display(m), words[i]) << i;
    EXPECT_EQ(to_string(m), words[i]);
  }
  EXPECT_TRUE(std::holds_alternative<domain::Firewall>(domain_module_from_index(0)));
  EXPECT_TRUE(std::holds_alternative<domain::Apache2>(domain_module_from_index(13)));
  EXPECT_TRUE(std::holds_alternative<domain::Fs>(domain_module_from_index(34)));
}

TEST(Display, DomainModuleOutOfRangeIsOtherNotACrash) {
  // 35 is the first index past the last named module, fs at 34. It and far larger values end in
  // Other instead of failing.
  const DomainModule m = domain_module_from_index(35);
  EXPECT_TRUE(std::holds_alternative<domain::Other>(m));
  EXPECT_TRUE(std::holds_alternative<domain::Other>(domain_module_from_index(1000)));
}

TEST(Display, OtherAndCustomShowTheirTextUnchanged) {
  // The capitals and the space must survive: free text is passed through, not folded to the
  // lower-case style of the built-in words.
  EXPECT_EQ(display(DomainModule(domain::Other{"Splunk SIEM"})), "Splunk SIEM");
  EXPECT_EQ(display(NerithVerb(nerith::Custom{"Triage"})), "Triage");
  EXPECT_EQ(display(DomainModule(domain::Other{""})), "");
}

TEST(Display, NerithVerbWords) {
  const std::pair<NerithVerb, const char*> cases[] = {
      {nerith::Ask{}, "ask"},
      {nerith::Explain{}, "explain"},
      {nerith::Summarize{}, "summarize"},
      {nerith::Correlate{}, "correlate"},
      {nerith::Decide{}, "decide"},
      {nerith::Recommend{}, "recommend"},
      {nerith::ExtractIoc{}, "extract_ioc"},
      {nerith::RiskScore{}, "risk_score"},
      {nerith::Simulate{}, "simulate"},
  };
  // Row i must hold the alternative with index i, so Ask is 0 and Simulate is 8. Custom is left
  // out because its word depends on its content.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(cases[i].first.index(), i);
    EXPECT_EQ(display(cases[i].first), cases[i].second);
  }
  EXPECT_EQ(to_string(NerithVerb(nerith::ExtractIoc{})), "extract_ioc");
}

}  // namespace
}  // namespace qorv::ast
