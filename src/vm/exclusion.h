#pragma once
// Firewall exclusion: addresses a playbook may never block, whatever the
// arguments look like.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vm/value.h"

namespace qorv::vm {

// Dotted quad to a number: four pieces of 0..255, each digits with an
// optional leading '+'; anything else (spaces included) gives nullopt.
std::optional<std::uint32_t> ipv4_to_u32(std::string_view text);

// Whether the address lies in the range "a.b.c.d/len". A range written as a
// bare address covers exactly that address; malformed ranges match nothing.
bool ip_in_cidr(std::string_view address, std::string_view range);

struct ExcludedAddress {
  std::string address;
  std::string range;
};

// The first address among the arguments (a Text or Ip value, standing alone
// or inside lists and objects at any depth) that lies in one of the ranges,
// tried in list order; nullopt when none does.
std::optional<ExcludedAddress> find_excluded(std::span<const Value> args, std::span<const std::string> ranges);

// The refusal text of a firewall block of an excluded address.
std::string exclusion_message(const ExcludedAddress& hit);

}  // namespace qorv::vm
