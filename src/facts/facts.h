#pragma once
// The language's facts, in one table below every component that uses them:
// each domain module with its one name (source word, IR name, adapter name,
// the name in intents, evidence and output), its verbs and the kind of
// target its restricting verbs take.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qorv::facts {

// The kind of a restricting action's targets: each has one strict reader
// (gate/readers.h) and one standard form.
enum class TargetKind : std::uint8_t {
  None,        // the verb takes no target the gate reads (exempt verbs)
  Address,     // an IPv4 or IPv6 address, or a range with a decimal prefix
  Host,        // a host name (LDH labels) or an address
  User,        // a user name, or name@domain
  Bucket,      // a storage bucket name
  Instance,    // a compute instance name or id
  Namespace,   // a Kubernetes namespace (DNS-1123 label)
  Pod,         // a Kubernetes pod (DNS-1123 subdomain)
  Service,     // a service (systemd unit) name
  Container,   // a container name or id
  Account,     // a service account (e-mail form) or user account name
  Path,        // an absolute, normalised file system path
  ScanTarget,  // what a scanner is pointed at: an address, a range or a host
  Name,        // any other resource name of a module
};
inline constexpr std::size_t kTargetKinds = 14;

// "address", "host", ... as texts name the kind.
std::string_view kind_name(TargetKind kind);

// What the compiler and the static reading fix of one action from its
// source: the kind of its targets and how many of its leading arguments are
// bare words (identifiers) that may be marker words (`ip`, `host`, `user`):
// at run time such a word that holds no value (null) is a marker, not a
// target. `needs_target`: a restricting action of a kinetic verb or a kind
// the table names, which is refused without a target.
struct ActionShape {
  TargetKind kind = TargetKind::None;
  std::uint8_t markers = 0;
  bool needs_target = false;
  // The first argument that is an option (`for 2 hours`), not a target;
  // kNoOptions when none is.
  std::uint8_t options_at = kNoOptions;
  static constexpr std::uint8_t kNoOptions = 255;
  friend bool operator==(const ActionShape&, const ActionShape&) = default;
};
// Packed into the DomainCall instruction's word operand.
std::uint64_t pack(ActionShape s);
ActionShape unpack(std::uint64_t word);

// The shape of `module verb w1 w2 ... args`: `leading_words` are the bare
// identifiers the action's arguments begin with, in order.
ActionShape action_shape(std::string_view module, std::string_view verb,
                         std::span<const std::string_view> leading_words);

// One row of the modules table (modules.def).
struct ModuleFacts {
  std::string_view name;   // the one name
  std::uint8_t code = 0;   // the DomainCall module code
  TargetKind kind = TargetKind::Name;  // of its restricting verbs, without a marker word
  bool exempt_verbs = true;  // false: every verb restricts
};
// Every module, by code (row i has code i).
std::span<const ModuleFacts> modules();
inline constexpr std::size_t kModuleCount = 31;
inline constexpr std::uint8_t kUnknownModule = 255;

// The row of a module's name or alias, compared folded; null for any other word.
const ModuleFacts* find_module(std::string_view word);
// The DomainCall code of a module word; kUnknownModule for any other word.
std::uint8_t module_code(std::string_view word);
// The name of a DomainCall module code; "unknown" past the table.
std::string_view module_name(std::uint8_t code);

// A verb as every rule compares it: NFKC and Unicode case folding.
std::string fold_verb(std::string_view verb);

// The module's one name for a source word or alias ("https" -> "http");
// the word itself, folded, when no module has it.
std::string canonical_module(std::string_view word);

// Verbs compared after NFKC and Unicode case folding (support/text_fold.h).
// Exempt verbs only lift a restriction or only read; every other verb of a
// module restricts (a module may have no exempt verbs: a scanner's `scan`).
bool is_exempt_verb(std::string_view module, std::string_view verb);
inline bool is_restricting_verb(std::string_view module, std::string_view verb) {
  return !is_exempt_verb(module, verb);
}
// Whether the verb changes state on that module.
bool is_kinetic_verb(std::string_view module, std::string_view verb);

// Whether the module's tools act on files of this machine (a path they take
// names a file here, judged on what the kernel reaches); the paths of every
// other module name files on another host.
constexpr bool acts_on_local_files(std::string_view module) {
  return module == "linux" || module == "fs" || module == "malware" || module == "yara";
}

}  // namespace qorv::facts
