#pragma once
// Firewall exclusion: addresses a playbook may never block, isolate or
// otherwise cut off, whatever the verb's module and however the address is
// spelt.
#include <cstdint>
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

// A verb on the short table of verbs that only lift a restriction (unblock,
// allow, ...) or only read (get, list, scan, ...), compared after Unicode
// case folding.
bool is_exempt_verb(std::string_view verb);
// A verb the protected ranges hold against: every verb of every module but
// the exempt ones.
bool is_restricting_verb(std::string_view verb);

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

// The first target among the arguments (texts, addresses, numbers, and the
// elements of lists and objects at any depth) that meets one of the ranges,
// tried in list order; nullopt when none does. A list or object shared at
// several places is read once.
std::optional<ExcludedAddress> find_excluded(std::span<const Value> args, std::span<const ExclusionRange> ranges);

// The exclusion test of one domain action, as the guard makes it and as a
// static check may make it without a machine: the refusal text when `verb`
// restricts and a target among `args` meets one of `ranges`.
std::optional<std::string> exclusion_refusal(std::string_view verb, std::span<const Value> args,
                                             std::span<const ExclusionRange> ranges);

// The refusal text of a restricting action on a protected target.
std::string exclusion_message(std::string_view verb, const ExcludedAddress& hit);

}  // namespace qorv::vm
