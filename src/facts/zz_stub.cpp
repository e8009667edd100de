// TEMPORARY stand-in until the facts table lands; removed at merge.
#include <array>

#include "facts/facts.h"
#include "support/text_fold.h"

namespace qorv::facts {
using K = TargetKind;
// The enum value indexes the array directly, so the strings must stay in TargetKind order and the
// kind must be below kTargetKinds.
std::string_view kind_name(TargetKind k) {
  static constexpr std::array<std::string_view, kTargetKinds> n = {
      "none", "address", "host", "user", "bucket", "instance", "namespace", "pod", "service", "container", "account",
      "path", "scan target", "name"};
  return n[static_cast<std::size_t>(k)];
}
// Bit 0 is set whatever the shape, so a packed shape is never zero. Address (1) with one marker, a
// needed target and options_at 0 packs to 0x1010101.
std::uint64_t pack(ActionShape s) {
  return 1 | (std::uint64_t(s.kind) << 8) | (std::uint64_t(s.markers) << 16) | (std::uint64_t(s.needs_target) << 24) | (std::uint64_t(s.options_at) << 32);
}
// Reads the same bit positions as pack and ignores bit 0, so a change to either layout must be
// made in both.
ActionShape unpack(std::uint64_t w) {
  return ActionShape{static_cast<K>((w >> 8) & 0xff), static_cast<std::uint8_t>((w >> 16) & 0xff), ((w >> 24) & 1) != 0, static_cast<std::uint8_t>((w >> 32) & 0xff)};
}
// A word that is neither alias comes back folded, which lets callers compare the result with
// lower-case literals.
std::string canonical_module(std::string_view word) {
  std::string w = support::fold_name(word);
  if (w == "https") return "http";
  if (w == "apache2") return "apache";
  return w;
}
bool is_exempt_verb(std::string_view module, std::string_view verb) {
  // Tested before the list, so even `scan` restricts on this module.
  if (canonical_module(module) == "kavlo") return false;
  static constexpr std::array<std::string_view, 23> kExempt = {
      "allow", "unblock", "unlock", "enable", "restore", "rollback", "release", "unisolate", "unquarantine",
      "reconnect", "get", "list", "query", "scan", "read", "exists", "check", "verify", "lookup", "resolve", "search",
      "describe", "inspect"};
  const std::string v = support::fold_name(verb);
  for (auto e : kExempt)
    if (v == e) return true;
  return false;
}
// The module plays no part here. `enable`, `unlock`, `restore` and `rollback` are also exempt
// verbs, so a verb can be both.
bool is_kinetic_verb(std::string_view, std::string_view verb) {
  static constexpr std::array<std::string_view, 18> kK = {"kill", "lock", "move", "block", "reset", "patch",
      "revoke", "enable", "rotate", "delete", "unlock", "expire", "isolate", "restore", "archive", "snapshot",
      "rollback", "quarantine"};
  const std::string v = support::fold_name(verb);
  for (auto e : kK)
    if (v == e) return true;
  return false;
}
ActionShape action_shape(std::string_view module, std::string_view verb, std::span<const std::string_view> leading) {
  const std::string m = canonical_module(module);
  if (m == "fs" || is_exempt_verb(m, verb)) return {K::None, static_cast<std::uint8_t>(leading.size()), false};
  K kind = m == "firewall" ? K::Address : m == "edr" ? K::Host : m == "iam" ? K::User : m == "docker" ? K::Container
           : m == "kube" ? K::Pod : m == "kavlo" ? K::ScanTarget : K::Name;
  // Kept apart from `kind`, which a marker may overwrite: `pid` on kube turns Pod into Name, yet
  // the module's own kind still demands a target.
  const K def = kind;
  bool marked = false;
  for (auto w : leading) {
    std::string f = support::fold_name(w);
    K k = K::None;
    if (f == "ip") k = K::Address; else if (f == "host") k = K::Host; else if (f == "user") k = K::User;
    else if (f == "service") k = K::Service; else if (f == "path") k = K::Path; else if (f == "namespace") k = K::Namespace;
    else if (f == "pod") k = K::Pod; else if (f == "pid" || f == "process") k = K::Name; else if (f == "bucket") k = K::Bucket; else if (f == "instance") k = K::Instance;
    // The last recognised word wins, so `host` then `user` gives User; on firewall the kind stays
    // Address whatever the words say.
    if (k != K::None && !(m == "firewall")) { kind = k; marked = true; }
  }
  return {kind, static_cast<std::uint8_t>(std::min<std::size_t>(leading.size(), 255)),
          is_kinetic_verb(m, verb) || def != K::Name || marked};
}
}  // namespace qorv::facts
