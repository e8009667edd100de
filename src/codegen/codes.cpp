#include <array>
#include <type_traits>

#include "codegen/codegen.h"
#include "facts/facts.h"

namespace qorv::codegen {

std::string CodegenError::message() const {
  switch (kind) {
    case Kind::Unsupported: return "unsupported IR construct: " + text;
    case Kind::Internal: return "internal codegen error: " + text;
    case Kind::Limit: return text;
  }
  return text;
}

std::uint8_t module_code(const ast::DomainModule& m) {
  // By the word as written: an alias and a word the parser reads into
  // Other (kavlo) reach the one row of their module.
  return facts::module_code(ast::display(m));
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
