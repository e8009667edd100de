#include <array>
#include <type_traits>

#include "codegen/codegen.h"

namespace qorv::codegen {

namespace {

// By DomainModule variant, Firewall .. Fs (the names in ir::module_name); Other is 255.
constexpr std::array<std::uint8_t, ast::kDomainModuleWords> kModuleCodes = {
    3,    // firewall
    4,    // edr
    5,    // iam
    0,    // aws
    1,    // azure
    2,    // gcloud
    6,    // docker
    7,    // kube
    23,   // helm
    9,    // github
    10,   // gitlab
    8,    // linux
    20,   // nginx
    21,   // apache2
    11,   // dns
    12,   // http
    12,   // https
    13,   // ssl
    14,   // ssh
    15,   // crypto
    16,   // threat
    17,   // malware
    18,   // yara
    24,   // feed
    25,   // ycf
    26,   // quiltar
    27,   // veltrix
    28,   // nerith
    19,   // pqc
    29,   // ostrel
    30,   // sbom
    31,   // webhook
    32,   // pager
    33,   // ticket
    22,   // fs
};

}  // namespace

std::string CodegenError::message() const {
  switch (kind) {
    case Kind::Unsupported: return "unsupported IR construct: " + text;
    case Kind::Internal: return "internal codegen error: " + text;
    case Kind::Limit: return text;
  }
  return text;
}

std::uint8_t module_code(const ast::DomainModule& m) {
  const auto i = m.index();
  return i < kModuleCodes.size() ? kModuleCodes[i] : ir::kUnknownModule;
}

std::uint8_t alert_level(ast::Severity s) {
  switch (s) {
    case ast::Severity::Critical: return 3;
    case ast::Severity::High: return 2;
    case ast::Severity::Medium: return 1;
    case ast::Severity::Low:
    case ast::Severity::Warning: return 0;
  }
  return 0;
}

std::uint8_t notify_channel(const ast::NotifyPlatform& p) {
  // Slack, Teams, Email, Pager, Webhook, Custom
  constexpr std::array<std::uint8_t, 6> kChannels = {0, 1, 2, 3, 4, 4};
  return kChannels[p.index()];
}

std::string_view nerith_verb_word(const ast::NerithVerb& v) {
  if (const auto* c = std::get_if<ast::nerith::Custom>(&v)) return c->text;
  return ast::kNerithVerbDisplay[v.index()];
}

}  // namespace qorv::codegen
