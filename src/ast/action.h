#pragma once
// Words and arguments of domain, notification and agent actions.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

#include "ast/expr.h"

namespace qorv::ast {

struct NamedArg {
  std::string name;
  Expr value;
  friend bool operator==(const NamedArg&, const NamedArg&) = default;
};
}  // namespace qorv::ast
QORV_AST_LIST_STORAGE(qorv::ast::NamedArg)

namespace qorv::ast {

// Alternatives of DomainModule: one tag per module word (same order as the
// module token kinds Firewall..Fs), then Other(text).
namespace domain {
#define QORV_DOMAIN_MODULE(N, WORD) \
  struct N {                        \
    friend bool operator==(const N&, const N&) = default; \
  };
#include "ast/domain_modules.def"
#undef QORV_DOMAIN_MODULE
struct Other {
  std::string text;
  friend bool operator==(const Other&, const Other&) = default;
};
}  // namespace domain

// Index : variant — 0..34 as in domain_modules.def (0 Firewall ... 34 Fs), 35 Other.
using DomainModule = std::variant<
#define QORV_DOMAIN_MODULE(N, WORD) domain::N,
#include "ast/domain_modules.def"
#undef QORV_DOMAIN_MODULE
    domain::Other>;

inline constexpr std::size_t kDomainModuleWords = 35;  // the variants before Other
inline constexpr std::array<std::string_view, 36> kDomainModuleNames = {
#define QORV_DOMAIN_MODULE(N, WORD) #N,
#include "ast/domain_modules.def"
#undef QORV_DOMAIN_MODULE
    "Other"};
// Display words of the first 35 variants.
inline constexpr std::array<std::string_view, 35> kDomainModuleDisplay = {
#define QORV_DOMAIN_MODULE(N, WORD) WORD,
#include "ast/domain_modules.def"
#undef QORV_DOMAIN_MODULE
};
static_assert(kDomainModuleNames.size() == std::variant_size_v<DomainModule>);

// The module word ("firewall"); Other displays its text unchanged.
std::string_view display(const DomainModule& m);
std::string to_string(const DomainModule& m);
// Variant `index` of the 35 word variants, in module token order
// (0 Firewall ... 34 Fs); an index past them gives Other with empty text.
DomainModule domain_module_from_index(std::size_t index);

// Alternatives of NotifyPlatform. Index : variant
//  0 Slack  1 Teams  2 Email  3 Pager  4 Webhook  5 Custom(text)
namespace platform {
struct Slack {
  friend bool operator==(const Slack&, const Slack&) = default;
};
struct Teams {
  friend bool operator==(const Teams&, const Teams&) = default;
};
struct Email {
  friend bool operator==(const Email&, const Email&) = default;
};
struct Pager {
  friend bool operator==(const Pager&, const Pager&) = default;
};
struct Webhook {
  friend bool operator==(const Webhook&, const Webhook&) = default;
};
struct Custom {
  std::string text;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace platform

using NotifyPlatform = std::variant<platform::Slack, platform::Teams, platform::Email,
                                    platform::Pager, platform::Webhook, platform::Custom>;
inline constexpr std::array<std::string_view, 6> kNotifyPlatformNames = {
    "Slack", "Teams", "Email", "Pager", "Webhook", "Custom"};

enum class TargetKind { Channel, To };
inline constexpr std::array<std::string_view, 2> kTargetKindNames = {"Channel", "To"};

// Alternatives of NerithVerb. Index : variant
//  0 Ask  1 Explain  2 Summarize  3 Correlate  4 Decide  5 Recommend
//  6 ExtractIoc  7 RiskScore  8 Simulate  9 Custom(text)
namespace nerith {
#define QORV_NERITH_VERB(N, WORD) \
  struct N {                      \
    friend bool operator==(const N&, const N&) = default; \
  };
#include "ast/nerith_verbs.def"
#undef QORV_NERITH_VERB
struct Custom {
  std::string text;
  friend bool operator==(const Custom&, const Custom&) = default;
};
}  // namespace nerith

using NerithVerb = std::variant<
#define QORV_NERITH_VERB(N, WORD) nerith::N,
#include "ast/nerith_verbs.def"
#undef QORV_NERITH_VERB
    nerith::Custom>;

inline constexpr std::array<std::string_view, 10> kNerithVerbNames = {
#define QORV_NERITH_VERB(N, WORD) #N,
#include "ast/nerith_verbs.def"
#undef QORV_NERITH_VERB
    "Custom"};
inline constexpr std::array<std::string_view, 9> kNerithVerbDisplay = {
#define QORV_NERITH_VERB(N, WORD) WORD,
#include "ast/nerith_verbs.def"
#undef QORV_NERITH_VERB
};
static_assert(kNerithVerbNames.size() == std::variant_size_v<NerithVerb>);

// The verb word ("extract_ioc"); Custom displays its text unchanged.
std::string_view display(const NerithVerb& v);
std::string to_string(const NerithVerb& v);

}  // namespace qorv::ast
