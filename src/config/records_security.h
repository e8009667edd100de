/*
 * Holds the settings of the security vendors and of the notification, ticket and DNS services.
 * Most vendor tables share one small record of two strings, held in an optional so that an absent
 * table differs from an incomplete one. Where a record has a provider, that string is required,
 * but nothing here ties it to the vendor tables beside it.
 */
#pragma once
// Settings records of the vendor-API integrations (EDR, identity, SIEM,
// threat intelligence) and of notifications, tickets and DNS. Default member
// values are the defaults of absent keys and missing elements.
#include <optional>
#include <string>
#include <vector>

#include "config/settings_reader.h"

namespace qorv::config {

// A vendor table: where its API is and which variable holds its key.
struct SimpleApiConfig {
  std::string api_url;
  std::string api_key_env;
  friend bool operator==(const SimpleApiConfig&, const SimpleApiConfig&) = default;
};

// Only provider is required. A file with provider alone gives an empty host list and five empty
// optionals; one that fills several vendor tables keeps them all, whatever provider says.
struct EdrConfig {
  std::string provider;
  std::vector<std::string> exclude_hosts;
  std::optional<SimpleApiConfig> crowdstrike;
  std::optional<SimpleApiConfig> defender;
  std::optional<SimpleApiConfig> sentinelone;
  std::optional<SimpleApiConfig> carbonblack;
  std::optional<SimpleApiConfig> cortex_xdr;
  friend bool operator==(const EdrConfig&, const EdrConfig&) = default;
};

struct IamConfig {
  std::string provider;
  std::vector<std::string> exclude_users;
  std::optional<SimpleApiConfig> okta;
  std::optional<SimpleApiConfig> entra;
  std::optional<SimpleApiConfig> ping;
  std::optional<SimpleApiConfig> ldap;
  friend bool operator==(const IamConfig&, const IamConfig&) = default;
};

struct SiemConfig {
  std::string provider;
  std::optional<SimpleApiConfig> splunk;
  std::optional<SimpleApiConfig> elastic;
  std::optional<SimpleApiConfig> sentinel;
  std::optional<SimpleApiConfig> qradar;
  std::optional<SimpleApiConfig> chronicle;
  friend bool operator==(const SiemConfig&, const SiemConfig&) = default;
};

struct ThreatIntelConfig {
  std::string provider;
  std::optional<SimpleApiConfig> virustotal;
  std::optional<SimpleApiConfig> alienvault;
  std::optional<SimpleApiConfig> recordedfuture;
  std::optional<SimpleApiConfig> sandbox;
  std::optional<SimpleApiConfig> yara;
  friend bool operator==(const ThreatIntelConfig&, const ThreatIntelConfig&) = default;
};

// All three fields are required, unlike those of SimpleApiConfig: an email table that lacks one is
// refused, while leaving out the whole table is accepted by NotificationsConfig.
struct EmailConfig {
  std::string smtp_server;
  std::string username;
  std::string password_env;
  friend bool operator==(const EmailConfig&, const EmailConfig&) = default;
};

struct WebhooksConfig {
  // Defaults to empty, so a present webhooks table may still hold no address to send to.
  std::vector<std::string> urls;
  friend bool operator==(const WebhooksConfig&, const WebhooksConfig&) = default;
};

// Has no provider and no required key: any number of channels can be set side by side, and an
// empty table gives none.
struct NotificationsConfig {
  std::optional<SimpleApiConfig> slack;
  std::optional<SimpleApiConfig> teams;
  std::optional<EmailConfig> email;
  std::optional<SimpleApiConfig> pagerduty;
  std::optional<SimpleApiConfig> opsgenie;
  std::optional<WebhooksConfig> webhooks;
  friend bool operator==(const NotificationsConfig&, const NotificationsConfig&) = default;
};

struct TicketsConfig {
  std::string provider;
  std::optional<SimpleApiConfig> jira;
  std::optional<SimpleApiConfig> servicenow;
  friend bool operator==(const TicketsConfig&, const TicketsConfig&) = default;
};

// A vendor table can be absent even when provider names it, so check the optional before reading
// through it.
struct DnsConfig {
  std::string provider;
  std::optional<SimpleApiConfig> cloudflare;
  std::optional<SimpleApiConfig> route53;
  friend bool operator==(const DnsConfig&, const DnsConfig&) = default;
};

// Defined in records_security.cpp, one table for each record; a member added above without a row
// there is not read from the file.
template <> const RecordType& record_type<SimpleApiConfig>();
template <> const RecordType& record_type<EdrConfig>();
template <> const RecordType& record_type<IamConfig>();
template <> const RecordType& record_type<SiemConfig>();
template <> const RecordType& record_type<ThreatIntelConfig>();
template <> const RecordType& record_type<EmailConfig>();
template <> const RecordType& record_type<WebhooksConfig>();
template <> const RecordType& record_type<NotificationsConfig>();
template <> const RecordType& record_type<TicketsConfig>();
template <> const RecordType& record_type<DnsConfig>();

}  // namespace qorv::config
