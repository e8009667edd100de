#pragma once
// The safety nets of the settings: addresses a playbook may never block,
// isolate or otherwise cut off, whatever the verb's module and however the
// address is spelt (the firewall's exclude_ranges), and the names each
// module's settings protect (hosts, users, buckets, instances, namespaces,
// pods, services, paths). One walk says what an action's targets are; the
// guard and the static reading of the source judge them by these functions.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/address_range.h"
#include "vm/value.h"

namespace qorv::vm {

// Dotted quad to a number: four pieces of 0..255, each digits with an
// optional leading '+'; anything else (spaces included) gives nullopt.
std::optional<std::uint32_t> ipv4_to_u32(std::string_view text);

// Whether the address (any spelling a tool may read as one, or a range)
// meets the range "a.b.c.d/len", a bare address or an IPv6 range.
bool ip_in_cidr(std::string_view address, std::string_view range);

// Which verbs restrict (every verb but the few that only lift a restriction
// or only read, and every verb of a module without such) is the facts
// table's: facts::is_restricting_verb.

// One protected range as configured, with its readings. A range without
// readings protects nothing; the settings loader refuses such ranges.
struct ExclusionRange {
  std::string text;
  std::vector<support::AddressSpan> spans;
};
std::vector<ExclusionRange> read_exclusions(std::span<const std::string> ranges);

struct ExcludedAddress {
  std::string address;  // the target as written, white space trimmed
  std::string range;
  bool overlaps = false;  // the target is a range that meets the protected one
};

// The targets of an action's arguments, the one rule: each word of a text
// or address; lists and objects walked at any depth, an object's keys as
// well as its values; null, booleans and durations name nothing. A number
// is no target (`pid 42` counts nothing) but is offered with count 0, since
// a tool may read an integer as an address. `count` is how many addresses
// the word stands for (a range its size, else 1). A shared list or object is
// walked once.
void for_each_value_target(std::span<const Value> values,
                           const std::function<void(std::string_view word, std::uint64_t count)>& add);

// The first target among the arguments (the words of the rule above) that meets one of the ranges,
// tried in list order; nullopt when none does. A list or object shared at
// several places is read once.
std::optional<ExcludedAddress> find_excluded(std::span<const Value> args, std::span<const ExclusionRange> ranges);

// The exclusion test of one domain action, as the guard makes it and as a
// static check may make it without a machine: the refusal text when `verb`
// restricts (on a module with the common exempt verbs) and a target among
// `args` meets one of `ranges`.
std::optional<std::string> exclusion_refusal(std::string_view verb, std::span<const Value> args,
                                             std::span<const ExclusionRange> ranges);

// The refusal text of a restricting action on a protected target.
std::string exclusion_message(std::string_view verb, const ExcludedAddress& hit);

// How the names of a list are matched. Every name and target is compared
// after NFKC, Unicode case folding and without a trailing dot; then:
//   Host: the name, or a fully qualified name under it ("dc-01.corp.example");
//   User: the name, or a "name@domain" form;
//   Bucket: the name, or an "s3://name/..." or "arn:aws:s3:::name/..." form;
//   Namespace: the name, or a "name/..." path of something in it;
//   Name: the name, or a "namespace/name" path (pods);
//   Path: the path or any path under it, read with "." and ".." resolved.
enum class NameKind : std::uint8_t { Host, User, Bucket, Namespace, Name, Path };

// One list of protected names as the settings give it: the module whose
// restricting verbs it holds against, where it is written, how it matches.
struct SafetyList {
  std::string module;  // the module word ("edr", "aws", "kube", ...)
  std::string file;    // "integrations/edr.toml"
  std::string list;    // "exclude_hosts", "[iam] exclude_users"
  NameKind kind = NameKind::Name;
  std::vector<std::string> names;  // as written
};

// Every safety net the guard enforces, read once: the ranges and the lists
// with their names folded.
struct SafetyNets {
  std::vector<ExclusionRange> ranges;
  struct List {
    SafetyList list;
    std::vector<std::string> folded;  // by the list's order, empty names dropped
    std::vector<std::string> listed;  // the same names as written
  };
  std::vector<List> lists;
  bool empty() const { return ranges.empty() && lists.empty(); }
};
SafetyNets read_safety_nets(std::span<const std::string> ranges, std::span<const SafetyList> lists);

// The gate's safety test of one domain action of `module`: the refusal text
// when `verb` restricts and a target among `args` meets a protected range
// (any module) or a name of a list of that module; nullopt otherwise.
std::optional<std::string> safety_refusal(std::string_view module, std::string_view verb,
                                          std::span<const Value> args, const SafetyNets& nets);

// Whether the target word names what `folded` (a listed name, folded) protects.
bool name_matches(NameKind kind, std::string_view folded, std::string_view word);
// A name or target as lists compare it.
std::string fold_listed(NameKind kind, std::string_view text);

}  // namespace qorv::vm
