/*
 * Holds the values read from the project manifest, in its full and its package form, and from the
 * firewall file. A reader reaches a record through record_type, whose field table in records.cpp
 * gives one rule for an absent key and one for a missing array element: Required refuses the
 * input, Default keeps the member's initial value, None leaves an optional empty. Array elements
 * go to fields by position, so member order is part of the format and a member must move together
 * with its row. The records check nothing about the values they hold.
 */
#pragma once
// Settings records of the project manifest and the firewall integration.
// Default member values are the defaults of absent keys and missing
// elements; an absent optional stays empty.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/enforcement_level.h"
#include "config/settings_reader.h"

namespace qorv::config {

// ---- qorv.toml --------------------------------------------------------------

struct ProjectInfo {
  std::string name;
  std::string version;
  // The table defaults this for an absent key but requires it as an array element: a table without
  // author reads as an empty string, while an array has to hold all five elements.
  std::string author;
  std::string description;
  std::string qorv_version;
  friend bool operator==(const ProjectInfo&, const ProjectInfo&) = default;
};

// Each field can be absent: an empty table gives Strict for both levels and 0 for the three
// numbers. A changed initial value therefore changes what existing short manifests mean.
struct SafetyConfig {
  EnforcementLevel kinetic_enforcement = EnforcementLevel::Strict;
  EnforcementLevel taint_tracking = EnforcementLevel::Strict;
  std::uint64_t max_blast_radius = 0;
  // Unlike the three fields above, this one and time_limit_secs are keyed rows, with a rule for an
  // absent key and none for a missing array element.
  std::uint64_t memory_limit_mib = 0;  // per run of `run` and `test`; 0: none
  std::uint64_t time_limit_secs = 0;   // per run of `run` and `test`; 0: none
  friend bool operator==(const SafetyConfig&, const SafetyConfig&) = default;
};

// In the order the loader visits the integration files.
struct IntegrationFlags {
  // The table marks all flags Required, so false is only the value of a record built in code; a
  // manifest that leaves one out is refused, not read as off.
  bool firewall = false;
  bool edr = false;
  bool iam = false;
  bool aws = false;
  bool azure = false;
  bool gcloud = false;
  bool siem = false;
  bool notifications = false;
  bool tickets = false;
  bool veltrix = false;
  bool nerith = false;
  bool quiltar = false;
  bool kavlo = false;
  bool threat_intel = false;
  bool docker = false;
  bool kubernetes = false;
  bool github = false;
  bool linux = false;
  bool dns = false;
  bool crypto = false;
  bool ycf = false;
  bool evidence = false;
  friend bool operator==(const IntegrationFlags&, const IntegrationFlags&) = default;
};

struct ProjectConfig {
  ProjectInfo project;
  // Required as a table although its own fields have defaults: an empty `[safety]` is enough,
  // leaving it out is not.
  SafetyConfig safety;
  IntegrationFlags integrations;
  friend bool operator==(const ProjectConfig&, const ProjectConfig&) = default;
};

// ---- qorv.toml as `qorv pkg init` writes it ------------------------------
// A package's manifest names its authors in a list, its enabled
// integrations in a list and its limit of targets; the loader reads it into
// a ProjectConfig (see ConfigLoader).

struct PackageInfo {
  std::string name;
  std::string version;
  std::string description;
  std::vector<std::string> authors;
  friend bool operator==(const PackageInfo&, const PackageInfo&) = default;
};

struct PackageIntegrations {
  std::vector<std::string> enabled;
  friend bool operator==(const PackageIntegrations&, const PackageIntegrations&) = default;
};

// An absent max_targets stays empty and so differs from a written 0, a distinction that
// max_blast_radius with its default of 0 cannot make.
struct PackageLimits {
  std::optional<std::uint64_t> max_targets;
  friend bool operator==(const PackageLimits&, const PackageLimits&) = default;
};

struct PackageManifest {
  PackageInfo project;
  PackageIntegrations integrations;
  // Default here, unlike in ProjectConfig, so a package manifest without `[safety]` gets the
  // initial values of SafetyConfig.
  SafetyConfig safety;
  friend bool operator==(const PackageManifest&, const PackageManifest&) = default;
};

// The package manifest's `[safety]` once more, for what only it holds.
struct PackageSafety {
  PackageLimits safety;
  friend bool operator==(const PackageSafety&, const PackageSafety&) = default;
};

// ---- integrations/firewall.toml -----------------------------------------

struct PaloAltoConfig {
  std::optional<std::string> api_url;
  std::optional<std::string> api_key_env;
  std::optional<std::string> vsys;
  std::optional<std::string> zone_source;
  std::optional<std::string> zone_destination;
  std::optional<std::string> rule_prefix;
  std::optional<std::string> device_group;
  std::optional<std::string> log_profile;
  // Three states: empty when the key is absent, otherwise the written true or false. Test
  // has_value() before reading it, since an engaged false also makes the optional itself true.
  std::optional<bool> commit_after_change;
  friend bool operator==(const PaloAltoConfig&, const PaloAltoConfig&) = default;
};

struct FortinetConfig {
  std::optional<std::string> api_url;
  std::optional<std::string> api_key_env;
  friend bool operator==(const FortinetConfig&, const FortinetConfig&) = default;
};

struct CheckpointConfig {
  std::optional<std::string> api_url;
  std::optional<std::string> api_key_env;
  friend bool operator==(const CheckpointConfig&, const CheckpointConfig&) = default;
};

struct CiscoAsaConfig {
  std::optional<std::string> host;
  std::optional<std::string> username;
  std::optional<std::string> password_env;
  friend bool operator==(const CiscoAsaConfig&, const CiscoAsaConfig&) = default;
};

// Absent keys leave both fields empty, but a missing array element is refused: an empty table is
// accepted, an array with only a profile is not. AwsWafConfig, IptablesConfig and NftablesConfig
// follow the same pair of rules.
struct AwsSgConfig {
  std::optional<std::string> profile;
  std::optional<std::string> region;
  friend bool operator==(const AwsSgConfig&, const AwsSgConfig&) = default;
};

struct AwsWafConfig {
  std::optional<std::string> profile;
  std::optional<std::string> region;
  std::optional<std::string> scope;
  friend bool operator==(const AwsWafConfig&, const AwsWafConfig&) = default;
};

struct AzureNsgConfig {
  std::optional<std::string> subscription_id;
  std::optional<std::string> tenant_id;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret_env;
  friend bool operator==(const AzureNsgConfig&, const AzureNsgConfig&) = default;
};

struct IptablesConfig {
  std::optional<std::string> binary;
  friend bool operator==(const IptablesConfig&, const IptablesConfig&) = default;
};

struct NftablesConfig {
  std::optional<std::string> binary;
  friend bool operator==(const NftablesConfig&, const NftablesConfig&) = default;
};

struct FirewallConfig {
  std::string provider;
  // Absent gives an empty string, not a named action, and the same goes for default_duration; code
  // that uses them meets "" for a file that sets only provider.
  std::string default_action;
  std::string default_duration;
  bool log_all_actions = false;
  std::vector<std::string> exclude_ranges;
  std::optional<PaloAltoConfig> paloalto;
  std::optional<FortinetConfig> fortinet;
  std::optional<CheckpointConfig> checkpoint;
  std::optional<CiscoAsaConfig> cisco_asa;
  std::optional<AwsSgConfig> aws_sg;
  std::optional<AwsWafConfig> aws_waf;
  std::optional<AzureNsgConfig> azure_nsg;
  std::optional<IptablesConfig> iptables;
  std::optional<NftablesConfig> nftables;
  friend bool operator==(const FirewallConfig&, const FirewallConfig&) = default;
};

// These specializations must be visible before any use that would instantiate the primary
// template, so code that reads one of these records includes this header.
template <> const RecordType& record_type<ProjectConfig>();
template <> const RecordType& record_type<ProjectInfo>();
template <> const RecordType& record_type<SafetyConfig>();
template <> const RecordType& record_type<IntegrationFlags>();
template <> const RecordType& record_type<PackageManifest>();
template <> const RecordType& record_type<PackageSafety>();
template <> const RecordType& record_type<FirewallConfig>();
template <> const RecordType& record_type<PaloAltoConfig>();
template <> const RecordType& record_type<FortinetConfig>();
template <> const RecordType& record_type<CheckpointConfig>();
template <> const RecordType& record_type<CiscoAsaConfig>();
template <> const RecordType& record_type<AwsSgConfig>();
template <> const RecordType& record_type<AwsWafConfig>();
template <> const RecordType& record_type<AzureNsgConfig>();
template <> const RecordType& record_type<IptablesConfig>();
template <> const RecordType& record_type<NftablesConfig>();

}  // namespace qorv::config
