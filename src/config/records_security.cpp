// Field tables of the vendor-API, notification, ticket and DNS records.
// Nested records come before the records that hold them.
#include "config/records_security.h"

#include "config/field_table.h"

namespace qorv::config {

// One table serves all the vendor fields below that hold a SimpleApiConfig, so a changed row
// changes EDR, identity, SIEM, threat intelligence, notifications, tickets and DNS at once.
// Default in both columns makes a partial vendor table valid: an okta table with only api_url
// gives that address and an empty api_key_env, as does an array of one element. The holders mark
// their vendor fields None, so a table that is left out stays an empty optional and is not a
// record of two empty strings. Making a row Required would refuse the partial tables accepted now.
QORV_RECORD(SimpleApiConfig,
            QORV_FIELD(api_url, Default, Default),
            QORV_FIELD(api_key_env, Default, Default))

// ---- edr, iam, siem, threat_intel ----------------------------------------

QORV_RECORD(EdrConfig,
            QORV_FIELD(provider, Required, Required),
            QORV_FIELD(exclude_hosts, Default, Default),
            QORV_FIELD(crowdstrike, None, None),
            QORV_FIELD(defender, None, None),
            QORV_FIELD(sentinelone, None, None),
            QORV_FIELD(carbonblack, None, None),
            QORV_FIELD(cortex_xdr, None, None))

QORV_RECORD(IamConfig,
            QORV_FIELD(provider, Required, Required),
            QORV_FIELD(exclude_users, Default, Default),
            QORV_FIELD(okta, None, None),
            QORV_FIELD(entra, None, None),
            QORV_FIELD(ping, None, None),
            QORV_FIELD(ldap, None, None))

QORV_RECORD(SiemConfig,
            QORV_FIELD(provider, Required, Required),
            QORV_FIELD(splunk, None, None),
            QORV_FIELD(elastic, None, None),
            QORV_FIELD(sentinel, None, None),
            QORV_FIELD(qradar, None, None),
            QORV_FIELD(chronicle, None, None))

QORV_RECORD(ThreatIntelConfig,
            QORV_FIELD(provider, Required, Required),
            QORV_FIELD(virustotal, None, None),
            QORV_FIELD(alienvault, None, None),
            QORV_FIELD(recordedfuture, None, None),
            QORV_FIELD(sandbox, None, None),
            QORV_FIELD(yara, None, None))

// ---- notifications, tickets, dns -----------------------------------------

QORV_RECORD(EmailConfig,
            QORV_FIELD(smtp_server, Required, Required),
            QORV_FIELD(username, Required, Required),
            QORV_FIELD(password_env, Required, Required))

QORV_RECORD(WebhooksConfig,
            QORV_FIELD(urls, Default, Default))

QORV_RECORD(NotificationsConfig,
            QORV_FIELD(slack, None, None),
            QORV_FIELD(teams, None, None),
            QORV_FIELD(email, None, None),
            QORV_FIELD(pagerduty, None, None),
            QORV_FIELD(opsgenie, None, None),
            QORV_FIELD(webhooks, None, None))

QORV_RECORD(TicketsConfig,
            QORV_FIELD(provider, Required, Required),
            QORV_FIELD(jira, None, None),
            QORV_FIELD(servicenow, None, None))

QORV_RECORD(DnsConfig,
            QORV_FIELD(provider, Required, Required),
            QORV_FIELD(cloudflare, None, None),
            QORV_FIELD(route53, None, None))

}  // namespace qorv::config
