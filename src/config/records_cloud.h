/*
 * Holds the settings of the cloud, platform and service integrations as plain values, with
 * sections nested in optionals. An absent section is an empty optional, while a section that is
 * present but bare is an engaged one holding defaults. Lists are plain vectors that default to
 * empty, so an absent list and a written empty list look the same. Nested records are defined
 * ahead of their holders because std::optional needs a complete type. The matching field tables
 * are in records_cloud.cpp, and their rows follow the member order here.
 */
#pragma once
// Settings records of the cloud, platform and service integrations: AWS,
// Azure, Google Cloud, Kubernetes, Docker, Linux, GitHub, evidence, Veltrix,
// cryptography, the agent, reports, vulnerabilities and compliance.
// Records without fields only record that their table is present.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/settings_reader.h"

namespace qorv::config {

// ---- integrations/aws.toml, azure.toml -------------------------------------

struct AwsIamSection {
  std::vector<std::string> exclude_users;
  // Compares member by member. AwsConfig's own defaulted comparison relies on this one: without
  // it, that operator would be deleted and comparing two AwsConfig values would no longer compile.
  friend bool operator==(const AwsIamSection&, const AwsIamSection&) = default;
};

struct AwsS3Section {
  std::vector<std::string> exclude_buckets;
  friend bool operator==(const AwsS3Section&, const AwsS3Section&) = default;
};

struct AwsCloudTrailSection {
  std::optional<std::string> trail_name;
  friend bool operator==(const AwsCloudTrailSection&, const AwsCloudTrailSection&) = default;
};

// Without members, two of these always compare equal, so in AwsConfig the comparison of waf comes
// down to whether both sides have the section.
struct AwsWafSection {
  friend bool operator==(const AwsWafSection&, const AwsWafSection&) = default;
};

struct AwsConfig {
  std::optional<std::string> profile;
  std::optional<std::string> region;
  // Code that wants the excluded users has two cases to handle: no section at all, and a section
  // whose list is empty. Reading through the optional without a check is undefined behaviour in
  // the first case.
  std::optional<AwsIamSection> iam;
  std::optional<AwsS3Section> s3;
  std::optional<AwsCloudTrailSection> cloudtrail;
  std::optional<AwsWafSection> waf;
  friend bool operator==(const AwsConfig&, const AwsConfig&) = default;
};

// All four fields are optional in both forms, so an empty table is accepted and gives four empty
// optionals. An empty string written in the file is kept apart from an absent key.
struct AzureConfig {
  std::optional<std::string> subscription;
  std::optional<std::string> tenant;
  std::optional<std::string> client_id;
  std::optional<std::string> client_secret_env;
  friend bool operator==(const AzureConfig&, const AzureConfig&) = default;
};

// ---- integrations/gcloud.toml ----------------------------------------------

struct GcloudCompute {
  std::vector<std::string> exclude_instances;
  friend bool operator==(const GcloudCompute&, const GcloudCompute&) = default;
};

struct GcloudStorage {
  std::vector<std::string> exclude_buckets;
  friend bool operator==(const GcloudStorage&, const GcloudStorage&) = default;
};

struct GcloudIam {
  std::vector<std::string> exclude_accounts;
  friend bool operator==(const GcloudIam&, const GcloudIam&) = default;
};

// Its table has no rows, so a key added to this section is skipped until both a member and a row
// exist for it; the table then has to become a QORV_RECORD.
struct GcloudScc {
  friend bool operator==(const GcloudScc&, const GcloudScc&) = default;
};

// No key is required, so a record with every optional empty is a valid result of reading the file.
struct GcloudConfig {
  std::optional<std::string> project;
  std::optional<GcloudCompute> compute;
  std::optional<GcloudStorage> storage;
  std::optional<GcloudIam> iam;
  std::optional<GcloudScc> scc;
  friend bool operator==(const GcloudConfig&, const GcloudConfig&) = default;
};

// ---- kubernetes, docker, linux, github -------------------------------------

struct KubeSafety {
  // As array elements the namespaces come first and the pods second. Both are string lists, so
  // swapping the members without their rows would still compile.
  std::vector<std::string> exclude_namespaces;
  std::vector<std::string> exclude_pods;
  friend bool operator==(const KubeSafety&, const KubeSafety&) = default;
};

struct KubernetesConfig {
  std::optional<std::string> kubeconfig;
  // Empty when the file has no safety table; only then are the two exclusion lists absent and not
  // merely empty.
  std::optional<KubeSafety> safety;
  friend bool operator==(const KubernetesConfig&, const KubernetesConfig&) = default;
};

struct DockerSafety {
  std::vector<std::string> exclude_containers;
  friend bool operator==(const DockerSafety&, const DockerSafety&) = default;
};

struct DockerConfig {
  // Nothing is filled in for an absent key: the optional stays empty and the choice of a socket is
  // left to the code that uses the record.
  std::optional<std::string> socket;
  std::optional<DockerSafety> safety;
  friend bool operator==(const DockerConfig&, const DockerConfig&) = default;
};

struct LinuxSafety {
  // The three lists default independently: a table that names only exclude_paths leaves users and
  // services empty.
  std::vector<std::string> exclude_users;
  std::vector<std::string> exclude_services;
  std::vector<std::string> exclude_paths;
  friend bool operator==(const LinuxSafety&, const LinuxSafety&) = default;
};

struct LinuxConfig {
  std::optional<std::string> ssh_user;
  // A plain vector between two optionals: without the key there are zero targets, and no way to
  // tell that from a written empty list.
  std::vector<std::string> targets;
  std::optional<LinuxSafety> safety;
  friend bool operator==(const LinuxConfig&, const LinuxConfig&) = default;
};

struct GithubConfig {
  std::optional<std::string> org;
  std::optional<std::string> token_env;
  friend bool operator==(const GithubConfig&, const GithubConfig&) = default;
};

// ---- evidence, veltrix, crypto ---------------------------------------------

struct EvidenceConfig {
  std::optional<std::string> storage;
  std::optional<bool> auto_export;
  // Kept separate from the auto_anchor of VeltrixConfig; the two are read from different records
  // and nothing here reconciles them when they differ.
  std::optional<bool> auto_anchor;
  // Optional, so an absent key differs from a written 0. The type is 32 bits wide, which bounds
  // the value at 4294967295.
  std::optional<std::uint32_t> retention_days;
  friend bool operator==(const EvidenceConfig&, const EvidenceConfig&) = default;
};

struct VeltrixConfig {
  std::optional<std::string> node;
  std::optional<std::string> wallet;
  std::optional<bool> auto_anchor;
  friend bool operator==(const VeltrixConfig&, const VeltrixConfig&) = default;
};

struct CryptoDefaults {
  std::optional<std::string> cipher;
  std::optional<std::string> signing;
  friend bool operator==(const CryptoDefaults&, const CryptoDefaults&) = default;
};

struct CryptoConfig {
  // Two levels can be empty: no defaults table, or a defaults table without cipher or signing.
  // Each needs its own check before a name is read.
  std::optional<CryptoDefaults> defaults;
  friend bool operator==(const CryptoConfig&, const CryptoConfig&) = default;
};

// ---- nerith, quiltar, kavlo, ycf -------------------------------------------

struct NerithConfig {
  std::optional<std::string> api_url;
  std::optional<std::string> api_key_env;
  std::optional<std::string> model;
  friend bool operator==(const NerithConfig&, const NerithConfig&) = default;
};

struct QuiltarConfig {
  std::optional<std::string> output;
  std::optional<std::string> branding;
  friend bool operator==(const QuiltarConfig&, const QuiltarConfig&) = default;
};

// Its list defaults to empty, so a bare scanning table is valid and excludes no target.
struct KavloScanning {
  std::vector<std::string> exclude_targets;
  friend bool operator==(const KavloScanning&, const KavloScanning&) = default;
};

struct KavloConfig {
  std::optional<std::string> api_url;
  std::optional<std::string> api_key_env;
  std::optional<KavloScanning> scanning;
  friend bool operator==(const KavloConfig&, const KavloConfig&) = default;
};

// Its only field defaults, so an empty table is accepted and gives no frameworks.
struct YcfConfig {
  std::vector<std::string> frameworks;
  friend bool operator==(const YcfConfig&, const YcfConfig&) = default;
};

// Each declaration is matched by one definition in records_cloud.cpp, made by QORV_RECORD or, for
// the two records without fields, by QORV_EMPTY_RECORD. A new record needs both, or its first use
// fails to link.
template <> const RecordType& record_type<AwsIamSection>();
template <> const RecordType& record_type<AwsS3Section>();
template <> const RecordType& record_type<AwsCloudTrailSection>();
template <> const RecordType& record_type<AwsWafSection>();
template <> const RecordType& record_type<AwsConfig>();
template <> const RecordType& record_type<AzureConfig>();
template <> const RecordType& record_type<GcloudCompute>();
template <> const RecordType& record_type<GcloudStorage>();
template <> const RecordType& record_type<GcloudIam>();
template <> const RecordType& record_type<GcloudScc>();
template <> const RecordType& record_type<GcloudConfig>();
template <> const RecordType& record_type<KubeSafety>();
template <> const RecordType& record_type<KubernetesConfig>();
template <> const RecordType& record_type<DockerSafety>();
template <> const RecordType& record_type<DockerConfig>();
template <> const RecordType& record_type<LinuxSafety>();
template <> const RecordType& record_type<LinuxConfig>();
template <> const RecordType& record_type<GithubConfig>();
template <> const RecordType& record_type<EvidenceConfig>();
template <> const RecordType& record_type<VeltrixConfig>();
template <> const RecordType& record_type<CryptoDefaults>();
template <> const RecordType& record_type<CryptoConfig>();
template <> const RecordType& record_type<NerithConfig>();
template <> const RecordType& record_type<QuiltarConfig>();
template <> const RecordType& record_type<KavloScanning>();
template <> const RecordType& record_type<KavloConfig>();
template <> const RecordType& record_type<YcfConfig>();

}  // namespace qorv::config
