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
#include <vector>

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

// What the source fixes of one argument of an action, one byte each
// (the compiler hands them to the machine, the static reading reads them
// from the tree): any expression, or a bare word (an identifier) and what
// the facts make of it when it holds nothing at the act.
namespace form {
inline constexpr std::uint8_t kExpr = 0;    // any other expression
inline constexpr std::uint8_t kFor = 1;     // the word `for`: says an option follows
inline constexpr std::uint8_t kWord = 2;    // a word the module has no marker for (`unit`)
inline constexpr std::uint8_t kMarker = 3;  // + TargetKind: a marker word of that kind (`ip`, `host`)
}  // namespace form
// The form byte of a bare word among an action's arguments.
std::uint8_t word_form(std::string_view module, std::string_view word);

// What each argument of an action is to the gate.
enum class Role : std::uint8_t {
  Marker,   // a bare word that holds nothing: says what follows (`ip`, `for`, `unit`)
  Target,   // what the tool acts on: judged
  Option,   // a duration: how long, never what; names nothing
  Payload,  // an argument of an action the gate does not judge (a verb that only reads or lifts)
};
// An argument's value as the classification needs it: its kind, not its place.
enum class Shape : std::uint8_t { Null, Duration, Other };

// The one classification of an action's arguments, from the facts table,
// the forms the source fixed and the values' kinds. Every reader of an
// action (the machine, the static reading, generated Rust, the fuzz
// oracle) takes the roles from here.
struct Classified {
  enum class Fault : std::uint8_t {
    None,
    NoTarget,     // a restricting action with nothing to act on (only words, options or nothing)
    NullTarget,   // an argument where a target stands holds nothing (`event.missing`)
    Conflicting,  // two marker words of different kinds say what one target is
  };
  Fault fault = Fault::None;
  std::size_t at = 0;   // the fault's argument, 1-based; 0 for the action as a whole
  bool judged = false;  // whether the gate reads the targets (a restricting verb)
  std::vector<Role> roles;
  // Per argument, the reader of a target: the kind its marker says, the
  // module's kind without a marker, Name after a word the module does not know.
  std::vector<TargetKind> kinds;
};
Classified classify(std::string_view module, std::string_view verb, std::span<const std::uint8_t> forms,
                    std::span<const Shape> shapes);

// A set of target kinds, bit k for TargetKind k.
using KindSet = std::uint16_t;
constexpr KindSet kind_bit(TargetKind k) { return static_cast<KindSet>(KindSet{1} << static_cast<unsigned>(k)); }
inline constexpr KindSet kEveryKind = static_cast<KindSet>((KindSet{1} << kTargetKinds) - 1);

// A bare word marks the kind of the targets after it only where it holds
// nothing when the action runs; a word that may or may not hold a value
// (run-time input, a name set on some ways only) leaves each way open.
// The kinds each argument is read as on some way, every word of `maybe`
// (positions of bare words; their shapes in `shapes` are not read) once
// null and once a value: a target's kind, None where it is no target.
// None past kMaxWordsInDoubt such words.
inline constexpr std::size_t kMaxWordsInDoubt = 6;
std::optional<std::vector<KindSet>> kinds_on_every_way(std::string_view module, std::string_view verb,
                                                       std::span<const std::uint8_t> forms,
                                                       std::span<const Shape> shapes,
                                                       std::span<const std::size_t> maybe);

// One row of the modules table (modules.def).
struct ModuleFacts {
  std::string_view name;   // the one name
  std::uint8_t code = 0;   // the DomainCall module code
  TargetKind kind = TargetKind::Name;  // of its restricting verbs, without a marker word
  bool exempt_verbs = true;  // false: every verb restricts
};
// Every module, by code (row i has code i).
std::span<const ModuleFacts> modules();
// Each module's code by its row's id (ModuleCode::Fs), read from the table.
enum class ModuleCode : std::uint8_t {
#define QORV_MODULE(id, name, code, kind, exempt) id = code,
#include "facts/modules.def"
#undef QORV_MODULE
};
inline constexpr std::size_t kModuleCount = 31;
inline constexpr std::uint8_t kUnknownModule = 255;
inline constexpr std::uint8_t code_of(ModuleCode m) { return static_cast<std::uint8_t>(m); }
static_assert(code_of(ModuleCode::Kavlo) + 1 == kModuleCount, "the last row's code ends the table");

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
