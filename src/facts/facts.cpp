#include "facts/facts.h"

#include <algorithm>
#include <array>
#include <optional>

#include "support/text_fold.h"

namespace qorv::facts {
namespace {

using enum TargetKind;

enum class ModuleId : std::uint8_t {
#define QORV_MODULE(id, name, code, kind, exempt) id,
#include "facts/modules.def"
};

constexpr bool Common = true;
constexpr bool NoExempt = false;

constexpr std::array<ModuleFacts, kModuleCount> kModules = {{
#define QORV_MODULE(id, name, code, kind, exempt) {name, code, kind, exempt},
#include "facts/modules.def"
}};

struct Alias {
  std::string_view word;
  ModuleId module;
};
constexpr Alias kAliases[] = {
#define QORV_ALIAS(word, id) {word, ModuleId::id},
#include "facts/modules.def"
};

constexpr std::string_view kKineticVerbs[] = {
#define QORV_KINETIC_VERB(verb) verb,
#include "facts/modules.def"
};

struct ModuleVerb {
  ModuleId module;
  std::string_view verb;
};
constexpr ModuleVerb kModuleKineticVerbs[] = {
#define QORV_MODULE_KINETIC_VERB(id, verb) {ModuleId::id, verb},
#include "facts/modules.def"
};

constexpr std::string_view kExemptVerbs[] = {
#define QORV_EXEMPT_VERB(verb) verb,
#include "facts/modules.def"
};

struct Marker {
  ModuleId module;
  std::string_view word;
  TargetKind kind;
};
constexpr Marker kMarkers[] = {
#define QORV_MARKER(id, word, kind) {ModuleId::id, word, kind},
#include "facts/modules.def"
};

constexpr std::array<std::string_view, kModuleCount + std::size(kAliases)> kWords = [] {
  std::array<std::string_view, kModuleCount + std::size(kAliases)> out{};
  std::size_t i = 0;
  for (const auto& m : kModules) out[i++] = m.name;
  for (const auto& a : kAliases) out[i++] = a.word;
  return out;
}();

// ---- the table checks itself when it is built -----------------------------
constexpr bool folded_word(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

constexpr bool table_is_sound() {
  // Codes are dense: every code the compiler emits for a row names that row.
  for (std::size_t i = 0; i < kModules.size(); ++i)
    if (kModules[i].code != i || !folded_word(kModules[i].name) || kModules[i].kind == None) return false;
  // One module per word.
  for (std::size_t i = 0; i < kWords.size(); ++i) {
    if (!folded_word(kWords[i])) return false;
    for (std::size_t j = i + 1; j < kWords.size(); ++j)
      if (kWords[i] == kWords[j]) return false;
  }
  for (auto v : kKineticVerbs)
    if (!folded_word(v)) return false;
  for (const auto& mv : kModuleKineticVerbs)
    if (!folded_word(mv.verb)) return false;
  for (auto v : kExemptVerbs)
    if (!folded_word(v)) return false;
  for (const auto& m : kMarkers)
    if (!folded_word(m.word) || m.kind == None) return false;
  return true;
}
static_assert(table_is_sound(), "modules.def: codes must be dense, words folded and unique");
static_assert(kModules.size() < kUnknownModule);

// A word as rows hold it: most words are already folded and come back as
// they are, so no copy; any other is folded into `room`.
std::string_view fold(std::string_view w, std::string& room) {
  if (folded_word(w)) return w;
  room = support::fold_name(w);
  return room;
}

// Rows' words are never empty: the first letter rules most rows out
// before a compare is called.
bool same_word(std::string_view row, std::string_view w) { return row.front() == w.front() && row == w; }

const ModuleFacts* find_folded(std::string_view folded) {
  if (folded.empty()) return nullptr;
  for (const auto& m : kModules)
    if (same_word(m.name, folded)) return &m;
  for (const auto& a : kAliases)
    if (same_word(a.word, folded)) return &kModules[static_cast<std::size_t>(a.module)];
  return nullptr;
}

bool contains(std::span<const std::string_view> list, std::string_view w) {
  if (w.empty()) return false;
  for (const auto row : list)
    if (same_word(row, w)) return true;
  return false;
}

bool kinetic_folded(const ModuleFacts* m, std::string_view verb) {
  if (contains(kKineticVerbs, verb)) return true;
  if (!m) return false;
  for (const auto& mv : kModuleKineticVerbs)
    if (static_cast<std::size_t>(mv.module) == m->code && mv.verb == verb) return true;
  return false;
}

bool exempt_folded(const ModuleFacts* m, std::string_view verb) {
  // A module the table does not know keeps the common exempt verbs.
  if (m && !m->exempt_verbs) return false;
  return contains(kExemptVerbs, verb);
}

}  // namespace

std::string_view kind_name(TargetKind kind) {
  constexpr std::array<std::string_view, kTargetKinds> kNames = {
      "none",    "address", "host",      "user",    "bucket", "instance",    "namespace",
      "pod",     "service", "container", "account", "path",   "scan target", "name"};
  const auto i = static_cast<std::size_t>(kind);
  return i < kNames.size() ? kNames[i] : std::string_view("name");
}

std::span<const ModuleFacts> modules() { return kModules; }

const ModuleFacts* find_module(std::string_view word) {
  std::string room;
  return find_folded(fold(word, room));
}

std::uint8_t module_code(std::string_view word) {
  const auto* m = find_module(word);
  return m ? m->code : kUnknownModule;
}

std::string_view module_name(std::uint8_t code) {
  return code < kModules.size() ? kModules[code].name : std::string_view("unknown");
}

std::string fold_verb(std::string_view verb) {
  std::string room;
  return std::string(fold(verb, room));
}

std::string canonical_module(std::string_view word) {
  std::string room;
  const std::string_view folded = fold(word, room);
  if (const auto* m = find_folded(folded)) return std::string(m->name);
  return std::string(folded);
}

bool is_exempt_verb(std::string_view module, std::string_view verb) {
  std::string room;
  return exempt_folded(find_module(module), fold(verb, room));
}

bool is_kinetic_verb(std::string_view module, std::string_view verb) {
  std::string room;
  return kinetic_folded(find_module(module), fold(verb, room));
}

std::uint8_t word_form(std::string_view module, std::string_view word) {
  std::string room;
  const std::string_view w = fold(word, room);
  if (w == "for") return form::kFor;
  if (const ModuleFacts* m = find_module(module))
    for (const auto& mk : kMarkers)
      if (static_cast<std::size_t>(mk.module) == m->code && !w.empty() && same_word(mk.word, w))
        return static_cast<std::uint8_t>(form::kMarker + static_cast<std::uint8_t>(mk.kind));
  return form::kWord;
}

Classified classify(std::string_view module, std::string_view verb, std::span<const std::uint8_t> forms,
                    std::span<const Shape> shapes) {
  using Fault = Classified::Fault;
  const ModuleFacts* m = find_module(module);
  std::string room;
  const std::string_view v = fold(verb, room);
  const std::size_t n = shapes.size();
  Classified c;
  c.roles.assign(n, Role::Payload);
  c.kinds.assign(n, None);
  const auto form_at = [&](std::size_t i) { return i < forms.size() ? forms[i] : form::kExpr; };
  // A word holds nothing when the source wrote it bare and no name gave it
  // a value; a word that holds a value is an argument like any other.
  const auto word_at = [&](std::size_t i) { return shapes[i] == Shape::Null && form_at(i) != form::kExpr; };
  // The fs module's paths are judged on the file the kernel opens (the
  // file rails), not by the gate's readers.
  c.judged = !exempt_folded(m, v) && !(m && m->name == "fs");
  if (!c.judged) {
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      if (shapes[i] == Shape::Duration)
        c.roles[i] = Role::Option;
      else if (word_at(i))
        c.roles[i] = Role::Marker;
      any = any || shapes[i] == Shape::Other;
    }
    // An action that changes state on nothing (every argument null, as
    // from a misspelt name) is refused rather than performed on null.
    if (!any && kinetic_folded(m, v)) c.fault = Fault::NoTarget;
    return c;
  }
  // The kind a target is read as: the last marker word's, else the
  // module's. Every target is held against every list of its module
  // whatever its kind: the kind only chooses the reader of its standard form.
  TargetKind current = m ? m->kind : Name;
  // A marker word since the last target (a plain pair: g++ -O3 misreads an
  // optional here as maybe uninitialised).
  bool has_mark = false;
  TargetKind marked = Name;
  bool known = false;  // whether `marked` is a word the table knows
  bool target = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (shapes[i] == Shape::Duration) {
      c.roles[i] = Role::Option;
      continue;
    }
    if (word_at(i)) {
      c.roles[i] = Role::Marker;
      const std::uint8_t f = form_at(i);
      if (f == form::kFor) continue;
      if (f < form::kMarker) {  // a word the table does not know: the widest reader, unless a known one said more
        if (!known) {
          marked = Name;
          has_mark = true;
        }
        continue;
      }
      const auto k = static_cast<TargetKind>(f - form::kMarker);
      if (known && has_mark && marked != k) {
        c.fault = Fault::Conflicting;
        c.at = i + 1;
        return c;
      }
      marked = k;
      has_mark = true;
      known = true;
      continue;
    }
    if (has_mark) current = marked;
    has_mark = false;
    known = false;
    c.roles[i] = Role::Target;
    c.kinds[i] = current;
    if (shapes[i] == Shape::Null) {
      c.fault = Fault::NullTarget;
      c.at = i + 1;
      return c;
    }
    target = true;
  }
  if (!target) c.fault = Fault::NoTarget;
  return c;
}

std::optional<std::vector<KindSet>> kinds_on_every_way(std::string_view module, std::string_view verb,
                                                       std::span<const std::uint8_t> forms,
                                                       std::span<const Shape> shapes,
                                                       std::span<const std::size_t> maybe) {
  if (maybe.size() > kMaxWordsInDoubt) return std::nullopt;
  std::vector<Shape> way(shapes.begin(), shapes.end());
  std::vector<KindSet> kinds(shapes.size(), 0);
  for (std::uint32_t bits = 0; bits < (std::uint32_t{1} << maybe.size()); ++bits) {
    for (std::size_t j = 0; j < maybe.size(); ++j) way[maybe[j]] = (bits >> j & 1) ? Shape::Null : Shape::Other;
    const Classified c = classify(module, verb, forms, way);
    const bool judged = c.judged && c.roles.size() == kinds.size();
    for (std::size_t i = 0; i < kinds.size(); ++i)
      kinds[i] |= kind_bit(judged && c.roles[i] == Role::Target ? c.kinds[i] : None);
  }
  return kinds;
}

}  // namespace qorv::facts
