#include "vm/exclusion.h"

#include <array>
#include <unordered_set>

#include <unicode/uchar.h>
#include <unicode/unistr.h>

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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Verbs that only lift a restriction or only read: the one table of verbs
// the protected ranges do not hold against. Entries are case-folded; every
// other verb of every module, however new or misspelt, is judged.
constexpr std::array<std::string_view, 23> kExemptVerbs = {
    // lift a restriction
    "allow", "unblock", "unlock", "enable", "restore", "rollback", "release", "unisolate", "unquarantine",
    "reconnect",
    // only read
    "get", "list", "query", "scan", "read", "exists", "check", "verify", "lookup", "resolve", "search", "describe",
    "inspect"};

// Unicode case folding: "SCAN" is scan, while a look-alike ("sсan" with a
// Cyrillic "с") stays another verb. Bytes that are not UTF-8 fold to U+FFFD.
std::string fold_verb(std::string_view verb) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(verb.data(), static_cast<std::int32_t>(verb.size())))
      .foldCase(U_FOLD_CASE_DEFAULT)
      .toUTF8String(out);
  return out;
}

// Storage of a list or an object, to visit a shared one once.
const void* storage_of(const Value& v) {
  if (const auto* l = v.get_if<List>()) return l->items().data();
  if (const auto* o = v.get_if<Object>()) return o->storage();
  return nullptr;
}

// The first range met by any reading of the target, in range order.
const ExclusionRange* meeting_range(const std::vector<support::TargetReading>& readings,
                                    std::span<const ExclusionRange> ranges, const support::TargetReading*& which) {
  for (const auto& r : ranges)
    for (const auto& reading : readings)
      for (const auto& span : r.spans)
        if (reading.span.overlaps(span)) {
          which = &reading;
          return &r;
        }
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
  const auto spans = support::address_readings(range);
  for (const auto& a : support::with_embedded(support::address_readings(address)))
    for (const auto& r : spans)
      if (a.overlaps(r)) return true;
  return false;
}

bool is_exempt_verb(std::string_view verb) {
  if (verb.size() > 64) return false;  // no entry is that long
  const std::string folded = fold_verb(verb);
  for (auto v : kExemptVerbs)
    if (folded == v) return true;
  return false;
}

bool is_restricting_verb(std::string_view verb) { return !is_exempt_verb(verb); }

std::vector<ExclusionRange> read_exclusions(std::span<const std::string> ranges) {
  std::vector<ExclusionRange> out;
  out.reserve(ranges.size());
  for (const auto& r : ranges) out.push_back({r, support::address_readings(r)});
  return out;
}

std::optional<std::string> exclusion_refusal(std::string_view verb, std::span<const Value> args,
                                             std::span<const ExclusionRange> ranges) {
  if (ranges.empty() || !is_restricting_verb(verb)) return std::nullopt;
  if (auto hit = find_excluded(args, ranges)) return exclusion_message(verb, *hit);
  return std::nullopt;
}

std::optional<ExcludedAddress> find_excluded(std::span<const Value> args, std::span<const ExclusionRange> ranges) {
  if (ranges.empty()) return std::nullopt;
  // Depth first in argument order, without recursion: lists may nest deeply.
  // A list or object shared at several places is read once: a value built
  // by doubling a list holds exponentially many elements but few storages.
  std::vector<const Value*> pending;
  std::unordered_set<const void*> seen;
  for (auto it = args.rbegin(); it != args.rend(); ++it) pending.push_back(&*it);
  std::string number_text;
  while (!pending.empty()) {
    const Value& v = *pending.back();
    pending.pop_back();
    if (const void* s = storage_of(v); s && !seen.insert(s).second) continue;
    std::string_view text;
    if (const auto* list = v.get_if<List>()) {
      const auto items = list->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(&*it);
      continue;
    }
    if (const auto* obj = v.get_if<Object>()) {
      const auto entries = obj->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) pending.push_back(&it->value);
      continue;
    }
    if (const auto* t = v.text()) {
      text = *t;
    } else if (const auto* ip = v.get_if<Ip>()) {
      text = ip->text;
    } else if (v.get_if<double>()) {
      number_text = display(v);  // an integer is an address to inet_aton
      text = number_text;
    } else {
      continue;
    }
    const auto readings = support::target_readings(text);
    if (readings.empty()) continue;
    const support::TargetReading* which = nullptr;
    if (const auto* r = meeting_range(readings, ranges, which))
      return ExcludedAddress{std::string(which->text), r->text, !which->span.single()};
  }
  return std::nullopt;
}

std::string exclusion_message(std::string_view verb, const ExcludedAddress& hit) {
  std::string v(verb);
  for (char& c : v) c = lower(c);
  // A zone index may hold any byte: control characters are shown escaped.
  std::string address;
  for (char c : hit.address) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      address += fmt::format("\\x{:02x}", u);
    else
      address.push_back(c);
  }
  return fmt::format(
      "Safety: Cannot {} IP {} \u2014 it {} the excluded range {} defined in integrations/firewall.toml. "
      "This is a safety exclusion and cannot be overridden by playbook code.",
      v, address, hit.overlaps ? "overlaps" : "is in", hit.range);
}

}  // namespace qorv::vm
