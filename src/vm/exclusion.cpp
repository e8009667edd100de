/*
 * Decides whether a restricting action touches something the settings protect, and words the
 * refusal. Settings are read once into address spans and folded names. For each action, one walk
 * over the argument values offers every text to the tests. Ranges are tried first and hold for any
 * module; name lists follow and hold only for their own module. Both sides of a name comparison
 * must have gone through the same folding, since the matching itself is exact.
 */
#include "vm/exclusion.h"

#include <array>
#include <unordered_set>

#include <fmt/format.h>

#include "facts/facts.h"
#include "intent/targets.h"
#include "support/terminal_safe.h"
#include "support/text_fold.h"

namespace qorv::vm {
namespace {

// Digits with one optional leading '+'; nullopt past `max` or when empty.
std::optional<std::uint32_t> small_decimal(std::string_view s, std::uint32_t max) {
  // Just one sign is dropped: "+5" reads as 5, while "+" and "++5" give nullopt.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked at each digit, so with a `max` of 255 the value never exceeds 2559 before the
    // return.
    if (v > max) return std::nullopt;  // also keeps long digit runs from overflowing
  }
  return static_cast<std::uint32_t>(v);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Storage of a list or an object, to visit a shared one once.
const void* storage_of(const Value& v) {
  // The key is the address of the first element, so a tail that starts further into the same
  // storage counts as a different list and is walked by itself.
  if (const auto* l = v.get_if<List>()) return l->items().data();
  if (const auto* o = v.get_if<Object>()) return o->storage();
  return nullptr;
}

// Each text an action's arguments hold, by the one rule of
// for_each_value_target: `number` marks the display text of a number.
// Returns true when `f` did (it stops the walk).
template <class F>
bool for_each_leaf(std::span<const Value> args, F&& f) {
  // Depth first in argument order, without recursion: lists may nest deeply.
  // A list or object shared at several places is read once: a value built
  // by doubling a list holds exponentially many elements but few storages.
  std::vector<const Value*> pending;
  std::unordered_set<const void*> seen;
  // Pushed in reverse because the stack pops from its end: for `a, [b, c], d` the texts come out
  // as a, b, c, d. The stack holds pointers into the arguments, which must stay unchanged during
  // the walk.
  for (auto it = args.rbegin(); it != args.rend(); ++it) pending.push_back(&*it);
  std::string number_text;
  while (!pending.empty()) {
    const Value& v = *pending.back();
    pending.pop_back();
    // Scalars have no storage and skip this test, so a text that occurs twice is offered twice. A
    // null storage is never recorded either.
    if (const void* s = storage_of(v); s && !seen.insert(s).second) continue;
    if (const auto* list = v.get_if<List>()) {
      const auto items = list->items();
      for (auto it = items.rbegin(); it != items.rend(); ++it) pending.push_back(&*it);
    } else if (const auto* obj = v.get_if<Object>()) {
      // Keys are read where they lie, before the values below them.
      for (const auto& e : obj->entries())
        if (f(std::string_view(e.key), false)) return true;
      const auto entries = obj->entries();
      for (auto it = entries.rbegin(); it != entries.rend(); ++it) pending.push_back(&it->value);
    } else if (const auto* t = v.text()) {
      if (f(std::string_view(*t), false)) return true;
    } else if (const auto* ip = v.get_if<Ip>()) {
      if (f(std::string_view(ip->text), false)) return true;
    } else if (v.get_if<double>()) {
      // The buffer is reused for the next number, so `f` must not keep the view it is given.
      number_text = display(v);  // an integer is an address to inet_aton
      if (f(std::string_view(number_text), true)) return true;
    }
  }
  return false;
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
    // An empty piece, as in "1..2.3" or after a final dot, fails in small_decimal. A fifth piece
    // returns before it can shift the first one out of the result.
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
  // Overlap is enough, containment is not required: a target range that only partly covers the
  // protected one still counts. If either text has no readings, the answer is false.
  for (const auto& a : support::with_embedded(support::address_readings(address)))
    for (const auto& r : spans)
      if (a.overlaps(r)) return true;
  return false;
}

std::vector<ExclusionRange> read_exclusions(std::span<const std::string> ranges) {
  std::vector<ExclusionRange> out;
  out.reserve(ranges.size());
  // An entry without readings is kept as well, so the result matches the input one to one.
  for (const auto& r : ranges) out.push_back({r, support::address_readings(r)});
  return out;
}

std::optional<std::string> exclusion_refusal(std::string_view verb, std::span<const Value> args,
                                             std::span<const ExclusionRange> ranges) {
  // No module is known here, so the verb is judged with an empty module name.
  if (ranges.empty() || !facts::is_restricting_verb({}, verb)) return std::nullopt;
  if (auto hit = find_excluded(args, ranges)) return exclusion_message(verb, *hit);
  return std::nullopt;
}

std::optional<ExcludedAddress> find_excluded(std::span<const Value> args, std::span<const ExclusionRange> ranges) {
  if (ranges.empty()) return std::nullopt;
  std::optional<ExcludedAddress> hit;
  for_each_leaf(args, [&](std::string_view text, bool) {
    const auto readings = support::target_readings(text);
    if (readings.empty()) return false;
    const support::TargetReading* which = nullptr;
    if (const auto* r = meeting_range(readings, ranges, which)) {
      // The texts are copied because `readings`, which `which` points into, dies with this call of
      // the lambda. Returning true then ends the walk at the first hit.
      hit = ExcludedAddress{which->text, r->text, !which->span.single()};
      return true;
    }
    return false;
  });
  return hit;
}

void for_each_value_target(std::span<const Value> values,
                           const std::function<void(std::string_view, std::uint64_t)>& add) {
  for_each_leaf(values, [&](std::string_view text, bool number) {
    // A number's text goes out whole with count 0, without being split into words.
    if (number)
      add(text, 0);
    else
      intent::for_each_target_word(text, add);
    return false;
  });
}

std::string exclusion_message(std::string_view verb, const ExcludedAddress& hit) {
  std::string v(verb);
  for (char& c : v) c = lower(c);
  // A zone index may hold any byte: control characters are shown escaped.
  std::string address;
  for (char c : hit.address) {
    const auto u = static_cast<unsigned char>(c);
    // The comparison needs the unsigned value: where char is signed, bytes from 0x80 up would be
    // negative and get escaped too. An escape byte is shown as "\x1b"; UTF-8 bytes pass unchanged.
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

namespace qorv::vm {
namespace {

// "." and ".." resolved, repeated and trailing slashes dropped.
std::string clean_path(std::string_view p) {
  // Being absolute decides what a leading ".." does: "/../x" becomes "/x", whereas "../x" keeps
  // its "..".
  const bool absolute = !p.empty() && p.front() == '/';
  std::vector<std::string_view> parts;
  for (std::size_t i = 0; i <= p.size();) {
    const auto slash = std::min(p.find('/', i), p.size());
    const auto part = p.substr(i, slash - i);
    if (part == "..") {
      // A kept ".." cannot be cancelled by another one: "a/../../b" becomes "../b", and "../../b"
      // stays as it is.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = slash + 1;
  }
  // With no parts left, an absolute path gives "/" and a relative one such as "a/.." gives an
  // empty string.
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('/');
    out.append(parts[i]);
  }
  return out;
}

bool starts_with_then(std::string_view word, std::string_view name, char sep) {
  // The strict size test keeps the index in bounds and leaves equality to the caller. The
  // separator stops partial names: "dc-01" covers "dc-01.corp" but not "dc-010.corp".
  return word.size() > name.size() && word.substr(0, name.size()) == name && word[name.size()] == sep;
}

std::string_view strip_prefix(std::string_view w, std::string_view prefix) {
  if (w.starts_with(prefix)) w.remove_prefix(prefix.size());
  return w;
}

}  // namespace

std::string fold_listed(NameKind kind, std::string_view text) {
  std::string f = support::fold_name(text);
  // Paths leave before the dots are trimmed, so "/data/file." keeps its last character. For the
  // other kinds "dc-01.." becomes "dc-01", and a lone "." stays.
  if (kind == NameKind::Path) return clean_path(f);
  while (f.size() > 1 && f.back() == '.') f.pop_back();
  return f;
}

bool name_matches(NameKind kind, std::string_view name, std::string_view word) {
  // Without this, an empty host name would match any word that begins with a dot.
  if (name.empty()) return false;
  if (word == name) return true;
  switch (kind) {
    case NameKind::Host: return starts_with_then(word, name, '.');
    case NameKind::User: return starts_with_then(word, name, '@');
    case NameKind::Bucket: {
      std::string_view w = strip_prefix(strip_prefix(word, "s3://"), "arn:aws:s3:::");
      return w == name || starts_with_then(w, name, '/');
    }
    case NameKind::Namespace: return starts_with_then(word, name, '/');
    case NameKind::Name: {
      const auto slash = word.rfind('/');
      // Only the part after the last slash is compared, so a listed name that itself contains a
      // slash can match by equality alone.
      return slash != std::string_view::npos && word.substr(slash + 1) == name;
    }
    case NameKind::Path:
      // Root needs its own case: the general test would look for a second slash after "/", which a
      // cleaned path never has.
      return name == "/" ? !word.empty() && word.front() == '/' : starts_with_then(word, name, '/');
  }
  return false;
}

SafetyNets read_safety_nets(std::span<const std::string> ranges, std::span<const SafetyList> lists) {
  SafetyNets nets;
  nets.ranges = read_exclusions(ranges);
  for (const auto& l : lists) {
    SafetyNets::List entry{l, {}};
    for (const auto& n : l.names)
      if (auto f = fold_listed(l.kind, n); !f.empty()) {
        // `folded` and `listed` grow together, so one index serves both. The names "DC-01.", ""
        // and "web" leave two entries in each, which is why `list.names` must not be indexed with
        // it.
        entry.folded.push_back(std::move(f));
        entry.listed.push_back(n);
      }
    // A list with no usable name is dropped, so SafetyNets::empty() stays true when nothing is
    // protected by name or range.
    if (!entry.folded.empty()) nets.lists.push_back(std::move(entry));
  }
  return nets;
}

std::optional<std::string> safety_refusal(std::string_view module, std::string_view verb,
                                          std::span<const Value> args, const SafetyNets& nets) {
  if (nets.empty() || !facts::is_restricting_verb(module, verb)) return std::nullopt;
  if (!nets.ranges.empty())
    if (auto hit = find_excluded(args, nets.ranges)) return exclusion_message(verb, *hit);
  bool any = false;
  for (const auto& l : nets.lists) any |= l.list.module == module;
  // Without a list for this module, the arguments need no second walk.
  if (!any) return std::nullopt;
  std::optional<std::string> refusal;
  for_each_value_target(args, [&](std::string_view word, std::uint64_t) {
    // The callback cannot stop the walk, so words after the first match are passed over and the
    // first refusal stands.
    if (refusal) return;
    // Both arrays are indexed by the value of NameKind and must grow if a kind is added. They are
    // fresh for each word, so several lists of one kind share a single folding.
    std::string folded[6];  // by kind, folded when first needed
    bool done[6] = {};
    for (const auto& l : nets.lists) {
      if (l.list.module != module) continue;
      const auto k = static_cast<std::size_t>(l.list.kind);
      if (!done[k]) {
        folded[k] = fold_listed(l.list.kind, word);
        done[k] = true;
      }
      for (std::size_t i = 0; i < l.folded.size(); ++i)
        if (name_matches(l.list.kind, l.folded[i], folded[k])) {
          std::string shown;
          // The message shows the word as the action gave it, with terminal escaping, and the name
          // as the settings spell it; the folded forms serve only for matching.
          support::append_terminal_safe(shown, word);
          refusal = fmt::format(
              "Safety: Cannot {} {} \u2014 it matches {} in {} defined in {}. "
              "This is a safety exclusion and cannot be overridden by playbook code.",
              support::fold_case(verb), shown, l.listed[i], l.list.list, l.list.file);
          return;
        }
    }
  });
  return refusal;
}

}  // namespace qorv::vm
