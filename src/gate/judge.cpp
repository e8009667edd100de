#include "gate/judge.h"

#include <fmt/format.h>

#include <cmath>

#include "gate/refusals.h"
#include "support/address_range.h"
#include "support/terminal_safe.h"
#include "support/text_fold.h"

namespace qorv::gate {
namespace {

using facts::TargetKind;

// A target as a refusal shows it: on one line, nothing it holds can pass
// for the system's own text, and at most a line's worth of it (a target of
// megabytes would otherwise be copied into every report of the refusal).
std::string shown(std::string_view text) {
  constexpr std::size_t kShown = 200;
  bool cut = false;
  if (text.size() > kShown) {
    std::size_t end = kShown;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // a whole character
    text = text.substr(0, end);
    cut = true;
  }
  std::string out;
  support::append_terminal_safe(out, text);
  if (cut) out += "\u2026";
  return out;
}

std::string verb_word(const Action& a) { return support::fold_name(a.verb); }

// Whether the net holds against this action: the ranges against every
// module, a list against its own module's.
bool applies(const Net& net, const Action& a) { return net.module.empty() || net.module == a.module; }

Refusal met(const Action& a, const Target& t, const Net& net, const Net::Entry& e) {
  if (net.kind == TargetKind::Address)
    return Refusal{RefusalKind::Protected,
                   refusals::excluded_range(verb_word(a), shown(t.canonical), t.count > 1 ? "overlaps" : "is in",
                                            e.listed, net.file),
                   net.kind};
  return Refusal{RefusalKind::Protected,
                 refusals::excluded_entry(verb_word(a), shown(t.canonical), e.listed, net.list, net.file), net.kind};
}

// Whether covers() may hold at all: an address never covers a name, nor a
// name an address; most targets meet lists of the other sort, told here
// without the call.
bool may_cover(const Target& target, const Target& entry) { return target.spans.empty() == entry.spans.empty(); }

// The entry of the list that `text`, read by the list's own reader, reaches.
const Net::Entry* listed_in(const Net& net, std::string_view text) {
  // A standard address is made of hex digits, dots, colons and a prefix's
  // slash: a text that no lenient reading takes is none either.
  if (net.kind == TargetKind::Address && support::plainly_no_address(text)) return nullptr;
  auto as_listed = read_target_quietly(net.kind, text);
  if (!as_listed && (net.kind == TargetKind::Address || net.kind == TargetKind::ScanTarget)) {
    // What the strict reader refuses may still be an address to a tool
    // (`167838211`, `10.1.515`, `0xa.1.2.3` as a container's name): every
    // such reading is held against the ranges.
    auto spans = support::address_readings(text);
    if (spans.empty()) return nullptr;
    as_listed = Target{TargetKind::Address, std::string(text), {}, support::with_embedded(std::move(spans)), 1};
  }
  if (!as_listed) return nullptr;  // no object of that list's kind: it cannot reach one
  for (const auto& e : net.entries)
    if (may_cover(*as_listed, e.target) && covers(*as_listed, e.target)) return &e;
  return nullptr;
}

// The target as read, then the written text read by each list's own
// reader: `sshd.socket` with no marker meets the services, `root@host` the
// users, a host name after `user` the hosts.
std::optional<Refusal> protected_refusal(const Action& a, const Target& t, std::string_view written,
                                         const Nets& nets) {
  for (const auto& net : nets.nets) {
    if (!applies(net, a)) continue;
    for (const auto& e : net.entries)
      if (may_cover(t, e.target) && covers(t, e.target)) return met(a, t, net, e);
    if (net.kind == t.kind || net.kind == TargetKind::Path) continue;
    // The whole text, then each part a tool may split it into (user@host,
    // TYPE/NAME, name:port, key=value as a filter reads it, a+b): a part
    // that names a listed object reaches it.
    constexpr std::string_view kSplits = "@/:=+";
    if (const auto* e = listed_in(net, written)) return met(a, t, net, *e);
    // A path's parts are directories, not names of another kind.
    if (t.kind == TargetKind::Path || written.find_first_of(kSplits) == std::string_view::npos) continue;
    for (std::size_t i = 0; i <= written.size();) {
      const std::size_t end = std::min(written.find_first_of(kSplits, i), written.size());
      if (const auto* e = listed_in(net, written.substr(i, end - i))) return met(a, t, net, *e);
      i = end + 1;
    }
  }
  return std::nullopt;
}

Refusal not_standard(const Action& a, std::string_view written, std::string_view reason) {
  return Refusal{RefusalKind::NotStandard, refusals::not_standard(a.module, verb_word(a), shown(written), reason)};
}

// The refusal of the target as read, or none. `placed`: room for the
// target with the ranges its range places, when it places any.
std::optional<Refusal> refusal_of(const Action& a, const Target& read, std::string_view written, const Nets& nets,
                                  std::optional<Target>& placed) {
  const Target* t = &read;
  // A range acted on reaches every address it holds, and so the IPv4
  // addresses those carry (an entry's range protects only its own).
  if (!read.spans.empty())
    if (auto v4 = support::placed_ranges(read.spans.front()); !v4.empty()) {
      placed = read;
      placed->spans.insert(placed->spans.end(), v4.begin(), v4.end());
      t = &*placed;
    }
  if (auto refused = protected_refusal(a, *t, written, nets)) return refused;
  // A file of this machine is judged on what the kernel reaches, as the
  // file builtins are: a hard link or a link on the way to a protected file
  // is refused on every road.
  if (t->kind == TargetKind::Path && a.files && facts::acts_on_local_files(a.module))
    if (auto refused = a.files->refusal(a.module, a.verb, t->canonical))
      return Refusal{RefusalKind::Protected, std::move(*refused), TargetKind::Path};
  return std::nullopt;
}

std::expected<Target, Refusal> judged(const Action& a, std::expected<Target, std::string> read,
                                      std::string_view written, const Nets& nets) {
  if (!read) return std::unexpected(not_standard(a, written, read.error()));
  std::optional<Target> placed;
  if (auto refused = refusal_of(a, *read, written, nets, placed)) return std::unexpected(std::move(*refused));
  return placed ? std::move(*placed) : std::move(*read);
}

}  // namespace

std::expected<Nets, std::string> read_nets(std::span<const ListSpec> specs) {
  Nets nets;
  for (const auto& spec : specs) {
    Net net{spec.module, spec.file, spec.list, spec.kind, {}};
    net.entries.reserve(spec.entries.size());
    for (const auto& entry : spec.entries) {
      auto t = read_target(spec.kind, entry);
      if (!t) return std::unexpected(fmt::format("{}: \"{}\" {}", spec.list, shown(entry), t.error()));
      net.entries.push_back(Net::Entry{std::move(*t), entry});
    }
    if (!net.entries.empty()) nets.nets.push_back(std::move(net));
  }
  return nets;
}

bool judges(const Action& a) {
  // The fs module's paths are relative to the run's directory and judged on
  // the file the kernel opens (vm/file_rails.h), not by their text.
  if (facts::canonical_module(a.module) == "fs") return false;
  return facts::is_restricting_verb(a.module, a.verb);
}

std::expected<Target, Refusal> judge_target(const Action& a, TargetKind kind, std::string_view text,
                                            const Nets& nets) {
  return judged(a, read_target(kind, text), text, nets);
}

std::expected<const Target*, Refusal> judge_target(const Action& a, TargetKind kind, std::string_view text,
                                                   const Nets& nets, TargetReads& reads) {
  TargetReads::Entry& e = reads.entry(kind, text);
  const TargetReads::Read& read = e.read;
  if (!read) return std::unexpected(not_standard(a, text, read.error()));
  // The lists decide by the module, not the verb; a file of this machine is
  // judged on what the kernel reaches now, every time.
  const bool keeps = !a.files;
  if (keeps && e.passed_nets == &nets && e.passed_module == a.module) return &*read;
  // The lists' own readers below read with no table: the reading handed
  // on stays in its slot.
  std::optional<Target> placed;
  if (auto refused = refusal_of(a, *read, text, nets, placed)) return std::unexpected(std::move(*refused));
  if (keeps) {
    e.passed_module.assign(a.module);
    e.passed_nets = &nets;
  }
  return &*read;
}

std::optional<Refusal> judge_pieces(const Action& a, TargetKind kind, std::span<const std::string> pieces) {
  for (const auto& piece : pieces)
    if (auto reason = refused_wherever_as(kind, piece)) {
      std::string written;
      for (std::size_t i = 0; i < pieces.size(); ++i) written += (i ? "{\u2026}" : "") + pieces[i];
      return Refusal{RefusalKind::NotStandard,
                     refusals::not_standard_whatever(a.module, verb_word(a), shown(written), *reason)};
    }
  return std::nullopt;
}

std::expected<Target, Refusal> judge_number(const Action& a, TargetKind kind, double n, const Nets& nets) {
  auto read = read_number_target(kind, n);
  // A tool may read an integer as an IPv4 address (inet_aton): where a
  // number is a target at all (a pid), the protected ranges still hold
  // against the address it stands for.
  if (read && read->spans.empty() && n >= 0 && n < 4294967296.0 && n == std::floor(n)) {
    const auto v4 = support::mapped_ipv4(static_cast<std::uint32_t>(n));
    read->spans.push_back(support::AddressSpan{v4, v4});
  }
  const std::string written = fmt::format("{}", n);
  if (!read) return std::unexpected(not_standard(a, written, read.error()));
  // Only the target as read: a number is no name of another list's kind.
  for (const auto& net : nets.nets) {
    if (!applies(net, a)) continue;
    for (const auto& e : net.entries)
      if (may_cover(*read, e.target) && covers(*read, e.target)) return std::unexpected(met(a, *read, net, e));
  }
  return std::move(*read);
}

Refusal no_target(const Action& a, std::size_t argument) {
  if (argument == 0) return Refusal{RefusalKind::NoTarget, refusals::no_target(a.module, a.verb)};
  return Refusal{RefusalKind::NoTarget, refusals::null_target(a.module, a.verb, argument)};
}

Refusal fault_refusal(const Action& a, const facts::Classified& c) {
  using Fault = facts::Classified::Fault;
  if (c.fault == Fault::Conflicting)
    return Refusal{RefusalKind::NotStandard, refusals::two_kinds(a.module, a.verb, c.at)};
  return no_target(a, c.fault == Fault::NullTarget ? c.at : 0);
}

}  // namespace qorv::gate
