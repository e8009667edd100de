#include "vm/exclusion.h"

#include <fmt/format.h>

namespace qorv::vm {
namespace {

// Digits with one optional leading '+'; nullopt past `max` or when empty.
std::optional<std::uint32_t> small_decimal(std::string_view s, std::uint32_t max) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > max) return std::nullopt;  // also keeps long digit runs from overflowing
  }
  return static_cast<std::uint32_t>(v);
}

// The address text of an argument that names one: a Text that reads as a
// dotted quad, or any Ip value.
const std::string* address_text(const Value& v) {
  if (const auto* ip = v.get_if<Ip>()) return &ip->text;
  if (const auto* t = v.text(); t && ipv4_to_u32(*t)) return t;
  return nullptr;
}

const std::string* excluding_range(const std::string& address, std::span<const std::string> ranges) {
  for (const auto& r : ranges)
    if (ip_in_cidr(address, r)) return &r;
  return nullptr;
}

}  // namespace

std::optional<std::uint32_t> ipv4_to_u32(std::string_view text) {
  std::uint32_t result = 0;
  int pieces = 0;
  std::size_t start = 0;
  for (;;) {
    const auto dot = text.find('.', start);
    const auto piece = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    auto n = small_decimal(piece, 255);
    if (!n || ++pieces > 4) return std::nullopt;
    result = (result << 8) | *n;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (pieces != 4) return std::nullopt;
  return result;
}

bool ip_in_cidr(std::string_view address, std::string_view range) {
  const auto slash = range.find('/');
  if (slash == std::string_view::npos) {
    // A bare address is a one-address range.
    const auto net = ipv4_to_u32(range);
    const auto addr = ipv4_to_u32(address);
    return net && addr && *net == *addr;
  }
  const auto len = small_decimal(range.substr(slash + 1), 32);
  if (!len) return false;
  const auto addr = ipv4_to_u32(address);
  const auto net = ipv4_to_u32(range.substr(0, slash));
  if (!addr || !net) return false;
  if (*len == 0) return true;
  const std::uint32_t mask = ~std::uint32_t{0} << (32 - *len);
  return (*addr & mask) == (*net & mask);
}

std::optional<ExcludedAddress> find_excluded(std::span<const Value> args, std::span<const std::string> ranges) {
  if (ranges.empty()) return std::nullopt;
  // Every value inside the arguments, lists and objects at any depth, in
  // order: wrapping an address in another list must not hide it.
  std::vector<const Value*> todo;
  for (auto it = args.rbegin(); it != args.rend(); ++it) todo.push_back(&*it);
  while (!todo.empty()) {
    const Value& v = *todo.back();
    todo.pop_back();
    if (const auto* list = v.get_if<List>()) {
      for (auto it = list->end(); it != list->begin();) todo.push_back(&*--it);
    } else if (const auto* obj = v.get_if<Object>()) {
      const auto& entries = obj->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) todo.push_back(&it->second);
    } else if (const auto* a = address_text(v)) {
      if (const auto* r = excluding_range(*a, ranges)) return ExcludedAddress{*a, *r};
    }
  }
  return std::nullopt;
}

std::string exclusion_message(const ExcludedAddress& hit) {
  return fmt::format(
      "Safety: Cannot block IP {} \u2014 it is in the excluded range {} defined in integrations/firewall.toml. "
      "This is a safety exclusion and cannot be overridden by playbook code.",
      hit.address, hit.range);
}

}  // namespace qorv::vm
