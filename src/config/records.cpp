// Field tables of the manifest and firewall records: one row per field in
// declaration order, with what an absent key and a missing array element
// give. Nested records come before the records that hold them.
#include "config/records.h"

#include "config/field_table.h"

namespace qorv::config {

// ---- qorv.toml --------------------------------------------------------------

QORV_RECORD(ProjectInfo,
            QORV_FIELD(name, Required, Required),
            QORV_FIELD(version, Required, Required),
            QORV_FIELD(author, Default, Required),
            QORV_FIELD(description, Required, Required),
            QORV_FIELD(qorv_version, Required, Required))

QORV_RECORD(SafetyConfig,
            QORV_FIELD(kinetic_enforcement, Default, Default),
            QORV_FIELD(taint_tracking, Default, Default),
            QORV_FIELD(max_blast_radius, Default, Default),
            QORV_KEYED_FIELD(memory_limit_mib, Default),
            QORV_KEYED_FIELD(time_limit_secs, Default))

QORV_RECORD(IntegrationFlags,
            QORV_FIELD(firewall, Required, Required),
            QORV_FIELD(edr, Required, Required),
            QORV_FIELD(iam, Required, Required),
            QORV_FIELD(aws, Required, Required),
            QORV_FIELD(azure, Required, Required),
            QORV_FIELD(gcloud, Required, Required),
            QORV_FIELD(siem, Required, Required),
            QORV_FIELD(notifications, Required, Required),
            QORV_FIELD(tickets, Required, Required),
            QORV_FIELD(veltrix, Required, Required),
            QORV_FIELD(nerith, Required, Required),
            QORV_FIELD(quiltar, Required, Required),
            QORV_FIELD(kavlo, Required, Required),
            QORV_FIELD(threat_intel, Required, Required),
            QORV_FIELD(docker, Required, Required),
            QORV_FIELD(kubernetes, Required, Required),
            QORV_FIELD(github, Required, Required),
            QORV_FIELD(linux, Required, Required),
            QORV_FIELD(dns, Required, Required),
            QORV_FIELD(crypto, Required, Required),
            QORV_FIELD(ycf, Required, Required),
            QORV_FIELD(evidence, Required, Required))

QORV_RECORD(ProjectConfig,
            QORV_FIELD(project, Required, Required),
            QORV_FIELD(safety, Required, Required),
            QORV_FIELD(integrations, Required, Required))

QORV_RECORD(PackageInfo,
            QORV_FIELD(name, Required, Required),
            QORV_FIELD(version, Required, Required),
            QORV_FIELD(description, Default, Default),
            QORV_FIELD(authors, Default, Default))

QORV_RECORD(PackageIntegrations,
            QORV_FIELD(enabled, Required, Required))

QORV_RECORD(PackageLimits,
            QORV_FIELD(max_targets, None, None))

QORV_RECORD(PackageManifest,
            QORV_FIELD(project, Required, Required),
            QORV_FIELD(integrations, Required, Required),
            QORV_FIELD(safety, Default, Default))

QORV_RECORD(PackageSafety,
            QORV_FIELD(safety, Default, Default))

// ---- integrations/firewall.toml: cloud and host providers -----------------

QORV_RECORD(AwsSgConfig,
            QORV_FIELD(profile, None, Required),
            QORV_FIELD(region, None, Required))

QORV_RECORD(AwsWafConfig,
            QORV_FIELD(profile, None, Required),
            QORV_FIELD(region, None, Required),
            QORV_FIELD(scope, None, Required))

QORV_RECORD(AzureNsgConfig,
            QORV_FIELD(subscription_id, None, None),
            QORV_FIELD(tenant_id, None, None),
            QORV_FIELD(client_id, None, None),
            QORV_FIELD(client_secret_env, None, None))

QORV_RECORD(IptablesConfig,
            QORV_FIELD(binary, None, Required))

QORV_RECORD(NftablesConfig,
            QORV_FIELD(binary, None, Required))

// ---- integrations/firewall.toml: appliances and the file itself -----------

QORV_RECORD(PaloAltoConfig,
            QORV_FIELD(api_url, None, None),
            QORV_FIELD(api_key_env, None, None),
            QORV_FIELD(vsys, None, None),
            QORV_FIELD(zone_source, None, None),
            QORV_FIELD(zone_destination, None, None),
            QORV_FIELD(rule_prefix, None, None),
            QORV_FIELD(device_group, None, None),
            QORV_FIELD(log_profile, None, None),
            QORV_FIELD(commit_after_change, None, None))

QORV_RECORD(FortinetConfig,
            QORV_FIELD(api_url, None, None),
            QORV_FIELD(api_key_env, None, None))

QORV_RECORD(CheckpointConfig,
            QORV_FIELD(api_url, None, None),
            QORV_FIELD(api_key_env, None, None))

QORV_RECORD(CiscoAsaConfig,
            QORV_FIELD(host, None, None),
            QORV_FIELD(username, None, None),
            QORV_FIELD(password_env, None, None))

QORV_RECORD(FirewallConfig,
            QORV_FIELD(provider, Required, Required),
            QORV_FIELD(default_action, Default, Default),
            QORV_FIELD(default_duration, Default, Default),
            QORV_FIELD(log_all_actions, Default, Default),
            QORV_FIELD(exclude_ranges, Default, Default),
            QORV_FIELD(paloalto, None, None),
            QORV_FIELD(fortinet, None, None),
            QORV_FIELD(checkpoint, None, None),
            QORV_FIELD(cisco_asa, None, None),
            QORV_FIELD(aws_sg, None, None),
            QORV_FIELD(aws_waf, None, None),
            QORV_FIELD(azure_nsg, None, None),
            QORV_FIELD(iptables, None, None),
            QORV_FIELD(nftables, None, None))

}  // namespace qorv::config
