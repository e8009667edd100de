#pragma once
// The distinct targets a check's actions name, counted as the guard counts
// them: each text's target words in their standard forms.
#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/abstract_value.h"
#include "analysis/reading_tables.h"
#include "facts/facts.h"
#include "gate/readers.h"
#include "intent/targets.h"
#include "support/name_hash.h"
#include "values/argument_judge.h"

namespace qorv::analysis::reading {

// The target words of a text, as the guard reads them. The same hosts and
// addresses come back check after check: a word read as a kind is found in
// the table of readings the gate judges from (gate::TargetReads), and a
// short text counted as written in its slot (WordTable).
class WordCache {
 public:
  WordCache() = default;
  // Shared with other readings.
  explicit WordCache(WordTable& shared) : words_(&shared) {}
  WordCache(const WordCache&) = delete;
  WordCache& operator=(const WordCache&) = delete;

  // Each target word of `text` with its count, in the standard form of
  // `kind` where it reads as one (the form the gate hands the count), else
  // as written (the gate refuses it: the run counts nothing of it).
  template <class F>
  void for_each(const std::string& text, facts::TargetKind kind, F&& f) {
    // A word that reads as its kind counts as read: its count as a bare
    // word (the address readings) is needed only when it does not.
    const auto words_of = [&](auto&& out) {
      intent::for_each_word(text, [&](std::string_view w) {
        // Read through the shared table: the gate judges the same text next.
        if (kind != facts::TargetKind::None)
          if (const auto& t = words_->reads.read(kind, w)) return out(std::string_view(t->canonical), t->count);
        out(w, intent::word_count(w));
      });
    };
    // A word read as a kind is found in the readings the gate shares
    // (gate::TargetReads): a slot of its text here would only copy it.
    if (text.size() > kMaxText || kind != facts::TargetKind::None) {
      words_of(f);
      return;
    }
    key_.assign(1, static_cast<char>(kind));
    key_ += text;
    WordTable& table = *words_;
    // Few slots for a playbook that reads few texts; more, up to the bound,
    // once texts keep taking each other's slots.
    if (table.slots.empty() || (table.fills > 2 * table.slots.size() && table.slots.size() < kMaxSlots)) {
      table.slots = std::vector<WordTable::Slot>(table.slots.empty() ? kFirstSlots : 4 * table.slots.size());
      table.fills = 0;
    }
    WordTable::Slot& slot = table.slots[support::name_hash(key_) & (table.slots.size() - 1)];
    if (slot.key != key_) {
      ++table.fills;
      slot.key.assign(key_);
      slot.words.clear();
      words_of([&](std::string_view w, std::uint64_t c) { slot.words.emplace_back(w, c); });
    }
    for (const auto& [w, c] : slot.words) f(std::string_view(w), c);
  }

 private:
  static constexpr std::size_t kMaxText = 256;
  static constexpr std::size_t kFirstSlots = 256;
  static constexpr std::size_t kMaxSlots = 4096;
  WordTable own_;
  WordTable* words_ = &own_;
  std::string key_;  // the kind, then the text
};

// The distinct targets of a check's actions, as the guard counts them: by
// their standard forms. A value from run-time input counts one more target
// each time an action is reached with it (`runtime`); where the turns that
// reach it are not counted, the count is not bounded by the source
// (gap.input) and holds what it fixes without them.
//
// Ways the run takes one of, on a reach the source counts (the two ways of
// a branch the run decides, the values a name may hold where an action is
// reached once), are `choices`: each way's targets apart, of which a run
// acts on one; a choice counts its largest way beyond what is counted
// outside it. Within a loop whose turns the source does not count, a run
// may take every way on some turn: there they are counted together.
struct Targets {
  Names<std::uint64_t> words;  // a check names a few; outside every choice
  std::string word_;           // a fixed word of a text given in part
  std::uint64_t count = 0;     // of `words` and `runtime`, without the choices
  std::uint64_t runtime = 0;
  Gap gap;
  bool acts = false;
  std::vector<std::vector<Targets>> choices;

  // `kinds`: what the gate may read the argument as (None: taken as
  // written), each way's reading counted; `turns_counted`: each reach of
  // the action is read on its own.
  void add(const Abs& arg, std::size_t& work, WordCache& cache, facts::KindSet kinds, bool turns_counted) {
    if (arg.gap.unread && !gap.unread) gap.unread = arg.gap.unread;
    if (arg.gap.input) add_runtime(1, turns_counted);  // one target, however it is read
    // One reach acts on one of the values: each its own way.
    if (turns_counted && arg.alts.size() > 1) return add_ways(arg, work, cache, kinds);
    for (unsigned bits = kinds; bits; bits &= bits - 1)
      add_words(arg, work, cache, static_cast<facts::TargetKind>(std::countr_zero(bits)));
  }
  [[gnu::noinline]] void add_ways(const Abs& arg, std::size_t& work, WordCache& cache, facts::KindSet kinds) {
    std::vector<Targets> ways(arg.alts.size());
    for (std::size_t i = 0; i < ways.size(); ++i) {
      Abs alone;
      alone.alts.push_back(arg.alts[i]);
      ways[i].add(alone, work, cache, kinds, true);
    }
    push_choice(std::move(ways), work);
    if (arg.partly.empty()) return;
    Abs rest;  // what the run's ways fix is counted beside them
    rest.partly = arg.partly;
    add(rest, work, cache, kinds, true);
  }
  // The ways of a branch the run decides, read apart: one choice.
  void add_choice(std::vector<Targets>&& ways, std::size_t& work) {
    bool any = false;
    for (auto& w : ways) {
      acts |= w.acts;
      lack(w.gap);
      any |= w.count != 0 || !w.choices.empty();
      work += w.words.slots().size() + 1;
    }
    if (any) push_choice(std::move(ways), work);
  }
  // The count a bound is judged by: the choices' largest ways, or every
  // target noted where that is fewer (the same value met at many reaches).
  std::uint64_t bound() const {
    if (choices.empty()) return count;
    return std::min(every(), largest(nullptr));
  }
  void add_words(const Abs& arg, std::size_t& work, WordCache& cache, facts::TargetKind kind) {
    const auto one = [&](std::string_view w, std::uint64_t c) { note(w, c); };
    for (const auto& a : arg.alts) {
      work += a.bytes / 16 + 1;
      if (const auto* t = a.value->text())
        cache.for_each(*t, kind, one);  // a text is its words (vm::for_each_value_target)
      else
        tree_words(*a.value, kind);
    }
    // What the source fixes of a value the run gives in part is acted on
    // beside the run's part: a list's or object's fixed items, keys and
    // values, and the words a text's fixed pieces hold whole (the run's
    // part and the words it touches are one run-time target).
    for (const auto& p : arg.partly.items()) {
      work += 1;
      if (!p.container.is_null()) tree_words(p.container, kind);
      if (!p.replaceable.is_null()) tree_words(p.replaceable, kind);
      if (p.container.is_null())
        fixed_words(p.pieces, [&](std::string_view w) {
          work += w.size() / 16 + 1;
          word_.assign(w);
          cache.for_each(word_, kind, one);
        });
    }
  }
  void tree_words(const Value& v, facts::TargetKind kind) {
    // Only these hold a target (vm::for_each_value_target): a bare word's
    // null, the commonest here, is let go without the walk.
    if (!v.get_if<List>() && !v.get_if<Object>() && !v.text() && !v.get_if<Ip>() && !v.get_if<double>()) return;
    vm::for_each_value_target(std::span<const Value>(&v, 1), [&](std::string_view w, std::uint64_t c) {
      if (kind != facts::TargetKind::None && c != 0)
        if (auto t = gate::read_target(kind, w)) return note(t->canonical, t->count);
      note(w, c);
    });
  }
  void add_runtime(std::uint64_t n, bool turns_counted) {
    // How many turns the source does not count reach it is the run's to
    // find: the count keeps what the source fixes (judged_count()).
    if (!turns_counted) {
      gap.input = true;
      return;
    }
    runtime = intent::add_targets(runtime, n);
    count = intent::add_targets(count, n);
  }
  void lack(const Gap& g) {
    gap.input |= g.input;
    if (!gap.unread) gap.unread = g.unread;
  }
  void clear() {
    words.clear();
    count = 0;
    runtime = 0;
    gap = Gap{};
    acts = false;
    choices.clear();
  }
  // Each word a text given in part holds whole in its fixed pieces, as the
  // guard splits the text: a word that touches a run-time part is the run's.
  template <class F>
  static void fixed_words(const std::vector<std::string>& pieces, F&& f) {
    if (pieces.size() < 2) return;
    // A private-use code point marks each run-time part: it is no separator
    // and survives the guard's normalisation, so a word holding it touches one.
    static constexpr std::string_view kGap = "\xEE\x80\x80";  // U+E000
    std::string text;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      if (i) text += kGap;
      text += pieces[i];
    }
    intent::for_each_word(text, [&](std::string_view w) {
      if (w.find(kGap) == std::string_view::npos) f(w);
    });
  }
  // The targets of one more call whose own are `o`: its choices stay ways
  // of this reach where the turns are counted, else every way counts.
  void merge(const Targets& o, std::size_t& work, bool turns_counted) {
    acts |= o.acts;
    lack(o.gap);
    if (o.runtime) add_runtime(o.runtime, turns_counted);
    for (const auto& [key, w, c] : o.words.slots()) {
      ++work;
      note(w, c);
    }
    for (const auto& ways : o.choices) {
      if (turns_counted) {
        for (const auto& way : ways) work += way.words.slots().size() + 1;
        push_choice(std::vector<Targets>(ways), work);
      } else {
        for (const auto& way : ways) merge(way, work, false);
      }
    }
  }

 private:
  // The names counted outside a choice, innermost first.
  struct Outside {
    const Names<std::uint64_t>* words;
    const Outside* next;
    bool has(std::string_view w) const {
      for (const Outside* o = this; o; o = o->next)
        if (o->words->contains(w)) return true;
      return false;
    }
  };
  // Past this many choices (a helper with a branch called from many
  // places) they are counted together: fewer ways, never a smaller count.
  static constexpr std::size_t kMaxChoices = 256;
  void push_choice(std::vector<Targets>&& ways, std::size_t& work) {
    if (choices.size() < kMaxChoices) {
      choices.push_back(std::move(ways));
      return;
    }
    auto all = std::move(choices);
    choices.clear();
    for (const auto& w : all)
      for (const auto& way : w) merge_flat(way, work);
    for (const auto& way : ways) merge_flat(way, work);
  }
  // Every way's targets, as this part's own.
  void merge_flat(const Targets& o, std::size_t& work) {
    if (o.runtime) add_runtime(o.runtime, true);
    for (const auto& [key, w, c] : o.words.slots()) {
      ++work;
      note(w, c);
    }
    for (const auto& ways : o.choices)
      for (const auto& way : ways) merge_flat(way, work);
  }
  // What this part counts beyond `outside`: its own targets and each
  // choice's largest way.
  std::uint64_t largest(const Outside* outside) const {
    std::uint64_t n = runtime;
    for (const auto& [key, w, c] : words.slots())
      if (!outside || !outside->has(w)) n = intent::add_targets(n, c);
    const Outside here{&words, outside};
    for (const auto& ways : choices) {
      std::uint64_t most = 0;
      for (const auto& way : ways) most = std::max(most, way.largest(&here));
      n = intent::add_targets(n, most);
    }
    return n;
  }
  // Every target noted in any way, each once, and every run-time one.
  std::uint64_t every() const {
    Names<std::uint64_t, std::string_view> all;
    std::uint64_t n = 0;
    const auto walk = [&](const Targets& t, const auto& self) -> void {
      n = intent::add_targets(n, t.runtime);
      for (const auto& [key, w, c] : t.words.slots())
        if (auto [it, fresh] = all.try_emplace(w); fresh) {
          *it = c;
          n = intent::add_targets(n, c);
        }
      for (const auto& ways : t.choices)
        for (const auto& way : ways) self(way, self);
    };
    walk(*this, walk);
    return n;
  }
  void note(std::string_view w, std::uint64_t c) {
    auto [it, fresh] = words.try_emplace(w);
    if (!fresh) return;
    *it = c;
    count = intent::add_targets(count, c);
  }
};

}  // namespace qorv::analysis::reading
