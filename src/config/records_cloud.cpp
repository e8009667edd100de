// Field tables of the cloud, platform and service records. Nested records
// come before the records that hold them.
#include "config/records_cloud.h"

#include "config/field_table.h"

// A record without fields: every entry of its table is skipped, no element
// of its array is read, and only a scalar in its place is refused.
#define QORV_EMPTY_RECORD(Type)                       \
  template <>                                         \
  struct detail::RecordOf<Type> {                     \
    static constexpr RecordType type{#Type, {}};      \
  };                                                  \
  template <>                                         \
  const RecordType& record_type<Type>() {             \
    return detail::RecordOf<Type>::type;              \
  }

namespace qorv::config {

// ---- integrations/aws.toml, azure.toml -------------------------------------

QORV_RECORD(AwsIamSection,
            QORV_FIELD(exclude_users, Default, Default))

QORV_RECORD(AwsS3Section,
            QORV_FIELD(exclude_buckets, Default, Default))

QORV_RECORD(AwsCloudTrailSection,
            QORV_FIELD(trail_name, None, None))

QORV_EMPTY_RECORD(AwsWafSection)

QORV_RECORD(AwsConfig,
            QORV_FIELD(profile, None, None),
            QORV_FIELD(region, None, None),
            QORV_FIELD(iam, None, None),
            QORV_FIELD(s3, None, None),
            QORV_FIELD(cloudtrail, None, None),
            QORV_FIELD(waf, None, None))

QORV_RECORD(AzureConfig,
            QORV_FIELD(subscription, None, None),
            QORV_FIELD(tenant, None, None),
            QORV_FIELD(client_id, None, None),
            QORV_FIELD(client_secret_env, None, None))

// ---- integrations/gcloud.toml ----------------------------------------------

QORV_RECORD(GcloudCompute,
            QORV_FIELD(exclude_instances, Default, Default))

QORV_RECORD(GcloudStorage,
            QORV_FIELD(exclude_buckets, Default, Default))

QORV_RECORD(GcloudIam,
            QORV_FIELD(exclude_accounts, Default, Default))

QORV_EMPTY_RECORD(GcloudScc)

QORV_RECORD(GcloudConfig,
            QORV_FIELD(project, None, None),
            QORV_FIELD(compute, None, None),
            QORV_FIELD(storage, None, None),
            QORV_FIELD(iam, None, None),
            QORV_FIELD(scc, None, None))

// ---- kubernetes, docker, linux, github -------------------------------------

QORV_RECORD(KubeSafety,
            QORV_FIELD(exclude_namespaces, Default, Default),
            QORV_FIELD(exclude_pods, Default, Default))

QORV_RECORD(KubernetesConfig,
            QORV_FIELD(kubeconfig, None, None),
            QORV_FIELD(safety, None, None))

QORV_RECORD(DockerSafety,
            QORV_FIELD(exclude_containers, Default, Default))

QORV_RECORD(DockerConfig,
            QORV_FIELD(socket, None, None),
            QORV_FIELD(safety, None, None))

QORV_RECORD(LinuxSafety,
            QORV_FIELD(exclude_users, Default, Default),
            QORV_FIELD(exclude_services, Default, Default),
            QORV_FIELD(exclude_paths, Default, Default))

QORV_RECORD(LinuxConfig,
            QORV_FIELD(ssh_user, None, None),
            QORV_FIELD(targets, Default, Default),
            QORV_FIELD(safety, None, None))

QORV_RECORD(GithubConfig,
            QORV_FIELD(org, None, None),
            QORV_FIELD(token_env, None, None))

// ---- evidence, veltrix, crypto ---------------------------------------------

QORV_RECORD(EvidenceConfig,
            QORV_FIELD(storage, None, None),
            QORV_FIELD(auto_export, None, None),
            QORV_FIELD(auto_anchor, None, None),
            QORV_FIELD(retention_days, None, None))

QORV_RECORD(VeltrixConfig,
            QORV_FIELD(node, None, None),
            QORV_FIELD(wallet, None, None),
            QORV_FIELD(auto_anchor, None, None))

QORV_RECORD(CryptoDefaults,
            QORV_FIELD(cipher, None, None),
            QORV_FIELD(signing, None, None))

QORV_RECORD(CryptoConfig,
            QORV_FIELD(defaults, None, None))

// ---- nerith, quiltar, kavlo, ycf -------------------------------------------

QORV_RECORD(NerithConfig,
            QORV_FIELD(api_url, None, None),
            QORV_FIELD(api_key_env, None, None),
            QORV_FIELD(model, None, None))

QORV_RECORD(QuiltarConfig,
            QORV_FIELD(output, None, None),
            QORV_FIELD(branding, None, None))

QORV_RECORD(KavloScanning,
            QORV_FIELD(exclude_targets, Default, Default))

QORV_RECORD(KavloConfig,
            QORV_FIELD(api_url, None, None),
            QORV_FIELD(api_key_env, None, None),
            QORV_FIELD(scanning, None, None))

QORV_RECORD(YcfConfig,
            QORV_FIELD(frameworks, Default, Default))

}  // namespace qorv::config
