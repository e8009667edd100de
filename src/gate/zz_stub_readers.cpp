// TEMPORARY stand-in until the readers land; removed at merge.
#include "gate/readers.h"
#include "support/text_fold.h"
#include <fmt/format.h>

namespace qorv::gate {
std::expected<Target, std::string> read_target(facts::TargetKind kind, std::string_view text) {
  using K = facts::TargetKind;
  if (text.empty()) return std::unexpected("is empty");
  for (char c : text)
    if (c == '*' || c == ' ' || c == '?') return std::unexpected("holds a wildcard or a blank");
  Target t{kind, kind == K::Path ? std::string(text) : support::fold_name(text), {}, 1};
  if (kind == K::Path && text.front() != '/') return std::unexpected("is not an absolute path");
  auto spans = support::with_embedded(support::address_readings(text));
  bool digits = !text.empty() && ((text[0] >= '0' && text[0] <= '9') || text.find(':') != std::string_view::npos);
  if (kind == K::Address && spans.empty()) return std::unexpected("is not an IPv4 or IPv6 address or range in standard form");
  if (digits || kind == K::Address) t.spans = spans;
  // The first span alone sets the count; any others still take part in covers() but add nothing
  // here.
  if (!t.spans.empty()) t.count = support::span_size(t.spans.front());
  return t;
}
std::expected<Target, std::string> read_number_target(facts::TargetKind kind, double n) {
  if (kind == facts::TargetKind::Address || kind == facts::TargetKind::Host)
    return std::unexpected("is a number, not an IPv4 or IPv6 address in standard form");
  return Target{kind, fmt::format("{}", n), {}, 1};
}
bool covers(const Target& t, const Target& e) {
  for (const auto& a : t.spans)
    for (const auto& b : e.spans)
      if (a.overlaps(b)) return true;
  if (t.canonical == e.canonical) return true;
  // The entry's kind decides, and either path may be the parent: for entry "/etc/app", both "/etc"
  // and "/etc/app/x" match. The added slash keeps "/etc/apple" from matching.
  if (e.kind == facts::TargetKind::Path)
    return t.canonical.starts_with(e.canonical + "/") || e.canonical.starts_with(t.canonical + "/");
  return false;
}
}  // namespace qorv::gate
