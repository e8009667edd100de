#include "values/argument_judge.h"

#include <array>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "facts/facts.h"
#include "gate/refusals.h"
#include "intent/targets.h"
#include "support/address_range.h"
#include "support/terminal_safe.h"
#include "support/text_fold.h"

namespace qorv::vm {
namespace {

// Storage of a list or an object, to visit a shared one once.
const void* storage_of(const Value& v) {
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
  for (auto it = args.rbegin(); it != args.rend(); ++it) pending.push_back(&*it);
  std::string number_text;
  while (!pending.empty()) {
    const Value& v = *pending.back();
    pending.pop_back();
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
      number_text = display(v);  // an integer is an address to inet_aton
      if (f(std::string_view(number_text), true)) return true;
    }
  }
  return false;
}

}  // namespace


void for_each_value_target(std::span<const Value> values,
                           const std::function<void(std::string_view, std::uint64_t)>& add) {
  for_each_leaf(values, [&](std::string_view text, bool number) {
    if (number)
      add(text, 0);
    else
      intent::for_each_target_word(text, add);
    return false;
  });
}

namespace {

// Nesting past this in one action's target is no target anyone writes.
constexpr int kMaxTargetDepth = 256;

// One walk of an action's values that judges each target and, where
// `kRewrite`, puts its canonical form in its place (the run's; the static
// reading only asks whether the gate refuses). A list or object shared at
// several places is judged (and rebuilt) once: a value built by doubling a
// list holds exponentially many elements but few storages.
template <bool kRewrite>
class TargetJudge {
 public:
  using V = std::conditional_t<kRewrite, Value, const Value>;
  TargetJudge(const gate::Action& a, const gate::Nets& nets, gate::TargetReads* reads)
      : a_(a), nets_(nets), reads_(reads) {}

  // False once the gate refused (refusal() says why).
  bool value(V& v, facts::TargetKind kind, int depth) {
    if (refused_) return false;
    if (depth > kMaxTargetDepth) return refuse_deep();
    if (auto* t = v.template get_if<std::string>()) return text(*t, kind);
    if (auto* ip = v.template get_if<Ip>()) return text(ip->text, kind);
    if (const auto* n = v.template get_if<double>()) {
      auto judged = gate::judge_number(a_, kind, *n, nets_);
      if (!judged) return refuse(std::move(judged.error()));
      found_ = true;
      return true;
    }
    if (const auto* l = v.template get_if<List>()) return list(v, *l, kind, depth);
    if (const auto* o = v.template get_if<Object>()) return object(v, *o, kind, depth);
    return true;  // null, booleans and durations name nothing
  }

  bool found() const { return found_; }
  std::optional<gate::Refusal> take_refusal() { return std::move(refused_); }

 private:
  using Text = std::conditional_t<kRewrite, std::string, const std::string>;
  // A text, or an address's: its standard form in its place.
  bool text(Text& t, facts::TargetKind kind) {
    if (reads_) {
      auto judged = gate::judge_target(a_, kind, t, nets_, *reads_);
      if (!judged) return refuse(std::move(judged.error()));
      found_ = true;
      if constexpr (kRewrite)
        if ((*judged)->canonical != t) t = (*judged)->canonical;
      return true;
    }
    auto judged = gate::judge_target(a_, kind, t, nets_);
    if (!judged) return refuse(std::move(judged.error()));
    found_ = true;
    if constexpr (kRewrite)
      if (judged->canonical != t) t = std::move(judged->canonical);
    return true;
  }

  bool list(V& v, const List& l, facts::TargetKind kind, int depth) {
    const void* storage = l.items().data();
    if (l.empty()) return true;
    if (auto it = done_.find(storage); it != done_.end() && kind_of(it->second) == kind) {
      if constexpr (kRewrite) v = it->second.second;
      return true;
    }
    if constexpr (kRewrite) {
      std::vector<Value> items(l.begin(), l.end());
      for (auto& item : items)
        if (!value(item, kind, depth + 1)) return false;
      Value rebuilt = Value::list(std::move(items));
      done_.insert_or_assign(storage, std::pair(kind, rebuilt));
      v = std::move(rebuilt);
    } else {
      for (const auto& item : l)
        if (!value(item, kind, depth + 1)) return false;
      done_.insert_or_assign(storage, kind);
    }
    return true;
  }

  bool object(V& v, const Object& o, facts::TargetKind kind, int depth) {
    const void* storage = o.storage();
    if (!storage) return true;
    if (auto it = done_.find(storage); it != done_.end() && kind_of(it->second) == kind) {
      if constexpr (kRewrite) v = it->second.second;
      return true;
    }
    [[maybe_unused]] Object rebuilt;
    for (const auto& e : o.entries()) {
      auto key = gate::judge_target(a_, kind, e.key, nets_);
      if (!key) return refuse(std::move(key.error()));
      found_ = true;
      if constexpr (kRewrite) {
        Value item = e.value;
        if (!value(item, kind, depth + 1)) return false;
        rebuilt.set(std::move(key->canonical), std::move(item));
      } else if (!value(e.value, kind, depth + 1)) {
        return false;
      }
    }
    if constexpr (kRewrite) {
      Value out(std::move(rebuilt));
      done_.insert_or_assign(storage, std::pair(kind, out));
      v = std::move(out);
    } else {
      done_.insert_or_assign(storage, kind);
    }
    return true;
  }

  bool refuse(gate::Refusal r) {
    refused_ = std::move(r);
    return false;
  }
  bool refuse_deep() {
    return refuse(gate::Refusal{gate::RefusalKind::NotStandard,
                                gate::refusals::too_deep(a_.module, support::fold_name(a_.verb), kMaxTargetDepth)});
  }

  using Done = std::conditional_t<kRewrite, std::pair<facts::TargetKind, Value>, facts::TargetKind>;
  static facts::TargetKind kind_of(const Done& d) {
    if constexpr (kRewrite)
      return d.first;
    else
      return d;
  }

  const gate::Action& a_;
  const gate::Nets& nets_;
  gate::TargetReads* reads_;
  std::optional<gate::Refusal> refused_;
  bool found_ = false;
  // By storage, with the kind it was judged as.
  std::unordered_map<const void*, Done> done_;
};

}  // namespace

facts::Shape value_shape(const Value& v) {
  if (v.is_null()) return facts::Shape::Null;
  if (v.get_if<Duration>()) return facts::Shape::Duration;
  return facts::Shape::Other;
}

std::vector<facts::Shape> value_shapes(std::span<const Value> args) {
  std::vector<facts::Shape> shapes(args.size(), facts::Shape::Other);
  for (std::size_t i = 0; i < args.size(); ++i) shapes[i] = value_shape(args[i]);
  return shapes;
}

namespace {

// `At(i)`: the i-th argument, a Value (or a const one, not rewritten).
template <bool kRewrite, class At>
std::optional<gate::Refusal> judge_classified(const gate::Action& action, const facts::Classified& c,
                                              std::size_t size, At&& at, const gate::Nets& nets,
                                              gate::TargetReads* reads) {
  if (c.fault != facts::Classified::Fault::None) return gate::fault_refusal(action, c);
  if (!c.judged) return std::nullopt;
  TargetJudge<kRewrite> judge(action, nets, reads);
  for (std::size_t i = 0; i < size; ++i) {
    if (c.roles[i] != facts::Role::Target) continue;
    if (!judge.value(at(i), c.kinds[i], 0)) return judge.take_refusal();
  }
  // Lists of nothing but nulls name nothing either.
  if (!judge.found()) return gate::no_target(action, 0);
  return std::nullopt;
}

std::optional<gate::Refusal> judge_classified(const gate::Action& action, const facts::Classified& c,
                                              std::span<Value> args, const gate::Nets& nets) {
  return judge_classified<true>(action, c, args.size(), [&](std::size_t i) -> Value& { return args[i]; }, nets,
                                nullptr);
}

}  // namespace

std::optional<gate::Refusal> judge_target_value(const gate::Action& action, facts::TargetKind kind, Value& v,
                                                const gate::Nets& nets) {
  TargetJudge<true> judge(action, nets, nullptr);
  if (!judge.value(v, kind, 0)) return judge.take_refusal();
  return std::nullopt;
}

std::optional<gate::Refusal> judge_arguments(const gate::Action& action, std::span<const std::uint8_t> forms,
                                             std::span<Value> args, const gate::Nets& nets) {
  const auto c = facts::classify(action.module, action.verb, forms, value_shapes(args));
  return judge_classified(action, c, args, nets);
}

std::optional<gate::Refusal> judge_arguments(const gate::Action& action, const facts::Classified& classified,
                                             std::span<Value> args, const gate::Nets& nets) {
  return judge_classified(action, classified, args, nets);
}

std::optional<gate::Refusal> refusal_of_arguments(const gate::Action& action, const facts::Classified& classified,
                                                  std::span<const Value* const> args, const gate::Nets& nets,
                                                  gate::TargetReads& reads) {
  return judge_classified<false>(
      action, classified, args.size(), [&](std::size_t i) -> const Value& { return *args[i]; }, nets, &reads);
}

std::optional<gate::Refusal> refusal_of_target(const gate::Action& action, facts::TargetKind kind, const Value& v,
                                               const gate::Nets& nets, gate::TargetReads& reads) {
  TargetJudge<false> judge(action, nets, &reads);
  if (!judge.value(v, kind, 0)) return judge.take_refusal();
  return std::nullopt;
}

std::expected<JudgedAction, gate::Refusal> judge_action(std::uint8_t module, std::string_view verb,
                                                        std::span<const std::uint8_t> forms, std::span<Value> args,
                                                        const gate::Nets& nets, const gate::LocalFiles* files) {
  std::string folded = facts::fold_verb(verb);
  const gate::Action action{facts::module_name(module), folded, files};
  auto c = facts::classify(action.module, folded, forms, value_shapes(args));
  if (auto refused = judge_classified(action, c, args, nets)) return std::unexpected(std::move(*refused));
  return JudgedAction(module, std::move(folded), args, std::move(c.roles), std::move(c.kinds));
}

JudgedAction judge_notification(std::string_view channel, std::span<const Value> message) {
  return JudgedAction(facts::kUnknownModule /* the notification code */, std::string(channel), message,
                      std::vector<facts::Role>(message.size(), facts::Role::Payload),
                      std::vector<facts::TargetKind>(message.size(), facts::TargetKind::None));
}

}  // namespace qorv::vm
