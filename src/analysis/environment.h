#pragma once
// Names and their values along one way through a body, with the log that
// takes a branch's or a loop turn's changes back and merges the ways.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/abstract_value.h"
#include "analysis/reading_tables.h"

namespace qorv::analysis::reading {

// Names and their values along one way through a body. Each block that may
// be run or skipped (a branch, a loop turn, a try) runs under a log of the
// values it replaced, so its changes can be taken back and merged with the
// other way in time proportional to the changes, not to every name known.
class Env {
 public:
  // Names are views of the tree being read, which outlives every Env.
  using Changes = std::vector<std::pair<std::string_view, Abs>>;

  explicit Env(std::size_t& work) : work_(work) {}
  // As new, with the room its tables have grown kept.
  void clear() {
    vars_.clear();
    logs_.clear();
  }

  const Abs* find(std::string_view name) const {
    const Var* v = vars_.find(name);
    return v && v->set ? &v->value : nullptr;
  }
  bool local(std::string_view name) const {
    const Var* v = vars_.find(name);
    return v && v->local;
  }
  // Whether the compiled code reads the local at `at`: the compiler binds
  // a name from its first binding in the source on, so a read before it
  // (in a loop, on a later turn) is the global's, or null.
  bool local(std::string_view name, std::uint32_t at) const {
    const Var* v = vars_.find(name);
    return v && v->local && v->from <= at;
  }
  // find() and local() in one look-up, as the code at `at` reads the name:
  // the value set, or null with whether a local's slot holds the name.
  const Abs* find(std::string_view name, bool& is_local, std::uint32_t at) const {
    const Var* v = vars_.find(name);
    if (v && v->local && v->from > at) {
      is_local = false;
      return nullptr;
    }
    is_local = v && v->local;
    return v && v->set ? &v->value : nullptr;
  }
  // A local bound from `from` in the source on.
  void declare(std::string_view name, std::uint32_t from) { bind(*vars_.try_emplace(name).first, from); }
  // declare(), giving the name's slot for assign_slot() after what runs
  // between (a slot stays at its index as the table grows).
  std::size_t declare_slot(std::string_view name, std::uint32_t from) {
    const std::size_t at = vars_.emplace_index(name);
    bind(vars_.slots()[at].value, from);
    return at;
  }
  void assign_slot(std::size_t at, std::string_view name, Abs&& v) {
    assign(vars_.slots()[at].value, name, std::move(v));
  }
  // declare() and assign() in one look-up.
  void declare_assign(std::string_view name, Abs&& v, std::uint32_t from) {
    Var& var = *vars_.try_emplace(name).first;
    bind(var, from);
    assign(var, name, std::move(v));
  }
  void assign(std::string_view name, Abs&& v) { assign(*vars_.try_emplace(name).first, name, std::move(v)); }

  // Runs `f`; gives what it changed, with the values before it restored.
  template <class F>
  Changes scoped(F&& f) {
    logs_.emplace_back();
    f();
    auto log = std::move(logs_.back());
    logs_.pop_back();
    Changes changes;
    changes.reserve(log.slots().size());
    for (auto& [key, name, old] : log.slots()) {
      Var& var = *vars_.try_emplace(name).first;
      changes.emplace_back(name, var.set ? std::move(var.value) : Abs{});
      if (old) {
        var.value = std::move(*old);
        var.set = true;
      } else {
        var.value = Abs{};
        var.set = false;
      }
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return changes;
  }

  // After a block that may or may not have run: each name it changed may
  // hold its old value or its new one. Whether any name now holds more.
  bool either(const Changes& changes) {
    bool grew = false;
    for (const auto& [name, v] : changes) {
      Abs now = before(name);
      Abs merged = now;
      merged.merge(v, work_);
      grew |= !(merged == now);
      assign(name, std::move(merged));
    }
    return grew;
  }
  // After one of two blocks ran: each name may hold what either left, and
  // one that only one block changed may also hold its old value.
  void one_of(const Changes& a, const Changes& b) {
    std::map<std::string_view, Abs> merged;
    auto in = [](const Changes& c, std::string_view name) {
      return std::ranges::binary_search(c, name, {}, [](const auto& x) { return x.first; });
    };
    for (const auto* side : {&a, &b})
      for (const auto& [name, v] : *side) {
        auto [it, fresh] = merged.try_emplace(name);
        if (fresh && !(in(a, name) && in(b, name))) it->second = before(name);
        it->second.merge(v, work_);
      }
    for (auto& [name, v] : merged) assign(name, std::move(v));
  }
  // After a block whose changes hold on the one way that goes on.
  void apply(Changes& changes) {
    for (auto& [name, v] : changes) assign(name, std::move(v));
  }
  // How many blocks are under way (see changed_since()).
  std::size_t open_blocks() const { return logs_.size(); }
  // Each name changed since the `open`th block began (open_blocks()), with
  // what it holds now, once.
  template <class F>
  void changed_since(std::size_t open, F&& f) const {
    for (std::size_t i = open; i < logs_.size(); ++i)
      for (const auto& [key, name, old] : logs_[i].slots()) {
        bool seen = false;
        for (std::size_t j = open; j < i && !seen; ++j) seen = logs_[j].find(name) != nullptr;
        if (seen) continue;
        const Abs* v = find(name);
        f(name, v ? *v : Abs{});
      }
  }
  // Each name set on this way that no local holds (a global's value), with it.
  template <class F>
  void each_global(F&& f) const {
    for (const auto& [key, name, var] : vars_.slots())
      if (var.set && !var.local) f(name, var.value);
  }
  // What a name holds now, null for a local nothing set yet.
  Abs now(std::string_view name) const { return before(name); }
  // The names a loop changes on every turn: what they hold is not read.
  void give_up(const Changes& changes, const char* why) {
    for (const auto& [name, v] : changes) {
      Abs now = before(name);
      now.merge(v, work_);
      if (!now.gap.unread) now.gap.unread = why;
      assign(name, std::move(now));
    }
  }

 private:
  // A name's slot: its value, once set on this way, and whether the body
  // declares it (a local's slot is null until a `set` runs). One table for
  // both: a `set` is one look-up.
  struct Var {
    Abs value;
    bool set = false;
    bool local = false;
    std::uint32_t from = ~std::uint32_t{0};  // where the first binding stands
  };
  static void bind(Var& var, std::uint32_t from) {
    var.local = true;
    var.from = std::min(var.from, from);
  }

  void assign(Var& var, std::string_view name, Abs&& v) {
    if (!logs_.empty()) {
      auto [old, fresh] = logs_.back().try_emplace(name);
      if (fresh && var.set) *old = var.value;
    }
    var.value = std::move(v);
    var.set = true;
  }
  std::optional<Abs> from(std::string_view name) const {
    if (const Abs* v = find(name)) return *v;
    return std::nullopt;
  }
  // What a name held before a block that set it: a local's slot is null
  // until a `set` runs.
  Abs before(std::string_view name) const {
    if (auto v = from(name)) return std::move(*v);
    Abs null;
    if (local(name)) null.add(Value(), work_);
    return null;
  }

  std::size_t& work_;
  Names<Var, std::string_view> vars_;
  std::vector<Names<std::optional<Abs>, std::string_view>> logs_;
};

}  // namespace qorv::analysis::reading
