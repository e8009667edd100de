// The reader's calls: a function's body read with each call's own
// arguments, and the builtins that only compute run by the machine's
// own implementation.
#include "analysis/reader.h"

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "ir/builtins.h"
#include "support/stack_room.h"
#include "values/fold.h"
#include "values/stdlib.h"

namespace qorv::analysis::reading {

namespace {

// The arguments a builtin puts into its result as they are (bit i:
// argument i), so what the others fix stays in the result whatever the run
// gives for these: `append` puts its item after the list's items (what is
// no list reads as an empty one); `map_put` its value under its key (what
// is no map reads as an empty one), the key being read, so fixed;
// `map_extend` the second map's entries over the first's (a run-time second
// map may replace any value of the first, never take a key away).
constexpr std::uint16_t kAppend = facts::id_named("append");
constexpr std::uint16_t kMapPut = facts::id_named("map_put");
constexpr std::uint16_t kMapExtend = facts::id_named("map_extend");
static_assert(kAppend != facts::kNoBuiltin && kMapPut != facts::kNoBuiltin && kMapExtend != facts::kNoBuiltin);
// Builtins that map a text one character at a time (case mappings): a text
// the run gives in part maps piece by piece, so a blank or a word its fixed
// pieces hold stays in the result.
constexpr std::uint16_t kUpper = facts::id_named("upper");
constexpr std::uint16_t kLower = facts::id_named("lower");
static_assert(kUpper != facts::kNoBuiltin && kLower != facts::kNoBuiltin);
constexpr bool maps_characters(std::uint16_t id) { return id == kUpper || id == kLower; }

constexpr std::uint32_t placed_arguments(std::uint16_t id) {
  if (id == kAppend) return 0b11;
  if (id == kMapPut) return 0b101;
  if (id == kMapExtend) return 0b11;
  return 0;
}

// A map with the same keys and every value null: what stays of a map whose
// values a run-time map laid over it may replace.
Value keys_only(const Value& v) {
  const auto* o = v.get_if<Object>();
  if (!o) return v;
  Object keys;
  for (const auto& [k, x] : o->entries()) keys.insert(k, Value());
  return Value(std::move(keys));
}

}  // namespace

// `take` is given the builtin's result on each combination of the
// arguments' alternatives, up to a bound; `out` learns what was not made.
template <class Take>
void Reader::combinations(const facts::Builtin& b, const std::vector<Abs>& args, Abs& out, Take&& take) {
  std::vector<std::size_t> at(args.size(), 0);
  std::vector<Value> call_args(args.size());
  std::vector<std::size_t> sizes(args.size());
  for (std::size_t made = 0;; ++made) {
    if (made >= kMaxAlternatives) {
      out.lack(Gap{false, kWhyMany});
      break;
    }
    if (spent()) {
      out.lack(Gap{false, kWhyBudget});
      break;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
      call_args[i] = *args[i].alts[at[i]].value;
      sizes[i] = args[i].alts[at[i]].bytes;
    }
    const std::size_t bound = output_bound(b.growth, call_args, sizes);
    if (bound > kMaxBuiltinOutput) {
      out.lack(Gap{false, kWhyLarge});
    } else {
      // Bytes cost as a comparison of them does (see add()).
      if (bound / 16 >= budget_ - work_) {
        out.lack(Gap{false, kWhyBudget});  // not made, so not paid for
      } else {
        work_ += bound / 16;
        // It pays what the machine charges it, out of half of what the
        // item has left: a call too costly to fold leaves its own result
        // not read, not the rest of the item.
        const std::size_t left = (budget_ - work_) / 2;
        std::uint64_t paid = 0;
        if (auto v = vm::fold_builtin(b.id, call_args, left, paid))
          take(std::move(*v));
        else
          out.lack(Gap{false, kWhyBudget});
        work_ += static_cast<std::size_t>(std::min<std::uint64_t>(paid, left));
      }
    }
    std::size_t i = 0;
    while (i < at.size() && ++at[i] == args[i].alts.size()) at[i++] = 0;
    if (i == at.size()) break;
  }
}

Reader::Callee Reader::resolve(const ast::FunctionCall& c) const {
  Callee out{ir::builtin_id(c.name), nullptr};
  if (!out.id)
    if (auto it = defs_->find(c.name); it != defs_->end()) out.def = it->second;
  return out;
}

// The names called last, resolved: a playbook calls the same few names
// again and again (a helper from every check, a builtin in a row), and a
// builtin's table and the functions' each cost a hash of the name. Names
// are copied (a check's tree goes with it); good while the functions
// known stay the same (forget_callees()).
Reader::Callee Reader::callee(const ast::FunctionCall& c) {
  const support::NameKey key = support::name_key(c.name);
  for (const auto& slot : callees_)
    if (slot.key == key && (key.exact() || slot.name == c.name)) return slot.callee;
  const Callee out = resolve(c);
  auto& slot = callees_[next_callee_];
  next_callee_ = (next_callee_ + 1) % callees_.size();
  slot.key = key;
  slot.name.assign(c.name);
  slot.callee = out;
  return out;
}

Abs Reader::call(const ast::FunctionCall& c, Env& env, int depth, std::uint32_t at) {
  const Callee named = callee(c);
  const auto id = named.id;
  const facts::Builtin* b = id ? facts::builtin(*id) : nullptr;
  const bool files = id && vm::changes_files(*id);
  // A builtin that neither computes nor changes files (print, log, ...)
  // leaves its arguments' values unused.
  const bool unused = id && !files && !(b && facts::is_pure(*b));
  Lent<std::vector<Abs>> held(arg_lists_);
  std::vector<Abs>& args = held.item;
  args.reserve(c.args.size());
  for (const auto& a : c.args) args.push_back(eval(a, env, depth + 1, unused));
  if (id) {
    if (report_ && files) note_file_call(c, *id, args);
    // The clock, randomness, files, the environment: the run's own input.
    return b && facts::is_pure(*b) ? builtin(*b, args) : Abs::input();
  }
  if (!named.def) return Abs::not_read(kWhyConstruct);
  return result_of(*named.def, args, depth, env, at);
}

// A call within itself, not followed: with the same values it acts on what
// the call under way does; with values the run gives (a depth the run
// gives), each call below reaches its actions with values of its own, on
// turns the source does not count, as a loop over the run's list does.
Abs Reader::within_itself(bool given_input, const std::vector<std::string_view>* writes,
                          const std::vector<Abs>& given, Env& caller, std::uint32_t at) {
  if (targets_ && given_input) targets_->lack(Gap{true, nullptr});
  if (writes) hand_back(*writes, given, nullptr, kWhyRecursion, caller, at);
  return Abs::not_read(kWhyRecursion);
}

// The result of one call, from the body read with this call's own
// arguments: another call of the function, with other arguments, cannot
// change it. Calls with the same arguments (the values themselves) share
// one reading per round, and the targets its actions name.
// `args` are left moved from.
Abs Reader::result_of(const ast::FunctionDef& f, std::vector<Abs>& args, int depth, Env& caller, std::uint32_t at) {
  const ast::FunctionDef* const fn = &f;  // the function itself, by address
  // Built in a buffer kept between calls: a call read before (most of
  // them) needs no key of its own.
  if (key_.capacity() > kKeptKey) key_ = std::string();
  std::string& key = key_;
  key.assign(reinterpret_cast<const char*>(&fn), sizeof fn);
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (i >= args.size()) {
      key += '\x1f';
      continue;
    }
    const Abs& a = args[i];
    // One append of the marks and the count.
    std::array<char, 4 + sizeof(std::uint64_t)> head{'\x1f', a.partial ? 'p' : 'e', a.gap.input ? 'i' : '-',
                                                     a.gap.unread ? 'u' : '-'};
    const std::uint64_t n = a.alts.size();
    std::memcpy(head.data() + 4, &n, sizeof n);
    key.append(head.data(), head.size());
    for (const auto& alt : a.alts) {
      work_ += alt.bytes / 16;
      append_key(key, *alt.value);
    }
    for (const auto& p : a.partly.items()) append_partly_key(key, p);
  }
  // The globals it may write start as the caller has them on this way:
  // they are part of what the call is read with, and it hands them back.
  const std::vector<std::string_view>* writes = first_keep_.empty() ? nullptr : &writes_of(f);
  if (writes && writes->empty()) writes = nullptr;
  std::vector<Abs> given;
  if (writes) pass_globals(*writes, caller, given, key);
  // The entry made for a new call stays put while the calls within add
  // theirs (a node of the table), and is kept (or taken back whole, see
  // take_back()); they build their keys in the buffer.
  // Deeper than the reading follows: what the calls below would act on is
  // not seen, so the item is cut and its actions are not read.
  if (frames_ >= kMaxReadCalls) {
    cut_ = true;
    if (writes) hand_back(*writes, given, nullptr, kWhyDepth, caller, at);
    return Abs::not_read(kWhyDepth);
  }
  // Called within itself with values the run gives, however they were
  // computed (`len(l) + 0`, then `n - 1`): not followed again.
  const bool given_input = std::ranges::any_of(args, [](const Abs& a) { return a.gap.input; });
  if (given_input && std::ranges::find(input_frames_, fn) != input_frames_.end())
    return within_itself(true, writes, given, caller, at);
  auto [entry, fresh] = results_->try_emplace(key);
  if (!fresh) {
    if (!entry->second.done) return within_itself(given_input, writes, given, caller, at);
    if (targets_) targets_->merge(entry->second.targets, work_, open_loops_ == 0);
    halted_ |= entry->second.halts;
    if (writes) {
      const auto& handed = entry->second.handed;
      if (handed) raise_back(*writes, handed->raised);
      hand_back(*writes, given, handed ? &handed->left : nullptr, handed ? nullptr : kWhyConstruct, caller, at);
    }
    return entry->second.result;
  }
  const std::string& own = entry->first;
  if (shared_) added_.push_back(&own);
  if (report_ && !shared_) followed_.insert(&f);  // for read_uncalled(), which a shared reading skips
  Lent<Env> held(call_envs_, work_);
  Env& env = held.item;
  for (std::size_t i = 0; i < f.params.size(); ++i) {
    if (i < args.size())
      env.declare_assign(f.params[i].name, std::move(args[i]), 0);
    else
      env.declare_assign(f.params[i].name, one(Value()), 0);
  }
  Summary& summary = entry->second;  // read into where it is kept
  const Leaving outer_leaving = leaving_;
  leaving_ = Leaving{nullptr, nullptr, nullptr};
  if (writes) {
    for (std::size_t i = 0; i < writes->size(); ++i)
      if (!env.local((*writes)[i])) env.assign((*writes)[i], Abs(given[i]));
    summary.handed = std::make_shared<Summary::Handed>();
    summary.handed->left.resize(writes->size());
    summary.handed->raised.resize(writes->size());
    leaving_ = Leaving{writes, &summary.handed->left, &summary.handed->raised};
  }
  Abs* const outer = result_;
  Targets* const outer_targets = targets_;
  const bool outer_cut = cut_;
  cut_ = false;
  result_ = &summary.result;
  targets_ = &summary.targets;
  ++frames_;
  const int outer_loops = std::exchange(open_loops_, 0);  // a summary holds for any caller
  const bool outer_returned = std::exchange(returned_, false);
  const bool outer_halted = std::exchange(halted_, false);
  const bool outer_in_function = std::exchange(in_function_, true);
  const std::uint32_t outer_text_at = std::exchange(text_at_, 0);
  // An error the body raises reaches the caller's try part where the call stands.
  std::vector<Raises*> outer_raises;
  if (!raises_.empty()) outer_raises.swap(raises_);
  // A deep recursion goes on on a stack of its own, taking the pool the
  // reading makes its values in.
  ValuePool* const pool = ValuePool::current();
  if (given_input) input_frames_.push_back(fn);
  const bool read = support::with_stack_room(kStackRoom, kDeepStack, [&] {
    ValuePool* const before = std::exchange(ValuePool::current(), pool);
    exec(f.body, env, depth + 1, 0);
    ValuePool::current() = before;
  });
  if (given_input) input_frames_.pop_back();
  if (!read) cut_ = true;
  in_function_ = outer_in_function;
  text_at_ = outer_text_at;
  if (!outer_raises.empty()) raises_.swap(outer_raises);
  open_loops_ = outer_loops;
  --frames_;
  // A way that runs off the end gives null.
  if (!std::exchange(ended_, false) && !cut_) {
    summary.result.add(Value(), work_);
    returned_ = true;
    if (leaving_.names) note_leaving(env);
  }
  leaving_ = outer_leaving;
  // No way back to the caller: each ended in a `stop`.
  summary.halts = !returned_ && !cut_;
  returned_ = outer_returned;
  result_ = outer;
  targets_ = outer_targets;
  // A body cut short may give more than it was seen to.
  if (cut_) {
    summary.result.lack(Gap{false, spent_now() ? kWhyBudget : kWhyDepth});
    summary.targets.lack(Gap{false, spent_now() ? kWhyBudget : kWhyDepth});
    if (summary.handed)
      for (auto& v : summary.handed->left) v.lack(Gap{false, spent_now() ? kWhyBudget : kWhyDepth});
  }
  cut_ |= outer_cut;
  summary.done = true;
  if (targets_) targets_->merge(summary.targets, work_, open_loops_ == 0);
  halted_ = outer_halted || summary.halts;
  if (writes) {
    raise_back(*writes, summary.handed->raised);
    hand_back(*writes, given, &summary.handed->left, nullptr, caller, at);
  }
  return summary.result;
}

// What the globals held where a call's body may raise: the caller's try
// part takes it there, or its own caller's, the error passing through.
void Reader::raise_back(const std::vector<std::string_view>& writes, const std::vector<Abs>& raised) {
  for (std::size_t i = 0; i < writes.size() && i < raised.size(); ++i) {
    if (!raised[i].known() && raised[i].gap.complete()) continue;
    if (!raises_.empty()) {
      Raises& r = *raises_.back();
      r.any = true;
      auto it = std::ranges::find(r.names, writes[i], &Exits::Name::name);
      if (it == r.names.end())
        r.names.push_back(Exits::Name{writes[i], raised[i], 0});
      else
        it->value.merge(raised[i], work_);
    } else if (leaving_.raised) {
      const auto& names = *leaving_.names;
      if (auto at = std::ranges::find(names, writes[i]); at != names.end())
        (*leaving_.raised)[static_cast<std::size_t>(at - names.begin())].merge(raised[i], work_);
    }
  }
}

// The caller's values of the globals a function may write, given to its
// reading and added to the call's key.
void Reader::pass_globals(const std::vector<std::string_view>& writes, Env& caller, std::vector<Abs>& given,
                          std::string& key) {
  given.reserve(writes.size());
  for (const std::string_view name : writes) {
    const Abs* v = caller.local(name) ? nullptr : caller.find(name);
    Abs& g = given.emplace_back(v ? *v : global_value(std::string(name)));
    key += '\x1d';
    key += g.gap.input ? 'i' : '-';
    key += g.gap.unread ? 'u' : '-';
    key += g.partial ? 'p' : 'e';
    for (const auto& alt : g.alts) {
      work_ += alt.bytes / 16;
      append_key(key, *alt.value);
    }
    for (const auto& p : g.partly.items()) append_partly_key(key, p);
  }
}

// What a call hands back of the globals: where the caller's code reads the
// global (a local of the name hides it; a check compiled before every
// `keep` of it reads null), it holds after the call what the function left
// in it (`left`; null: not read, `why`).
void Reader::hand_back(const std::vector<std::string_view>& writes, const std::vector<Abs>& given,
                       const std::vector<Abs>* left, const char* why, Env& caller, std::uint32_t at) {
  for (std::size_t i = 0; i < writes.size(); ++i) {
    if (caller.local(writes[i]) || !kept_before(std::string(writes[i]), at)) continue;
    Abs v = left && i < left->size() ? (*left)[i] : Abs(given[i]);
    if (why) v.lack(Gap{false, why});
    if (v.known() || !v.gap.complete()) caller.assign(writes[i], std::move(v));
  }
}

// The globals a function may read or write: a name some `keep` makes a
// global, read, changed or kept in it or in a function it may call (what it
// reads is what its caller has on that way, not every value any gives it).
const std::vector<std::string_view>& Reader::writes_of(const ast::FunctionDef& f) {
  static const std::vector<std::string_view> kNone;
  if (first_keep_.empty()) return kNone;  // the program keeps no global
  if (auto it = writes_.find(&f); it != writes_.end()) return it->second;
  std::vector<std::string_view> names;
  std::unordered_set<const ast::FunctionDef*> seen{&f};
  std::vector<const ast::FunctionDef*> todo{&f};
  const auto global = [&](const std::string& name) { return first_keep_.contains(name); };
  const auto add = [&](std::string_view name) {
    if (std::ranges::find(names, name) == names.end()) names.push_back(name);
  };
  const auto calls_in = [&](const ast::Expr& root) {
    std::vector<const ast::Expr*> exprs{&root};
    while (!exprs.empty()) {
      const ast::Expr* e = exprs.back();
      exprs.pop_back();
      if (const auto* c = std::get_if<ast::FunctionCall>(&e->kind); c && !ir::builtin_id(c->name))
        if (auto d = defs_->find(c->name); d != defs_->end() && seen.insert(d->second).second)
          todo.push_back(d->second);
      if (const auto* id = std::get_if<ast::Identifier>(&e->kind); id && global(id->name)) add(id->name);
      if (const auto* dt = std::get_if<ast::DottedAccess>(&e->kind); dt && !dt->parts.empty() && global(dt->parts.front()))
        add(dt->parts.front());
      ast::for_each_child(*e, [&](const ast::Expr& child) { exprs.push_back(&child); });
    }
  };
  const std::function<void(const std::vector<ast::Statement>&)> walk = [&](const std::vector<ast::Statement>& body) {
    for (const auto& stmt : body) {
      const auto& k = stmt.kind;
      if (const auto* c = std::get_if<ast::ChangeVar>(&k); c && global(c->name)) add(c->name);
      if (const auto* kc = std::get_if<ast::KeepConst>(&k)) add(kc->name);
      for_each_own_expr(stmt, [&](const ast::Expr& e) { calls_in(e); });
      ast::for_each_nested_body(stmt, walk);
    }
  };
  while (!todo.empty()) {
    const ast::FunctionDef* g = todo.back();
    todo.pop_back();
    walk(g->body);
  }
  return writes_.emplace(&f, std::move(names)).first->second;
}

// A pure builtin (the facts table says which) on every combination of its
// arguments' known values, run by the machine's own implementation.
Abs Reader::builtin(const facts::Builtin& b, const std::vector<Abs>& args) {
  Abs out;
  bool known = true;
  const std::uint32_t places = placed_arguments(b.id);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Abs& a = args[i];
    out.lack(a.gap);
    if (a.partial) out.lack(Gap{false, kWhyConstruct});
    // A list or map the run gives in part, where the builtin does not only
    // place it: what it fixes may come out (`last(append(l, "x"))`), found
    // only where each run-time part is marked.
    if (!(i < 32 && (places >> i & 1)) && holds_fixed_items(a) && (places != 0 || !marks_its_parts(a)))
      out.lack(Gap{false, kWhyConstruct});
    known &= a.known();
  }
  // On the ways every argument is known its result is known too, beside
  // what the run's ways give.
  if (known && !out.gap.unread) combinations(b, args, out, [&](Value&& v) { out.add(std::move(v), work_); });
  if (out.gap.complete()) return out;
  if (maps_characters(b.id) && args.size() == 1 && !out.gap.unread) {
    map_pieces(b, args.front(), out);
  } else if (places == 0 && !out.gap.unread) {
    marked_run(b, args, out);
  }
  return placed(b, args, std::move(out));
}

namespace {

// Two marks for the run's parts: private-use code points, which no
// builtin treats as anything but a letter.
constexpr std::string_view kMarks[2] = {"\xEE\x80\x80", "\xEE\x80\x81"};  // U+E000, U+E001
// Two more, for a builtin that changes the run's part (an encoding): plain
// letters it leaves as they are, of lengths far apart, so the ends all four
// results share hold nothing of a mark's own encoding or length.
constexpr std::string_view kPlainMarks[2] = {"qzqzqzqzqzqzqzqz", "xjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxjxj"};

// A text split where `mark` stands.
std::vector<std::string> split_at(std::string_view t, std::string_view mark) {
  std::vector<std::string> pieces(1);
  for (std::size_t at = 0;;) {
    const std::size_t next = t.find(mark, at);
    pieces.back().append(t.substr(at, next - at));
    if (next == std::string_view::npos) return pieces;
    pieces.emplace_back();
    at = next + mark.size();
  }
}

bool holds_mark(std::string_view t) {
  return t.find(kMarks[0]) != std::string_view::npos || t.find(kMarks[1]) != std::string_view::npos;
}

std::string swapped_marks(std::string_view t) {
  std::string out;
  for (std::size_t at = 0;;) {
    const std::size_t next = t.find(kMarks[0], at);
    out.append(t.substr(at, next - at));
    if (next == std::string_view::npos) return out;
    out.append(kMarks[1]);
    at = next + kMarks[0].size();
  }
}

// Whether two results made with the two marks are the same but for them.
bool same_but_marks(const Value& a, const Value& b) {
  if (const auto* ta = a.text()) {
    const auto* tb = b.text();
    return tb && swapped_marks(*ta) == *tb;
  }
  if (const auto* la = a.get_if<List>()) {
    const auto* lb = b.get_if<List>();
    if (!lb || la->size() != lb->size()) return false;
    for (std::size_t i = 0; i < la->size(); ++i)
      if (!same_but_marks(la->items()[i], lb->items()[i])) return false;
    return true;
  }
  if (const auto* oa = a.get_if<Object>()) {
    const auto* ob = b.get_if<Object>();
    if (!ob || oa->entries().size() != ob->entries().size()) return false;
    auto eb = ob->entries().begin();
    for (const auto& ea : oa->entries()) {
      if (swapped_marks(ea.key) != eb->key || !same_but_marks(ea.value, eb->value)) return false;
      ++eb;
    }
    return true;
  }
  return a == b;
}

// A result holding the run's parts as marks, with each text that is one
// mark made null (the run's value); false where a text holds a mark beside
// fixed letters, or a key holds one.
bool unmarked(Value& v) {
  if (const auto* t = v.text()) {
    if (*t == kMarks[0]) {
      v = Value();
      return true;
    }
    return !holds_mark(*t);
  }
  if (const auto* l = v.get_if<List>()) {
    std::vector<Value> items(l->items().begin(), l->items().end());
    for (auto& item : items)
      if (!unmarked(item)) return false;
    v = Value::list(std::move(items));
    return true;
  }
  if (const auto* o = v.get_if<Object>()) {
    Object fields;
    for (const auto& e : o->entries()) {
      if (holds_mark(e.key)) return false;
      Value item = e.value;
      if (!unmarked(item)) return false;
      fields.insert(e.key, std::move(item));
    }
    v = Value(std::move(fields));
    return true;
  }
  return true;
}

}  // namespace

// A builtin given values the run gives, whole or in part: run again with a
// mark for each run-time part, twice with two marks, so what it does to a
// part shows. What its result fixes is kept where that can be said (a text
// whose fixed pieces lie between the run's parts, a list or map the run
// fills in part); where what it fixes cannot be kept, the result is not read.
void Reader::marked_run(const facts::Builtin& b, const std::vector<Abs>& args, Abs& out) {
  if (!std::ranges::any_of(args, [](const Abs& a) { return a.gap.input; })) return;
  // A mark the source writes itself would read as the run's.
  const auto marked = [&](const Value& root) {
    std::size_t nodes = 0;
    bool found = false;
    vm::for_each_value_target(std::span<const Value>(&root, 1), [&](std::string_view w, std::uint64_t) {
      ++nodes;
      found |= holds_mark(w);
    });
    work_ += nodes;
    return found;
  };
  for (const auto& a : args) {
    for (const auto& alt : a.alts)
      if (marked(*alt.value)) return out.lack(Gap{false, kWhyConstruct});
    for (const auto& p : a.partly.items())
      if (marked(p.container) || std::ranges::any_of(p.pieces, [](const std::string& t) { return holds_mark(t); }))
        return out.lack(Gap{false, kWhyConstruct});
  }
  Lent<std::vector<Abs>> held(arg_lists_);
  std::vector<Abs>& with = held.item;
  // The builtin's results with `mark` for each run-time part, into `made`;
  // false where they cannot be read (`out` says why).
  const auto run_with = [&](std::string_view mark, std::vector<Value>& made) {
    with.assign(args.begin(), args.end());
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!args[i].gap.input) continue;
      Abs& a = with[i];
      a.partly = Partly();
      a.gap = Gap{};
      bool shaped = false;
      for (const auto& p : args[i].partly.items()) {
        if (p.container.is_null()) {
          std::string text;
          for (std::size_t k = 0; k < p.pieces.size(); ++k) {
            if (holds_mark(p.pieces[k])) {
              out.lack(Gap{false, kWhyConstruct});
              return false;
            }
            if (k) text += mark;
            text += p.pieces[k];
          }
          a.add(Value(std::move(text)), work_);
        } else if (const auto* l = p.container.get_if<List>()) {
          std::vector<Value> items(l->items().begin(), l->items().end());
          for (auto& item : items)
            if (item.is_null()) item = Value(std::string(mark));
          a.add(Value::list(std::move(items)), work_);
        } else if (const auto* o = p.container.get_if<Object>()) {
          Object fields;
          for (const auto& e : o->entries())
            fields.insert(e.key, e.value.is_null() ? Value(std::string(mark)) : e.value);
          a.add(Value(std::move(fields)), work_);
        }
        shaped = true;
      }
      if (!shaped) a.add(Value(std::string(mark)), work_);
    }
    Abs unmade;
    combinations(b, with, unmade, [&](Value&& v) { made.push_back(std::move(v)); });
    if (unmade.gap.unread) {
      out.lack(unmade.gap);
      return false;
    }
    return true;
  };
  std::vector<Value> made[2];
  if (!run_with(kMarks[0], made[0]) || !run_with(kMarks[1], made[1])) return;
  if (made[0].size() != made[1].size()) return out.lack(Gap{false, kWhyConstruct});
  // A text the builtin changed the run's part of: the plain marks too.
  std::vector<Value> plain[2];
  for (std::size_t k = 0; k < made[0].size(); ++k)
    if (made[0][k].text() && !same_but_marks(made[0][k], made[1][k])) {
      if (!run_with(kPlainMarks[0], plain[0]) || !run_with(kPlainMarks[1], plain[1])) return;
      if (plain[0].size() != made[0].size() || plain[1].size() != made[0].size())
        return out.lack(Gap{false, kWhyConstruct});
      break;
    }
  for (std::size_t k = 0; k < made[0].size(); ++k)
    fixed_of(made[0][k], made[1][k], plain[0].empty() ? nullptr : &plain[0][k],
             plain[0].empty() ? nullptr : &plain[1][k], out);
}

// What a result made with the marks fixes, kept in `out`. `p` and `q`: the
// results with the plain marks, where the builtin changed the run's part of
// a text.
void Reader::fixed_of(const Value& a, const Value& b, const Value* p, const Value* q, Abs& out) {
  work_ += 4;
  const bool unit = same_but_marks(a, b);  // each run-time part passes through whole
  if (const auto* t = a.text()) {
    if (!unit) {
      if (!b.text() || !p || !p->text() || !q || !q->text()) return out.lack(Gap{false, kWhyConstruct});
      // Where the builtin keeps plain letters as they are, the run's parts
      // stand where the plain marks do: what lies between is fixed.
      std::vector<std::string> fixed = split_at(*p->text(), kPlainMarks[0]);
      if (fixed.size() < 2 || fixed != split_at(*q->text(), kPlainMarks[1])) {
        // Otherwise what all four keep at the ends is fixed.
        const std::string_view others[3] = {*b.text(), *p->text(), *q->text()};
        std::size_t head = t->size(), tail = t->size();
        for (const auto u : others) {
          std::size_t h = 0;
          while (h < head && h < u.size() && (*t)[h] == u[h]) ++h;
          head = h;
        }
        for (const auto u : others) {
          std::size_t e = 0;
          while (e < tail && e < t->size() - head && e < u.size() - head &&
                 (*t)[t->size() - 1 - e] == u[u.size() - 1 - e])
            ++e;
          tail = e;
        }
        fixed = {std::string(t->substr(0, head)), std::string(t->substr(t->size() - tail))};
      }
      // What the plain marks share holds nothing of a mark's encoding: it is
      // judged as any fixed piece is, by the argument's kinds (a hyphen or a
      // dot too: such results are few).
      if (shows_something(fixed) || std::ranges::any_of(fixed, [](const std::string& e) {
            return e.find_first_of("-.") != std::string::npos;
          }))
        out.add_partly(PartlyKnown{Value(), std::move(fixed), {}}, work_);
      return;
    }
    std::vector<std::string> pieces = split_at(*t, kMarks[0]);
    if (pieces.size() == 1) {
      out.add(a, work_);  // the same whatever the run gives
    } else if (worth_keeping(pieces)) {
      out.add_partly(PartlyKnown{Value(), std::move(pieces), {}}, work_);
    }
    return;
  }
  if (!a.get_if<List>() && !a.get_if<Object>()) return;  // a number or a truth: the run's
  Value fixed = a;
  if (!unit || !unmarked(fixed)) {
    if (names_something(fixed)) out.lack(Gap{false, kWhyConstruct});
    return;
  }
  if (names_something(fixed)) out.add_partly(PartlyKnown{std::move(fixed), {}, {}}, work_);
}

// The fixed pieces of each text the run gives in part, mapped one by one.
void Reader::map_pieces(const facts::Builtin& b, const Abs& text, Abs& out) {
  for (const auto& p : text.partly.items()) {
    if (!p.container.is_null() || p.pieces.size() < 2) continue;
    PartlyKnown mapped{Value(), {}, {}};
    for (const auto& piece : p.pieces) {
      const std::size_t left = spent_now() ? 0 : (budget_ - work_) / 2;
      std::uint64_t paid = 0;
      const Value arg(piece);
      auto v = vm::fold_builtin(b.id, std::span<const Value>(&arg, 1), left, paid);
      work_ += static_cast<std::size_t>(std::min<std::uint64_t>(paid, left)) + piece.size() / 16 + 1;
      if (!v || !v->text()) {
        out.lack(Gap{false, kWhyBudget});
        return;
      }
      mapped.pieces.push_back(*v->text());
    }
    out.add_partly(std::move(mapped), work_);
  }
}

// A builtin that puts arguments the run gives into its result as they
// are (placed_arguments()): what the others fix is in the result on
// every way, found by running it with null in place of each run-time
// argument (`out`: what the arguments lack).
Abs Reader::placed(const facts::Builtin& b, const std::vector<Abs>& args, Abs&& out) {
  const std::uint32_t placed = placed_arguments(b.id);
  if (placed == 0 || out.gap.unread || !out.gap.input) return std::move(out);
  bool any = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const Abs& a = args[i];
    if (a.partial || a.gap.unread) return std::move(out);
    if (a.gap.complete()) continue;
    if (i >= 32 || !(placed >> i & 1)) return std::move(out);
    any = true;
  }
  if (!any) return std::move(out);
  Lent<std::vector<Abs>> held(arg_lists_);
  std::vector<Abs>& holes = held.item;
  holes.assign(args.begin(), args.end());
  // A run-time argument stands as what the source fixes of it (a list or
  // map built in part before, so chains of these keep every part), else
  // as null: what it fixes holds all the null way would put in. Not within
  // a loop the reading does not count, where a value built onto itself
  // would take a new shape every turn (there each turn's own part is kept).
  for (std::size_t i = 0; i < holes.size(); ++i) {
    Abs& a = holes[i];
    if (!a.gap.input) continue;
    a.partly = Partly();
    bool shaped = false;
    if (open_loops_ == 0)
      for (const auto& p : args[i].partly.items())
        if (p.container.get_if<List>() || p.container.get_if<Object>()) {
          a.add(p.container, work_);
          shaped = true;
        }
    if (!shaped) a.add(Value(), work_);
  }
  Abs unmade;  // a shape not made is the run's to judge, as before
  if (b.id == kMapExtend && args.size() >= 2 && args[1].gap.input) {
    // What the first map fixes is judged by its keys alone and counted
    // whole: the run's map may replace any of its values.
    std::vector<Value> whole;
    combinations(b, holes, unmade, [&](Value&& v) { whole.push_back(std::move(v)); });
    Abs keys;  // one for each of the first map's values, in their order (not merged)
    for (const auto& alt : holes[0].alts) {
      Value k = keys_only(*alt.value);
      if (auto bytes = keys.measured(k, work_)) keys.alts.push_back(Alt{hold(std::move(k)), *bytes});
    }
    if (keys.gap.unread) {
      out.lack(keys.gap);
      return std::move(out);
    }
    keys.lack(holes[0].gap);
    holes[0] = std::move(keys);
    std::size_t at = 0;
    combinations(b, holes, unmade, [&](Value&& v) {
      Value counted = at < whole.size() ? std::move(whole[at]) : Value();
      ++at;
      if (!names_something(v) && !names_something(counted)) return;
      if (counted == v) counted = Value();
      out.add_partly(PartlyKnown{std::move(v), {}, std::move(counted)}, work_);
    });
    return std::move(out);
  }
  combinations(b, holes, unmade, [&](Value&& v) {
    if (names_something(v)) out.add_partly(PartlyKnown{std::move(v), {}, {}}, work_);
  });
  return std::move(out);
}

// An upper bound of the bytes a builtin call may make from these inputs.
std::size_t Reader::output_bound(Growth growth, const std::vector<Value>& args, const std::vector<std::size_t>& size) {
  std::size_t in = 0;
  for (auto s : size) in += s;
  const auto arg = [&](std::size_t i) { return i < size.size() ? size[i] : 0; };
  switch (growth) {
    case Growth::None: break;
    case Growth::Linear: return 4 * in;
    case Growth::Escape: return 8 * in;
    case Growth::Join: {
      const List* l = args.empty() ? nullptr : args[0].get_if<List>();
      return 4 * in + (l ? l->size() : 0) * arg(1);
    }
    case Growth::Replace: return in + (arg(0) + 1) * (arg(2) + 1);
    case Growth::RegexReplace: return in + 2 * (arg(0) + 1) * (arg(2) + 1);
    case Growth::Captures: return 4 * in + 4 * (arg(0) + 1) * (arg(1) + 1);
    case Growth::Repeat: {
      // The count read by the machine's own number rule.
      double n = vm::stdlib::number_arg(args, 1);
      if (!(n >= 0)) n = 0;
      if (n > static_cast<double>(kMaxBuiltinOutput)) return SIZE_MAX;
      return in + arg(0) * static_cast<std::size_t>(n);
    }
  }
  return SIZE_MAX;
}

}  // namespace qorv::analysis::reading
