#include "frontend/frontend.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>
#include <span>
#include <tuple>
#include <unordered_map>

#include "analysis/static_reading.h"
#include "ast/action_words.h"
#include "ast/walk.h"
#include "codegen/codegen.h"
#include "facts/facts.h"
#include "gate/judge.h"
#include "intent/targets.h"
#include "intent/validator.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "sema/checker.h"
#include "support/name_hash.h"
#include "support/overload.h"
#include "support/stable_sort.h"
#include "vm/adapter.h"
#include "values/builtin_policy.h"
#include "values/argument_judge.h"
#include "values/file_rails.h"

namespace qorv::frontend {

namespace {

using support::Overload;

constexpr std::string_view kNoEffectHint =
    "Its value is dropped and it can do nothing else: test it with `when ... end`, keep it with `set`, or "
    "remove it (a misspelt keyword leaves the rest of its line as statements like this one)";

std::string hint(const sema::SemaError& e) {
  return std::visit(
      Overload{
          [](const sema::UndefinedName& k) {
            return fmt::format("Did you forget to declare '{}' with `set` or `keep`?", k.name);
          },
          [](const sema::TypeMismatch&) { return std::string("Check that your operand types are compatible"); },
          [](const sema::ImmutableAssign& k) {
            return fmt::format("Use `set` instead of `keep` if '{}' needs to change", k.name);
          },
          [](const sema::DuplicateDefinition& k) {
            return fmt::format("Remove or rename the duplicate definition of '{}'", k.name);
          },
          [](const sema::MissingReturn& k) {
            return fmt::format("Add a `return` statement at the end of function '{}'", k.function);
          },
          [](const sema::KineticOutsideDo&) {
            return std::string("Wrap state-changing actions in a `do ... end` block for safety");
          },
          [](const sema::NoEffect&) { return std::string(kNoEffectHint); },
      },
      e.kind);
}

std::string hint(const intent::IntentError& e) {
  return std::visit(
      Overload{
          [](const intent::Violation&) { return std::string("Review your intent constraints"); },
          [](const intent::UnknownIntent&) {
            return std::string("Declare the intent with `intent Name { ... }` before referencing it");
          },
          [](const intent::UnknownKey&) {
            return std::string(
                "An intent takes max_targets, allowed_actions, prohibited_actions, requires_approval, "
                "time_limit, exclude_scope, risk_level and category");
          },
          [](const intent::PhysicsViolation& p) {
            return std::visit(
                Overload{
                    [](const intent::BlastRadius& k) {
                      return std::string(k.project
                                             ? "Reduce the loop collection size or raise max_blast_radius in qorv.toml"
                                             : "Reduce the loop collection size or raise max_targets in your intent");
                    },
                    [](const intent::Prohibited&) {
                      return std::string("Remove this action or update prohibited_actions in your intent");
                    },
                    [](const intent::NotAllowed&) {
                      return std::string("Add this action to allowed_actions in your intent declaration");
                    },
                    [](const intent::UndeclaredIntent&) {
                      return std::string("Declare the intent with `intent Name { ... }` at the top of the file");
                    },
                },
                p.kind);
          },
      },
      e.kind);
}

constexpr std::string_view kTaintHint =
    "taint_tracking is strict: no argument of a kinetic action may carry event data (event.<field>, or a "
    "variable, list, object or operator holding it); pass a literal, a function's result or an interpolated "
    "text instead, or set taint_tracking = \"warn\" in qorv.toml";
constexpr std::string_view kExclusionHint =
    "Leave protected addresses out of the action, or change exclude_ranges in integrations/firewall.toml";
constexpr std::string_view kSafetyListHint =
    "Leave protected names out of the action, or change the list named in the integration's settings";
constexpr std::string_view kStandardFormHint =
    "Write the target in its standard form (a plain address, range, host, user or absolute path), and give "
    "every restricting action a target";

// What a reading of the source knows of each action argument
// (analysis/static_reading.h), by its node: sorted by address, since a
// check read by itself has one or two and a hashed map of them cost more
// to build than every look-up in it.
class KnownArguments {
 public:
  KnownArguments() = default;
  explicit KnownArguments(std::vector<analysis::StaticArgument> args) : args_(std::move(args)) {
    // The first of an argument's entries holds. A check's few are often in
    // order already, and a stable sort takes room from the heap.
    if (!std::ranges::is_sorted(args_, {}, &analysis::StaticArgument::arg))
      support::stable_sort(args_, [](const analysis::StaticArgument& a, const analysis::StaticArgument& b) {
        return std::less<>{}(a.arg, b.arg);
      });
    const auto [first, last] = std::ranges::unique(args_, {}, &analysis::StaticArgument::arg);
    args_.erase(first, last);
  }
  const analysis::StaticArgument* find(const ast::Expr* arg) const {
    auto it = std::ranges::lower_bound(args_, arg, {}, &analysis::StaticArgument::arg);
    return it != args_.end() && it->arg == arg ? &*it : nullptr;
  }
  auto begin() const { return args_.begin(); }
  auto end() const { return args_.end(); }
  std::vector<analysis::StaticArgument> release() && { return std::move(args_); }

 private:
  std::vector<analysis::StaticArgument> args_;
};

KnownArguments known_arguments(analysis::StaticReading& reading) {
  return KnownArguments(std::move(reading.arguments));
}

// The module code of an action's module word; the words the syntax knows
// are folded and looked up once, not per action.
std::uint8_t module_code(const ast::DomainModule& module) {
  static const auto kCodes = [] {
    std::array<std::uint8_t, ast::kDomainModuleWords> codes{};
    for (std::size_t i = 0; i < codes.size(); ++i) codes[i] = facts::module_code(ast::kDomainModuleDisplay[i]);
    return codes;
  }();
  if (module.index() < kCodes.size()) return kCodes[module.index()];
  return facts::module_code(ast::display(module));
}

// An argument's targets where the reading knows its value exactly: of its
// alternatives, the one with the most targets.
// The target words of short texts, each text read once: intents walk the
// same actions again for every check that calls them.
class TextWords {
 public:
  template <class F>
  void for_each(const vm::Value& v, F&& f) {
    const std::string* text = v.text();
    if (!text || text->size() > kMaxText) {
      vm::for_each_value_target(std::span<const vm::Value>(&v, 1), f);
      return;
    }
    auto it = words_.find(*text);
    if (it == words_.end()) {
      Words words;
      vm::for_each_value_target(std::span<const vm::Value>(&v, 1),
                                [&](std::string_view w, std::uint64_t c) { words.emplace_back(w, c); });
      if (words_.size() >= kMaxTexts) {
        for (const auto& [w, c] : words) f(std::string_view(w), c);
        return;
      }
      it = words_.emplace(*text, std::move(words)).first;
    }
    for (const auto& [w, c] : it->second) f(std::string_view(w), c);
  }

 private:
  using Words = std::vector<std::pair<std::string, std::uint64_t>>;
  static constexpr std::size_t kMaxText = 256;
  static constexpr std::size_t kMaxTexts = 1 << 16;
  std::unordered_map<std::string, Words> words_;
};

intent::KnownTargetsFn known_targets(const KnownArguments& known, TextWords& cache) {
  return [&known, &cache](const ast::Expr& arg, const intent::TargetWordFn& on_word) {
    const analysis::StaticArgument* k = known.find(&arg);
    if (!k || !k->exact) return false;
    std::vector<std::pair<std::string, std::uint64_t>> most, words;
    std::uint64_t most_count = 0;
    for (const auto& v : k->values) {
      words.clear();
      std::uint64_t n = 0;
      cache.for_each(v, [&](std::string_view w, std::uint64_t c) {
        words.emplace_back(w, c);
        n = intent::add_targets(n, c);
      });
      if (n >= most_count) {
        most_count = n;
        most.swap(words);
      }
    }
    for (const auto& [w, c] : most) on_word(w, c);
    return true;
  };
}

template <class W>
W load_at(std::string_view s, std::size_t at) {
  W w;
  std::memcpy(&w, s.data() + at, sizeof w);
  return w;
}
// Two short texts (verbs, words, targets) compared in line, eight bytes at a
// time with the last load overlapping (four, or bytes, below): the library's
// compare is a call, and these are compared action after action.
[[gnu::always_inline]] inline bool same_text(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (load_at<std::uint64_t>(a, i) != load_at<std::uint64_t>(b, i)) return false;
    return load_at<std::uint64_t>(a, n - 8) == load_at<std::uint64_t>(b, n - 8);
  }
  if (n >= 4)
    return load_at<std::uint32_t>(a, 0) == load_at<std::uint32_t>(b, 0) &&
           load_at<std::uint32_t>(a, n - 4) == load_at<std::uint32_t>(b, n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// The module's one name and the forms the source fixes for an action's
// arguments (ast::action_forms), as the compiler fixes them for the
// machine, and whether the gate judges its targets. Actions of one form
// (module, verb, argument forms) come back action after action: each form
// is worked out once and numbered for Passed.
class ActionForms {
 public:
  struct Form {
    std::string module;
    std::string forms;
    bool judged = false;
    std::uint32_t id = kNoId;  // kNoId: past the bound, not kept
  };
  static constexpr std::uint32_t kNoId = ~std::uint32_t{0};

  const Form& of(const ast::DomainAction& action) {
    const std::size_t module = action.module.index();
    const std::string_view shown = ast::display(action.module);
    // Most actions are of a form of the last few (a do block acts in a few
    // forms, check after check): matched by what decides the form, the
    // bare words among the arguments, in place, with no form worked out,
    // no key built and nothing hashed.
    for (const auto& r : recent_)
      if (r.entry && r.entry->first.module == module && same_text(r.entry->first.verb, action.verb) &&
          same_text(r.entry->first.shown, shown) && written_as(r.written, action))
        return r.entry->second;
    Key key{module, std::string(shown), action.verb, ast::action_forms(action)};
    const auto remember = [&](const std::pair<const Key, Form>& entry) {
      Recent& r = recent_[next_recent_++ % recent_.size()];
      r.entry = &entry;
      r.written.clear();
      for (const auto& arg : action.positional_args) {
        const auto* id = std::get_if<ast::Identifier>(&arg.kind);
        r.written.push_back(id ? 'i' : 'e');
        if (id) {
          r.written += id->name;
          r.written.push_back('\x1f');
        }
      }
      r.written += std::to_string(action.named_args.size());
      return &entry.second;
    };
    if (auto it = forms_.find(key); it != forms_.end()) return *remember(*it);
    Form form;
    form.module = facts::canonical_module(key.shown);
    form.forms = key.forms;
    form.judged = gate::judges(gate::Action{form.module, action.verb}) || facts::is_kinetic_verb(form.module, action.verb);
    if (forms_.size() >= kMaxForms) {
      spare_ = std::move(form);
      return spare_;
    }
    form.id = static_cast<std::uint32_t>(forms_.size());
    return *remember(*forms_.emplace(std::move(key), std::move(form)).first);
  }

  // facts::classify of an action of `form` (`verb` as written) whose
  // arguments have `shapes`. The checks of a playbook mostly act in a few
  // forms, each with the same shapes action after action: the last few
  // readings are kept, by form, in a fixed room.
  const facts::Classified& classified(const Form& form, std::string_view verb, std::span<const facts::Shape> shapes) {
    const std::span<const std::uint8_t> forms(reinterpret_cast<const std::uint8_t*>(form.forms.data()),
                                              form.forms.size());
    if (form.id == kNoId) {
      spare_classified_ = facts::classify(form.module, verb, forms, shapes);
      return spare_classified_;
    }
    Reading& r = readings_[form.id % readings_.size()];
    if (r.id != form.id || !std::ranges::equal(r.shapes, shapes)) {
      r.id = form.id;
      r.shapes.assign(shapes.begin(), shapes.end());
      r.classified = facts::classify(form.module, verb, forms, shapes);
    }
    return r.classified;
  }

 private:
  struct Reading {
    std::uint32_t id = kNoId;
    std::vector<facts::Shape> shapes;
    facts::Classified classified;
  };
  std::array<Reading, 16> readings_;
  facts::Classified spare_classified_;

  // `module`: the module word's place among the words the syntax knows, or
  // past them for a word of its own (its text then tells them apart).
  struct Key {
    std::size_t module;
    std::string shown;
    std::string verb;
    std::string forms;
    friend bool operator==(const Key&, const Key&) = default;
  };
  struct Hash {
    std::size_t operator()(const Key& k) const {
      return support::name_hash(k.shown) ^ (support::name_hash(k.verb) * 0x9e3779b97f4a7c15ULL) ^
             (support::name_hash(k.forms) * 31);
    }
  };

  static constexpr std::size_t kMaxForms = 1 << 16;
  std::unordered_map<Key, Form, Hash> forms_;
  // The forms found last (their nodes stay put), in turn, each with the
  // arguments of the action it was found for as written: `i` and the name
  // of a bare word, `e` for anything else, then the count of named ones.
  // An action written so is of the same form (ast::action_forms reads no more).
  struct Recent {
    const std::pair<const Key, Form>* entry = nullptr;
    std::string written;
  };
  // Whether the action's arguments are written as `written` says.
  static bool written_as(std::string_view written, const ast::DomainAction& action) {
    for (const auto& arg : action.positional_args) {
      if (written.empty()) return false;
      const char c = written.front();
      written.remove_prefix(1);
      const auto* id = std::get_if<ast::Identifier>(&arg.kind);
      if (c != (id ? 'i' : 'e')) return false;
      if (!id) continue;
      const std::string_view name = id->name;
      if (written.size() <= name.size() || written[name.size()] != '\x1f' ||
          !same_text(written.substr(0, name.size()), name))
        return false;
      written.remove_prefix(name.size() + 1);
    }
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, action.named_args.size()).ptr;
    return written == std::string_view(digits, static_cast<std::size_t>(end - digits));
  }
  std::array<Recent, 4> recent_{};
  std::size_t next_recent_ = 0;
  Form spare_;  // past the bound: the form of the last action asked for
};

constexpr std::string_view kNotReadHint =
    "Write the target so the source fixes it (a literal, or a name, list or function result built from "
    "literals), or take it from the event at run time";

// Each target of a restricting action that the gate refuses, labelled at
// its argument: literals, and what the source fixes through names, loops,
// functions and computing builtins — judged by the gate's own function on
// the values the reading found, so `guard` and the run refuse alike. A
// target the reading could not read is a finding of its own: `guard` never
// calls safe what it did not read.
// The texts the gate let pass for an action of one shape, so a target that
// comes back action after action (the same hosts, the same addresses) is
// judged once. Only passes are kept: a refusal is judged again for its text.
class Passed {
 public:
  // What of an action of a form is judged: the whole action, or one target
  // read as a kind.
  static std::uint64_t whole() { return facts::kTargetKinds; }
  static std::uint64_t one(facts::TargetKind kind) { return static_cast<std::uint64_t>(kind); }
  // The refusal of `judge` on the one value `v`, remembered when it passes.
  template <class Judge>
  std::optional<gate::Refusal> judge(const ActionForms::Form& form, std::uint64_t what, const vm::Value& v,
                                     Judge&& judge_value) {
    const std::string* text = v.text();
    if (!text || text->size() > kMaxText || form.id == ActionForms::kNoId) return judge_value(v);
    const std::uint64_t slot = std::uint64_t{form.id} * (facts::kTargetKinds + 1) + what;
    // Hashed once: the same hash finds the text and, when it passes, files it.
    const std::uint64_t hash = text_hash(*text, slot);
    const std::size_t at = find(hash, slot, *text);
    if (at != kMissing) return std::nullopt;
    auto refused = judge_value(v);
    if (!refused && entries_.size() < kMaxTexts) add(hash, slot, *text);
    return refused;
  }

 private:
  // Open addressing over a power-of-two table of entry numbers, each slot
  // keeping its entry's hash: a look-up is one masked probe and, mostly, one
  // compare of the text, with no node to chase (a text passes action after
  // action, so the look-up is the common path).
  struct Entry {
    std::uint64_t slot;
    std::string text;
  };
  struct Slot {
    std::uint64_t hash = 0;
    std::uint32_t index = 0;  // entry index + 1; 0: empty
  };
  static constexpr std::size_t kMissing = ~std::size_t{0};
  // Most targets (addresses, hosts) are texts of 8 to 16 bytes: two loads
  // that may overlap and one multiply, the high half folded onto the low
  // bits the table indexes by.
  static std::uint64_t text_hash(std::string_view text, std::uint64_t slot) {
    const std::size_t n = text.size();
    if (n < 8 || n > 16) return support::name_hash(text) ^ (slot * 0x9e3779b97f4a7c15ULL);
    const std::uint64_t a = load_at<std::uint64_t>(text, 0);
    const std::uint64_t b = load_at<std::uint64_t>(text, n - 8);
    std::uint64_t h = (a ^ std::rotl(b, 29) ^ (slot << 8) ^ n) * 0x9e3779b97f4a7c15ULL;
    return h ^ (h >> 32);
  }
  std::size_t mask() const { return slots_.size() - 1; }
  // The entry of (slot, text), or kMissing.
  std::size_t find(std::uint64_t hash, std::uint64_t slot, std::string_view text) const {
    if (slots_.empty()) return kMissing;
    for (std::size_t s = hash & mask(); slots_[s].index != 0; s = (s + 1) & mask()) {
      const Slot& o = slots_[s];
      if (o.hash != hash) continue;
      const Entry& e = entries_[o.index - 1];
      if (e.slot == slot && same_text(e.text, text)) return o.index - 1;
    }
    return kMissing;
  }
  void add(std::uint64_t hash, std::uint64_t slot, std::string_view text) {
    if (2 * (entries_.size() + 1) > slots_.size()) {
      std::vector<Slot> old = std::move(slots_);
      slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
      for (const Slot& o : old)
        if (o.index != 0) place(o);
    }
    entries_.push_back(Entry{slot, std::string(text)});
    place(Slot{hash, static_cast<std::uint32_t>(entries_.size())});
  }
  void place(const Slot& o) {
    std::size_t s = o.hash & mask();
    while (slots_[s].index != 0) s = (s + 1) & mask();
    slots_[s] = o;
  }
  static constexpr std::size_t kMaxText = 256;
  static constexpr std::size_t kMaxTexts = 1 << 16;
  std::vector<Entry> entries_;
  std::vector<Slot> slots_;
};

// What the judging keeps from one reading of a program to the next.
struct Judging {
  ActionForms forms;
  Passed passed;
  // Room for a reading's actions: most readings are one check's.
  std::vector<const ast::DomainAction*> actions;
  // Room for one action's arguments, kept from action to action.
  std::vector<facts::Shape> shapes;
  std::vector<const vm::Value*> values;
  std::vector<facts::KindSet> kinds;
  std::vector<std::size_t> maybe;
  static constexpr std::size_t kKeptRoom = 64;
  // The readings of target texts, the static reading's: each text it
  // counted is judged on the form it read.
  gate::TargetReads* reads = nullptr;
};

constexpr const char* kWordsInDoubt =
    "more of the bare words before it may or may not hold a value than the reading tries";

// The refusal of what the source fixes of a target argument, read by the
// reader of each of `kinds`: each value it may be, and of a value the run
// gives in part what no run-time part can change (a protected item or key
// stays in the list or map; a fixed blank stays in the text).
std::optional<gate::Refusal> fixed_refusal(const gate::Action& action, const ActionForms::Form& form,
                                           const analysis::StaticArgument& k, facts::KindSet kinds, Passed& passed,
                                           const gate::Nets& nets, gate::TargetReads& reads) {
  for (std::size_t bit = 0; bit < facts::kTargetKinds; ++bit) {
    const auto kind = static_cast<facts::TargetKind>(bit);
    if (!(kinds & facts::kind_bit(kind))) continue;
    for (const auto& v : k.values) {
      if (v.is_null()) continue;
      if (auto refused = passed.judge(form, Passed::one(kind), v, [&](const vm::Value& value) {
            return vm::refusal_of_target(action, kind, value, nets, reads);
          }))
        return refused;
    }
    for (const auto& p : k.partly) {
      auto refused = p.container.is_null() ? gate::judge_pieces(action, kind, p.pieces)
                                           : vm::refusal_of_target(action, kind, p.container, nets, reads);
      if (refused) return refused;
    }
  }
  return std::nullopt;
}

// An argument the source fixes as null on some way, one of its values
// each alone: on that way the run refuses the action as it would if the
// argument were null on every way. That way's classification and where
// to show it.
std::optional<std::pair<facts::Classified, const ast::Expr*>> null_way_fault(
    const KnownArguments& known, const std::vector<ast::Expr>& args, std::span<const facts::Shape> shapes,
    std::string_view module, std::string_view verb, std::span<const std::uint8_t> fixed_forms) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const analysis::StaticArgument* k = known.find(&args[i]);
    if (!k || !k->exact || shapes[i] != facts::Shape::Other ||
        std::ranges::none_of(k->values, [](const vm::Value& v) { return v.is_null(); }))
      continue;
    std::vector<facts::Shape> with_null(shapes.begin(), shapes.end());
    with_null[i] = facts::Shape::Null;
    facts::Classified n = facts::classify(module, verb, fixed_forms, with_null);
    if (n.fault == facts::Classified::Fault::None) continue;
    const ast::Expr* at = n.at ? &args[n.at - 1] : &args[i];
    return std::pair(std::move(n), at);
  }
  return std::nullopt;
}

// The kinds each argument may be read as by the gate, into `kinds`. Bare
// words that may or may not hold a value when the action runs (run-time
// input, a name set on some ways only) say what the targets after them
// are only on some ways: each way counts. Why the targets cannot be read,
// with `not_read` set, where there are more such words than are tried.
const char* kinds_of_ways(const KnownArguments& known, const ast::DomainAction& act, const ActionForms::Form& form,
                          std::span<const facts::Shape> shapes, const facts::Classified& c, Judging& judging,
                          std::vector<facts::KindSet>& kinds, const ast::Expr*& not_read) {
  const auto& args = act.positional_args;
  kinds.assign(args.size(), 0);
  std::vector<std::size_t>& maybe = judging.maybe;
  maybe.clear();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (shapes[i] != facts::Shape::Other || i >= form.forms.size() ||
        static_cast<std::uint8_t>(form.forms[i]) == facts::form::kExpr)
      continue;
    const analysis::StaticArgument* k = known.find(&args[i]);
    if (!k || !k->exact || k->values.empty() ||
        std::ranges::any_of(k->values, [](const vm::Value& v) { return v.is_null(); }))
      maybe.push_back(i);
  }
  if (maybe.empty()) {
    if (c.judged && c.roles.size() == args.size())
      for (std::size_t i = 0; i < args.size(); ++i)
        if (c.roles[i] == facts::Role::Target) kinds[i] = facts::kind_bit(c.kinds[i]);
    return nullptr;
  }
  const std::span<const std::uint8_t> fixed_forms(reinterpret_cast<const std::uint8_t*>(form.forms.data()),
                                                  form.forms.size());
  auto ways = facts::kinds_on_every_way(form.module, act.verb, fixed_forms, shapes, maybe);
  if (!ways) {
    not_read = &args[maybe.front()];
    return kWordsInDoubt;
  }
  // What is no target on some way is judged on the ways it is one.
  constexpr facts::KindSet kNone = facts::kind_bit(facts::TargetKind::None);
  for (std::size_t i = 0; i < args.size(); ++i) kinds[i] = (*ways)[i] & ~kNone;
  return nullptr;
}

void find_exclusions(const KnownArguments& known, std::span<const ast::DomainAction* const> bare,
                     const gate::Nets& nets, Judging& judging, std::vector<Finding>& out) {
  ActionForms& forms = judging.forms;
  Passed& passed = judging.passed;
  gate::TargetReads& reads = *judging.reads;
  // The actions in source order, each with what is known of its arguments;
  // those written without any are judged as they stand.
  std::vector<const ast::DomainAction*>& actions = judging.actions;
  if (actions.capacity() > Judging::kKeptRoom) actions = {};
  if (judging.shapes.capacity() > Judging::kKeptRoom) {
    judging.shapes = {};
    judging.values = {};
  }
  actions.assign(bare.begin(), bare.end());
  for (const auto& k : known) actions.push_back(k.action);
  // A check read by itself mostly has one action: nothing to order.
  if (actions.size() > 1) {
    std::ranges::sort(actions);
    actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
    std::ranges::sort(actions, {}, [](const ast::DomainAction* a) { return a->span.start; });
  }
  for (const auto* act : actions) {
    const ActionForms::Form& form = forms.of(*act);
    if (!form.judged) continue;
    const std::string& module = form.module;
    const gate::Action action{module, act->verb};
    const std::span<const std::uint8_t> fixed_forms(reinterpret_cast<const std::uint8_t*>(form.forms.data()),
                                                    form.forms.size());
    const auto& args = act->positional_args;
    const auto refuse = [&](gate::Refusal r, const ast::Expr* at) {
      const bool range = r.list == facts::TargetKind::Address;
      std::string hint(r.kind == gate::RefusalKind::Protected ? (range ? kExclusionHint : kSafetyListHint)
                                                                : kStandardFormHint);
      out.push_back(Finding{Stage::Exclusions, true, std::move(r.text), at ? at->span : act->span, std::move(hint)});
    };
    // Each argument's shape as the run will see it: a duration literal is
    // an option, a value the source fixes as null on every way is null,
    // anything else a value (run-time input is judged at the act).
    std::vector<facts::Shape>& shapes = judging.shapes;
    shapes.assign(args.size(), facts::Shape::Other);
    bool every_fixed = true;  // each argument one value the source fixes
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (ast::is_duration_literal(args[i])) {
        shapes[i] = facts::Shape::Duration;
        continue;
      }
      const analysis::StaticArgument* k = known.find(&args[i]);
      if (!k || !k->exact || k->values.size() != 1) every_fixed = false;
      if (k && k->exact && !k->values.empty() &&
          std::ranges::all_of(k->values, [](const vm::Value& v) { return v.is_null(); }))
        shapes[i] = facts::Shape::Null;
    }
    const facts::Classified& c = forms.classified(form, act->verb, shapes);
    if (c.fault != facts::Classified::Fault::None) {
      refuse(gate::fault_refusal(action, c), c.at ? &args[c.at - 1] : (args.empty() ? nullptr : &args.front()));
      continue;
    }
    if (auto n = null_way_fault(known, args, shapes, module, act->verb, fixed_forms)) {
      refuse(gate::fault_refusal(action, n->first), n->second);
      continue;
    }
    if (!c.judged) continue;
    // Each argument one value the source fixes: the gate judges the action
    // itself, as the run will.
    if (every_fixed) {
      // Judged where they lie: the static reading hands nothing on, so no
      // standard form is put in place and no value is copied.
      static const vm::Value kOption(vm::Duration{1, 0});
      std::vector<const vm::Value*>& values = judging.values;
      values.clear();
      for (std::size_t i = 0; i < args.size(); ++i)
        values.push_back(shapes[i] == facts::Shape::Duration ? &kOption : &known.find(&args[i])->values.front());
      // The values' shapes are mostly those of the source's arguments, whose
      // classification is at hand.
      bool same_shapes = true;
      for (std::size_t i = 0; i < values.size() && same_shapes; ++i)
        same_shapes = shapes[i] == vm::value_shape(*values[i]);
      std::optional<gate::Refusal> judged;
      if (same_shapes) {
        judged = vm::refusal_of_arguments(action, c, values, nets, reads);
      } else {
        std::vector<facts::Shape> value_shapes(values.size());
        for (std::size_t i = 0; i < values.size(); ++i) value_shapes[i] = vm::value_shape(*values[i]);
        judged = vm::refusal_of_arguments(action, facts::classify(module, act->verb, fixed_forms, value_shapes),
                                          values, nets, reads);
      }
      values.clear();  // the values the reading holds are not kept beyond the action
      if (auto r = std::move(judged)) {
        // Shown at the target that is refused alone, else at the first.
        const ast::Expr* at = args.empty() ? nullptr : &args.front();
        for (std::size_t i = 0; i < args.size(); ++i) {
          if (c.roles[i] != facts::Role::Target) continue;
          if (vm::refusal_of_target(action, c.kinds[i], known.find(&args[i])->values.front(), nets, reads)) {
            at = &args[i];
            break;
          }
        }
        refuse(std::move(*r), at);
      }
      continue;
    }
    std::vector<facts::KindSet>& kinds = judging.kinds;
    const ast::Expr* not_read = nullptr;
    const char* why = kinds_of_ways(known, *act, form, shapes, c, judging, kinds, not_read);
    bool refused_any = false;
    for (std::size_t index = 0; index < args.size(); ++index) {
      if (!kinds[index]) continue;
      const ast::Expr& arg = args[index];
      const analysis::StaticArgument* known_arg = known.find(&arg);
      if (!known_arg) continue;
      if (auto refused = fixed_refusal(action, form, *known_arg, kinds[index], passed, nets, reads)) {
        refuse(std::move(*refused), &arg);
        refused_any = true;
        continue;
      }
      if (known_arg->gap.unread && !not_read) {
        not_read = &arg;
        why = known_arg->gap.unread;
      }
    }
    if (refused_any) continue;
    if (not_read) {
      out.push_back(Finding{Stage::Exclusions, true,
                            fmt::format("the target of `{} {}` at line {} could not be read before running: {}",
                                        module, act->verb, not_read->span.line, why),
                            not_read->span, std::string(kNotReadHint)});
    }
  }
}

constexpr std::string_view kGuardRailHint =
    "The project's settings and evidence cache are the user's to change: write elsewhere";

// Whether a reading knows the path of an action of the fs module.
bool reads_fs(const KnownArguments& known) {
  return std::ranges::any_of(known, [](const auto& k) { return module_code(k.action->module) == vm::kModuleFs; });
}

// Each change of a guard-rail file the reading of the source finds (a file
// builtin or the fs module with a path it knows), labelled at the path.
void find_guard_rail_changes(const analysis::StaticReading& reading, const KnownArguments& known,
                             const vm::ProtectedPaths& paths, const vm::FileRails& rails, std::vector<Finding>& out) {
  auto add = [&](std::string refusal, const ast::Expr& at) {
    out.push_back(Finding{Stage::Exclusions, true, std::move(refusal), at.span, std::string(kGuardRailHint)});
  };
  for (const auto& fc : reading.file_calls)
    for (std::size_t i = 0; i < fc.args.size() && i < fc.call->args.size(); ++i) {
      std::vector<vm::Value> probe(fc.args.size());
      for (std::size_t j = 0; j < fc.args.size(); ++j)
        if (j != i && !fc.args[j].empty()) probe[j] = fc.args[j].front();
      for (const auto& v : fc.args[i]) {
        probe[i] = v;
        if (auto refusal = vm::named_change_refusal(fc.builtin, i, probe, paths, rails)) {
          add(std::move(*refusal), fc.call->args[i]);
          break;
        }
      }
    }
  // Held by node: the fs actions are taken in source order.
  std::vector<std::pair<const ast::Expr*, const analysis::StaticArgument*>> fs_paths;
  for (const auto& k : known)
    if (module_code(k.action->module) == vm::kModuleFs && !k.action->positional_args.empty() &&
        k.arg == &k.action->positional_args.front())
      fs_paths.emplace_back(k.arg, &k);
  std::sort(fs_paths.begin(), fs_paths.end(),
            [](const auto& a, const auto& b) { return a.first->span.start < b.first->span.start; });
  for (const auto& [arg, known_arg] : fs_paths) {
    const analysis::StaticArgument& k = *known_arg;
    for (const auto& v : k.values)
      if (const auto* path = v.text())
        if (auto refusal = vm::named_fs_action_refusal(k.action->verb, *path, paths, rails)) {
          add(std::move(*refusal), *arg);
          break;
        }
  }
}

// The stages after the parse, fed one top-level item at a time in source
// order. Each stage keeps its findings in that order and finish() lays them
// out stage after stage, so the findings read as if each stage had walked
// the whole program in turn.
class ItemChecks {
 public:
  ItemChecks(const Rules& rules, std::string_view source)
      : rules_(rules), analysis_(sema::AnalysisOptions{source, rules.shown_check, rules.road_defines}) {
    if (rules.project) {
      if (rules.project->nets) {
        nets_ = rules.project->nets;  // shared, as the guard holds them
      } else if (auto nets = gate::read_nets(rules.project->lists)) {
        nets_ = std::make_shared<const gate::Nets>(std::move(*nets));
      }
    }
    judging_.reads = &alone_cache_.target_reads();
  }

  // Everything about the item but the intents' judgement of a check, which
  // needs every function of the program first (define()).
  void add(const ast::TopLevelItem& item) {
    analysis_.add(item);
    if (const auto* decl = std::get_if<ast::IntentDecl>(&item)) {
      intents_.add(*decl);
      for (const auto& key : decl->unknown_keys)
        push_intent(intent::IntentError{intent::UnknownKey{key.name, decl->name}, key.span});
    }
  }
  // Whether protected targets or guard-rail files are to be looked for.
  bool reads() const { return true; }
  // Reads what the source fixes in these items (checks and functions in
  // source order; analysis::read_statically); the judged checks among them may
  // then count their targets by it. `report`: note the protected targets
  // and guard-rail files found.
  void read(std::span<const ast::TopLevelItem* const> items, bool report, const ast::CheckBlock* input) {
    analysis::StaticReading reading = analysis::read_statically(items, input);
    known_ = known_arguments(reading);
    for (const auto& c : reading.checks) counts_[c.check] = c;
    take(reading, known_, report);
  }
  // A check the reading took by itself (analysis::read_alone): its findings,
  // and what judging it under the project's bound needs (its count), so its
  // tree can go at once. Only for a check without an intent.
  struct Counted {
    ast::Span span;
    std::optional<std::uint64_t> count;
  };
  analysis::AloneCache& alone_cache() { return alone_cache_; }
  Counted read_alone(const ast::CheckBlock& check, analysis::StaticReading& reading) {
    KnownArguments known = known_arguments(reading);
    // Not read: a check that acts on nothing counts nothing.
    Counted counted{check.span, std::uint64_t{0}};
    for (const auto& c : reading.checks)
      if (c.check == &check) counted.count = c.judged_count();
    take(reading, known, true);
    // Its room serves the next check's reading.
    reading.arguments = std::move(known).release();
    return counted;
  }
  // What judging it finds, known at once: it needs only the project's bound.
  std::optional<intent::IntentError> judge(const Counted& check) const {
    return intent::project_bound_finding(check.count, check.span, rules_.max_blast_radius);
  }
  void judge(const intent::IntentError& found) { push_intent(found, found.span); }
  // A function the judged checks may call; it must outlive every judge().
  void define(const ast::FunctionDef& function) { intents_.add(function); }
  // Only the bound is asked about: no readings' functions to build per check.
  bool judged(const ast::CheckBlock& check) const {
    return intent::has_limits(check, intent::ProjectLimits{rules_.max_blast_radius});
  }
  // After every add() and every define(), the checks in source order.
  void judge(const ast::CheckBlock& check) {
    for (auto& e : intent::IntentValidator{}.limit_findings(intents_, check, limits())) push_intent(e, check.span);
  }
  // What judging a check under an intent can still find when the check
  // neither acts nor calls: that its intent is not declared, at each `do`
  // block (or the check without one), as judge() finds it. It names no
  // target, so its count (the reading's, as the guard's) is within any limit.
  struct Idle {
    std::string intent;
    std::vector<ast::Span> blocks;
    ast::Span span;
  };
  static Idle idle(const ast::CheckBlock& check) {
    Idle i{*check.intent, {}, check.span};
    // Source order, as the validator reaches them: a `do` block is one entry.
    const std::function<void(const std::vector<ast::Statement>&)> walk = [&](const std::vector<ast::Statement>& body) {
      for (const auto& stmt : body) {
        if (std::holds_alternative<ast::DoBlock>(stmt.kind)) {
          i.blocks.push_back(stmt.span);
          continue;
        }
        ast::for_each_nested_body(stmt, walk);
      }
    };
    walk(check.body);
    return i;
  }
  void judge(const Idle& check) {
    if (intents_.registry.find(check.intent)) return;
    if (check.blocks.empty())
      push_intent(intent::IntentError{intent::PhysicsViolation{intent::UndeclaredIntent{check.intent}}, check.span},
                  check.span);
    for (const auto& at : check.blocks)
      push_intent(intent::IntentError{intent::PhysicsViolation{intent::UndeclaredIntent{check.intent}}, at},
                  check.span);
  }

  void finish(std::vector<Finding>& out) {
    sema::AnalysisReport report = analysis_.finish();
    out.reserve(out.size() + report.errors.size() + report.warnings.size() + intent_findings_.size() +
                exclusions_.size() + rails_.size());
    for (const auto& e : report.errors) out.push_back(Finding{Stage::Analysis, true, e.message(), e.span, hint(e)});
    for (const auto& w : report.warnings)
      out.push_back(Finding{Stage::Analysis, rules_.strict_taint, w.message(), w.span,
                            rules_.strict_taint ? std::string(kTaintHint) : std::string()});
    std::ranges::move(intent_findings_, std::back_inserter(out));
    // Several readings may have found them: each kind in source order.
    for (auto* found : {&exclusions_, &rails_}) {
      std::ranges::sort(*found, {}, [](const Finding& f) { return std::tie(f.span.start, f.span.end, f.message); });
      std::ranges::move(*found, std::back_inserter(out));
    }
  }

 private:
  intent::ProjectLimits limits() const {
    return intent::ProjectLimits{rules_.max_blast_radius, known_targets(known_, text_words_),
                                 [this](const ast::CheckBlock& check) -> std::optional<std::uint64_t> {
                                   auto it = counts_.find(&check);
                                   // Not read: a check that acts on nothing counts nothing.
                                   if (it == counts_.end()) return std::uint64_t{0};
                                   return it->second.judged_count();
                                 }};
  }
  // Whether the run counts this check's targets against a bound.
  bool bounded(const ast::CheckBlock& check) const {
    if (rules_.max_blast_radius != 0) return true;
    if (!check.intent) return false;
    const auto* entry = intents_.registry.find(*check.intent);
    return entry && entry->constraints.max_targets.has_value();
  }
  // The findings of a reading whose arguments are `known`. `report`: note
  // the protected targets and guard-rail files found.
  void take(const analysis::StaticReading& reading, const KnownArguments& known, bool report) {
    for (const auto& c : reading.checks)
      // Under a bound, a count the reading could not finish is no count,
      // beside run-time turns too: what the source fixes may pass it alone.
      if (c.gap.unread && c.acts && judged(*c.check) && bounded(*c.check))
        exclusions_.push_back(Finding{Stage::Exclusions, true,
                                      fmt::format("the targets of check '{}' could not be counted before running: {}",
                                                  c.check->name, c.gap.unread),
                                      c.check->span, std::string(kNotReadHint)});
    if (!report) return;
    static const gate::Nets kNone;
    find_exclusions(known, reading.bare_actions, nets_ ? *nets_ : kNone, judging_, exclusions_);
    const auto& protected_paths = rules_.guard.builtins.protected_paths;
    // Once, not for every check read by itself.
    if (!excluded_)
      excluded_ = rules_.project ? vm::excluded_paths(rules_.project->lists) : std::vector<vm::ExcludedPath>{};
    const std::vector<vm::ExcludedPath>& excluded = *excluded_;
    if ((protected_paths.empty() && excluded.empty()) || (reading.file_calls.empty() && !reads_fs(known))) return;
    // Resolved once (they look at the file system), not for every reading.
    if (!guard_rails_) guard_rails_.emplace(protected_paths, protected_paths, excluded);
    find_guard_rail_changes(reading, known, guard_rails_->paths, guard_rails_->rails, rails_);
  }
  // `check`: the check judged, where the finding is one check's.
  void push_intent(const intent::IntentError& e, ast::Span check = {}) {
    intent_findings_.push_back(Finding{Stage::Intents, true, e.message(), e.span, hint(e), check});
  }

  const Rules& rules_;
  sema::ItemAnalysis analysis_;
  intent::ProgramIntents intents_;
  gate::SharedNets nets_;  // none: nothing is protected
  std::vector<Finding> intent_findings_;
  std::vector<Finding> exclusions_;
  std::vector<Finding> rails_;
  KnownArguments known_;
  Judging judging_;
  std::optional<std::vector<vm::ExcludedPath>> excluded_;
  analysis::AloneCache alone_cache_;
  mutable TextWords text_words_;
  std::unordered_map<const ast::CheckBlock*, analysis::CheckTargets> counts_;
  struct GuardRails {
    GuardRails(std::span<const Path> p, std::span<const Path> r, std::span<const vm::ExcludedPath> excluded)
        : paths(p), rails(r, excluded) {}
    vm::ProtectedPaths paths;
    vm::FileRails rails;
  };
  std::optional<GuardRails> guard_rails_;
};

Refusal parse_refusal(const parser::ParseError& e) {
  if (const auto* lex = std::get_if<lexer::LexError>(&e.error)) return Refusal{Stage::Lex, lex->message()};
  return Refusal{Stage::Parse, e.message()};
}

// Parses the source one top-level item at a time, handing each to `take`
// (which may keep it) before the next is read; the lex or parse refusal
// otherwise, as a whole parse gives it: a lexical error anywhere wins.
// A template: the item loop calls `take` directly, not through a
// std::function per item.
template <class Take>
std::optional<Refusal> each_item(std::string_view source, Take&& take) {
  parser::Parser p{lexer::TokenStream(source)};
  for (;;) {
    auto item = p.parse_item();
    if (!item) {
      p.finish_lexing();
      if (const lexer::LexError* e = p.lex_error()) return Refusal{Stage::Lex, e->message()};
      return parse_refusal(item.error());
    }
    if (!*item) break;
    take(**item);
  }
  if (const lexer::LexError* e = p.lex_error()) return Refusal{Stage::Lex, e->message()};
  return std::nullopt;
}

// The checks over a source whose trees are let go item by item. The trees
// that can matter past their own item are kept to the end and then read and
// judged as the whole program is: the functions, and the checks that act,
// call a function or write a global name. A check under an intent that does
// none of these is kept as the little its judgement needs (its intent and
// the places of its `do` blocks); any other check can give no finding past
// its own analysis and is let go at once. So the findings are the whole program's, whatever the size, while
// a large playbook of checks that only compute holds next to nothing.
bool is_input_check(const ast::TopLevelItem& item, const Rules& rules) {
  const auto* c = std::get_if<ast::CheckBlock>(&item);
  return c && !rules.input_check.empty() && c->name == rules.input_check;
}

// Functions that neither act nor write a global, by their place in the
// source. The trees of the last few read or parsed again stay (a check most
// often calls a function defined just before it); an older one is let go
// and parsed again from its place when a reading reaches it. The readings
// of calls the cache keeps name a function by its tree's address, so a
// tree let go is freed only with them, a batch at a time. The places come
// in source order.
class ParkedFunctions {
 public:
  ParkedFunctions(std::string_view source, analysis::AloneCache& cache) : source_(source), cache_(cache) {}
  // A function just read, its tree held here from now on.
  const ast::TopLevelItem& hold(ast::TopLevelItem&& item) {
    auto& tree = live_.emplace_back(box(std::move(item)));
    places_.push_back(std::get<ast::FunctionDef>(*tree).span);
    return *tree;
  }
  // The function just held is never let go: it is read with the program.
  void pin_last() {
    places_.pop_back();
    pinned_.push_back(std::move(live_.back()));
    live_.pop_back();
  }
  // The tree at `at` once let go, parsed again if it is not held; null when
  // the place does not read as one function.
  const ast::FunctionDef* tree(ast::Span at) {
    if (!std::ranges::binary_search(places_, at.start, {}, &ast::Span::start)) return nullptr;
    auto [it, added] = held_.try_emplace(at.start, nullptr);
    if (added) {
      auto item = parse_item_at(source_, at);
      if (item && std::holds_alternative<ast::FunctionDef>(*item))
        it->second = live_.emplace_back(box(std::move(*item))).get();
    }
    return it->second ? &std::get<ast::FunctionDef>(*it->second) : nullptr;
  }
  // Between items (no reading under way): the trees past the last few are
  // let go by the cache, and freed with its readings of calls once enough
  // wait (at once while it keeps none).
  void settle() {
    while (live_.size() > kLive) {
      auto& tree = live_.front();
      const auto& def = std::get<ast::FunctionDef>(*tree);
      cache_.park(def);
      held_.erase(def.span.start);
      retired_.push_back(std::move(tree));
      live_.pop_front();
    }
    if (retired_.empty()) return;
    if (cache_.keeps_calls()) {
      if (retired_.size() < kRetired) return;
      cache_.forget_calls();
    }
    // The trees go; their boxes serve the functions to come.
    for (auto& tree : retired_) {
      *tree = ast::TopLevelItem{};
      if (spare_.size() < kRetired) spare_.push_back(std::move(tree));
    }
    retired_.clear();
  }
  // Every tree, parsed again where it was let go, in source order; false
  // when one does not read.
  bool all(std::vector<const ast::TopLevelItem*>& out) {
    for (const auto& tree : live_) held_.try_emplace(std::get<ast::FunctionDef>(*tree).span.start, tree.get());
    for (const auto& at : places_) {
      if (!tree(at)) return false;
      out.push_back(held_.at(at.start));
    }
    for (const auto& tree : pinned_) out.push_back(tree.get());
    return true;
  }
  // The trees held, handed over with the rest of the kept trees.
  void give(std::deque<ast::TopLevelItem>& out) {
    for (auto* trees : {&live_, &retired_, &pinned_})
      for (auto& tree : *trees) out.push_back(std::move(*tree));
  }

 private:
  // A box for a tree: a spare one when there is (a heap block made and
  // freed for each function cost some 140 instructions).
  std::unique_ptr<ast::TopLevelItem> box(ast::TopLevelItem&& item) {
    if (spare_.empty()) return std::make_unique<ast::TopLevelItem>(std::move(item));
    std::unique_ptr<ast::TopLevelItem> b = std::move(spare_.back());
    spare_.pop_back();
    *b = std::move(item);
    return b;
  }

  static constexpr std::size_t kLive = 64;
  static constexpr std::size_t kRetired = 256;
  std::string_view source_;
  analysis::AloneCache& cache_;
  std::vector<ast::Span> places_;
  std::unordered_map<std::uint32_t, const ast::TopLevelItem*> held_;  // parsed again, by where they start
  std::deque<std::unique_ptr<ast::TopLevelItem>> live_, retired_, pinned_;
  std::vector<std::unique_ptr<ast::TopLevelItem>> spare_;  // empty boxes
};

ast::Span item_span(const ast::TopLevelItem& item) {
  return std::visit(
      [](const auto& i) -> ast::Span {
        if constexpr (requires { i.span; })
          return i.span;
        else
          return {};
      },
      item);
}

// A road that does not compile reports the limits the compiler would meet,
// as the compiler words them, where a road that compiles would have
// compiled: when no stage before refused.
void uncompiled_limit(Output& out, const codegen::CodegenError& limit) {
  if (refusal(out)) return;
  out.findings.push_back(Finding{Stage::Compile, true, limit.message(), {}, {}});
}

// `calls_alone`: a check that calls functions may be read by itself too.
// False when a check so read leaned on a function a later `define`
// replaced (the reading is then done again without it).
bool check_items(Output& out, std::string_view source, const Rules& rules, bool calls_alone) {
  ItemChecks checks(rules, source);
  std::deque<ast::TopLevelItem> kept;  // a deque: the functions are held by address
  // A function that neither acts nor writes a global is let go once read:
  // the cache keeps what a check's reading needs of it, and its tree is
  // parsed again from the source when a reading reaches it.
  ParkedFunctions parked(source, checks.alone_cache());
  checks.alone_cache().set_reparse([&parked](ast::Span at) { return parked.tree(at); });
  bool any_kept_judged = false;  // a check judged with the functions' trees
  // The checks to judge in source order: kept whole, by what judging them
  // can still find (under an intent, neither acting nor calling), or by
  // their count (read alone).
  // A check read by itself is judged at once: only what it found is held
  // (in `found`, by its index, so the other entries stay small).
  std::vector<std::variant<const ast::TopLevelItem*, ItemChecks::Idle, std::size_t>> judged_checks;
  std::vector<intent::IntentError> found;
  bool any_judged = false;
  const bool reads = checks.reads();
  // A check that acts on its own, or calls only functions defined before it
  // that do not act, is read by itself and let go, until an item that
  // writes a global comes: after one, a check's names may be that item's
  // globals. An event's context named by the settings may be declared
  // anywhere.
  bool alone = reads && rules.input_check.empty();
  bool void_readings = false;
  // Whether anything kept is to be read with the program: a check, or a
  // function that acts or writes a global (one no check calls is still read).
  bool read_kept = false;
  // What bearing_statically() finds of a check, its room kept from check to check.
  analysis::CheckShape shape;
  codegen::ItemLimits limits;  // what the compiler would refuse
  auto refused = each_item(source, [&](ast::TopLevelItem& item) {
    parked.settle();
    if (rules.on_item && calls_alone) rules.on_item(item);
    if (void_readings) return;
    limits.add(item);
    checks.add(item);
    if (const auto* c = std::get_if<ast::CheckBlock>(&item)) {
      const bool judged = checks.judged(*c);
      // Once a global may come before, a check is read with the program or
      // not at all: a yes-or-no walk tells which.
      analysis::Bearing bearing =
          alone ? analysis::bearing_statically(item, &shape)
                : (analysis::may_matter_statically(item) ? analysis::Bearing::Whole : analysis::Bearing::None);
      analysis::StaticReading* reading = nullptr;
      if (bearing == analysis::Bearing::Calls) {
        if (calls_alone && !c->intent) {
          auto calls = analysis::read_calls(item, checks.alone_cache(), &shape);
          bearing = calls.bearing;
          reading = calls.reading;
        } else {
          bearing = analysis::Bearing::Whole;
        }
        // What it calls may write no global: checks after it may still be read alone.
        if (bearing == analysis::Bearing::Whole) bearing = analysis::Bearing::Calls;
      }
      const bool matters = bearing != analysis::Bearing::None;
      any_judged |= judged;
      if (judged && !matters) {
        if (c->intent) judged_checks.emplace_back(ItemChecks::idle(*c));
        return;
      }
      if (bearing == analysis::Bearing::Alone && alone && !c->intent) {
        if (!reading) reading = analysis::read_alone(item, checks.alone_cache(), &shape);
        if (reading) {
          auto counted = checks.read_alone(*c, *reading);
          if (judged)
            if (auto e = checks.judge(counted)) {
              judged_checks.emplace_back(found.size());
              found.push_back(std::move(*e));
            }
          return;
        }
      }
      if (bearing == analysis::Bearing::Whole) alone = false;
      if (judged || (reads && matters)) {
        read_kept = true;
        kept.push_back(std::move(item));
        if (judged) {
          judged_checks.emplace_back(&kept.back());
          any_kept_judged = true;
        }
      }
    } else if (std::holds_alternative<ast::FunctionDef>(item)) {
      // Held where it stays put: the cache holds it by address.
      const auto& f = calls_alone ? parked.hold(std::move(item)) : kept.emplace_back(std::move(item));
      const auto defined = checks.alone_cache().define(f);
      // Only one that computes may be let go.
      if (calls_alone && defined != analysis::AloneCache::Defined::Computes) parked.pin_last();
      switch (defined) {
        case analysis::AloneCache::Defined::Computes: break;
        case analysis::AloneCache::Defined::Acts: read_kept = true; break;
        case analysis::AloneCache::Defined::Global:
          alone = false;
          read_kept = true;
          break;
        case analysis::AloneCache::Defined::Void: void_readings = true; break;
      }
    }
  });
  if (void_readings || checks.alone_cache().reparse_failed()) return false;
  if (refused) {
    out.findings.push_back(Finding{refused->stage, true, std::move(refused->text), {}, {}});
    return true;
  }
  out.parsed = true;
  const bool read_whole = read_kept && (reads || any_judged);
  if (read_whole || any_kept_judged) {
    // Every kept item with the functions let go, in source order.
    std::vector<const ast::TopLevelItem*> all;
    if (!parked.all(all)) return false;
    all.reserve(all.size() + kept.size());
    for (const auto& item : kept) all.push_back(&item);
    std::ranges::sort(all, {}, [](const ast::TopLevelItem* i) { return item_span(*i).start; });
    // The judged checks may call any of them; the last `define` of a name wins.
    for (const auto* item : all)
      if (const auto* f = std::get_if<ast::FunctionDef>(item)) checks.define(*f);
    if (read_whole) {
      const ast::CheckBlock* input = nullptr;
      std::erase_if(all, [&](const ast::TopLevelItem* item) {
        if (!is_input_check(*item, rules)) return false;
        input = &std::get<ast::CheckBlock>(*item);
        return true;
      });
      checks.read(all, reads, input);
    }
  }
  for (const auto& entry : judged_checks) {
    if (const auto* idle = std::get_if<ItemChecks::Idle>(&entry))
      checks.judge(*idle);
    else if (const auto* at = std::get_if<std::size_t>(&entry))
      checks.judge(found[*at]);
    else
      checks.judge(std::get<ast::CheckBlock>(*std::get<const ast::TopLevelItem*>(entry)));
  }
  checks.finish(out.findings);
  if (const auto& limit = limits.error()) uncompiled_limit(out, *limit);
  parked.give(kept);
  out.read_trees = std::move(kept);
  return true;
}

void check_items(Output& out, std::string_view source, const Rules& rules) {
  if (check_items(out, source, rules, true)) return;
  check_items(out, source, rules, false);
}

void analysis_and_after(Output& out, const Rules& rules, std::string_view source) {
  const ast::Program& program = *out.program;
  out.parsed = true;
  ItemChecks checks(rules, source);
  std::vector<const ast::TopLevelItem*> items;
  items.reserve(program.items.size());
  const ast::CheckBlock* input = nullptr;
  for (const auto& item : program.items) {
    checks.add(item);
    if (const auto* f = std::get_if<ast::FunctionDef>(&item)) checks.define(*f);
    if (!is_input_check(item, rules))
      items.push_back(&item);
    else
      input = &std::get<ast::CheckBlock>(item);
  }
  checks.read(items, true, input);
  for (const auto& item : program.items)
    if (const auto* c = std::get_if<ast::CheckBlock>(&item)) checks.judge(*c);
  checks.finish(out.findings);

  if (rules.compile == Rules::Compile::Never) {
    codegen::ItemLimits limits;
    for (const auto& item : program.items)
      if (const auto& limit = limits.add(item)) {
        uncompiled_limit(out, *limit);
        break;
      }
    return;
  }
  if (rules.compile == Rules::Compile::WhenClean && refusal(out)) return;
  auto module = compile(program);
  if (!module) {
    out.findings.push_back(Finding{Stage::Compile, true, std::move(module.error().text), {}, {}});
    return;
  }
  out.module = std::move(*module);
}

bool refuses(const Finding& f) { return f.error; }

}  // namespace

Rules project_rules(const std::optional<LoadedConfig>& config, const std::optional<Path>& root) {
  Rules r;
  if (config) {
    const SafetySettings s = config->safety();
    r.strict_taint = s.strict_taint;
    r.max_blast_radius = s.max_blast_radius;
    r.project = config->guard_config();
    // `run` and `test` are bounded only where [safety] says so; the
    // services set their own bounds over these.
    r.guard.bounds.memory_limit = memory_bound(s.memory_limit_mib);
    r.guard.bounds.time_limit = time_bound(s.time_limit_secs);
  }
  r.guard.builtins.protected_paths = guard_rail_paths(root);
  return r;
}

std::optional<Refusal> for_each_item(std::string_view source, const std::function<void(ast::TopLevelItem&)>& take) {
  return each_item(source, take);
}

std::expected<ast::Program, Refusal> parse(std::string_view source) {
  // The parser reads the tokens as the lexer makes them: the whole token
  // list never exists.
  auto program = parser::parse_source(source);
  if (program) return std::move(*program);
  return std::unexpected(parse_refusal(program.error()));
}

std::optional<ast::TopLevelItem> parse_item_at(std::string_view source, ast::Span at) {
  if (at.start >= at.end || at.end > source.size() || at.line == 0 || at.col == 0) return std::nullopt;
  // The item's text alone, its tokens then moved to where they stand in
  // the whole source.
  auto tokens = lexer::lex(source.substr(at.start, at.end - at.start));
  if (!tokens) return std::nullopt;
  for (auto& t : *tokens) {
    if (t.span.line == 1) t.span.col += at.col - 1;
    t.span.line += at.line - 1;
    t.span.start += at.start;
    t.span.end += at.start;
  }
  parser::Parser p(std::move(*tokens));
  auto item = p.parse_item();
  if (!item || !*item || item_span(**item) != at) return std::nullopt;
  return std::move(**item);
}

std::expected<ir::IRModule, Refusal> compile(const ast::Program& program) {
  auto module = codegen::compile(program);
  if (!module) return std::unexpected(Refusal{Stage::Compile, module.error().message()});
  return std::move(*module);
}

Output run_stages(std::string_view source, std::string_view file_name, const Rules& rules) {
  Output out;
  out.file_name = std::string(file_name);
  if (!rules.keep_program && rules.compile == Rules::Compile::Never) {
    check_items(out, source, rules);
    return out;
  }
  auto program = parse(source);
  if (!program) {
    out.findings.push_back(Finding{program.error().stage, true, std::move(program.error().text), {}, {}});
    return out;
  }
  out.program = std::move(*program);
  analysis_and_after(out, rules, source);
  return out;
}

Output run_stages(ast::Program program, std::string_view file_name, const Rules& rules) {
  Output out;
  out.file_name = std::string(file_name);
  out.program = std::move(program);
  analysis_and_after(out, rules, {});
  return out;
}

std::optional<Refusal> refusal(const Output& out, std::string_view separator) {
  std::optional<Refusal> r;
  for (const auto& f : out.findings) {
    if (!refuses(f)) continue;
    if (!r) {
      r = Refusal{f.stage, f.message};
    } else if (f.stage == r->stage) {
      r->text += separator;
      r->text += f.message;
    }
  }
  return r;
}

std::string report(const Refusal& r) {
  switch (r.stage) {
    case Stage::Lex: return fmt::format("lex error: {}", r.text);
    case Stage::Parse: return fmt::format("parse error: {}", r.text);
    case Stage::Analysis: return fmt::format("semantic errors:\n{}", r.text);
    case Stage::Intents: return fmt::format("intent errors:\n{}", r.text);
    case Stage::Exclusions: return r.text;
    case Stage::Compile: return fmt::format("codegen error: {}", r.text);
  }
  return r.text;
}

namespace {
vm::Guard guard_of(std::optional<vm::GuardConfig> project, const vm::GuardOptions& options) {
  return project ? vm::Guard::with_config(std::move(*project), options) : vm::Guard(options);
}
}  // namespace

vm::Guard make_guard(const Rules& rules) { return guard_of(rules.project, rules.guard); }

vm::Guard take_guard(Rules& rules) { return guard_of(std::exchange(rules.project, std::nullopt), rules.guard); }

}  // namespace qorv::frontend
