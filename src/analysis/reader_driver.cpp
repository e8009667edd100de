// The reader's rounds over the items it follows, and the reading it hands back.
#include "analysis/reader.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace qorv::analysis::reading {

Reader::Reader(std::span<const ast::TopLevelItem* const> items, const ast::CheckBlock* input, WordTable* words,
               Summaries* results)
    : ReadRooms(work_), ReadNotes(words) {
  items_ = items;
  if (results) {
    results_ = results;
    shared_ = true;
  }
  for (const auto* item : items)
    if (const auto* f = std::get_if<ast::FunctionDef>(item)) own_defs_.insert_or_assign(f->name, f);
  if (input)
    for (const auto& [name, at] : body_shape(input->body, nullptr, nullptr).keeps)
      input_names_.insert(std::string(name));
  choose_bodies();
}

// One check read by itself, after functions that do not act and write
// no global (every one it may reach is in `defs`), with its allowance,
// the target words and the readings of calls shared with other checks.
Reader::Reader(const ast::TopLevelItem& check, const Defs& defs, std::size_t allowance, WordTable& words,
               Summaries& results, ValuePool& pool)
    : ReadRooms(work_), ReadNotes(&words) {
  values_ = &pool;
  defs_ = &defs;
  results_ = &results;
  shared_ = true;
  one_item_[0] = &check;
  items_ = std::span<const ast::TopLevelItem* const>(one_item_, 1);
  allowance_.assign(1, allowance);  // it calls nothing it is not given (calls_of_ stays empty)
}

// Ready to read another check by itself (the constructor above), with
// the room its tables and lists have grown kept: a check sets up no
// tables of its own. One grown large starts again, so emptying it stays
// as cheap as the check that filled it and a large check's room is not
// held to the end of the file.
void Reader::again(const ast::TopLevelItem& check, std::size_t allowance) {
  const auto empty = [](auto& table) {
    std::size_t room = 0;
    if constexpr (requires { table.bucket_count(); })
      room = table.bucket_count();
    else
      room = table.capacity();
    if (room > kKeptRoom)
      table = {};
    else if (!table.empty())  // a hashed table's clear() zeroes every bucket, empty or not
      table.clear();
  };
  one_item_[0] = &check;
  allowance_.assign(1, allowance);
  empty(facts_.globals);
  empty(next_.globals);
  report_ = false;
  result_ = nullptr;
  empty(added_);
  work_ = 0;
  budget_ = kItemBase;
  pool_ = kPool;
  cut_ = false;
  drew_ = false;
  empty(cut_items_);
  empty(followed_);
  targets_ = nullptr;
  empty(checks_);
  readings_.clear();
  empty(bare_);
  empty(bare_seen_);
  empty(calls_);
  empty(call_order_);
  action_kinds_.clear();  // held by node: the check before may be gone
}

// The call readings this reading added to the shared ones, taken back.
void Reader::take_back() {
  for (const std::string* key : added_) results_->erase(std::string(*key));  // not by the key it erases
  added_.clear();
}

// The same into `out`, a reading given back (AloneCache::recycle) whose
// room is reused: filled where it is held, not moved from step to step.
void Reader::read_into(StaticReading& out) {
  // The values this reading makes come from its pool.
  struct Current {
    ValuePool* before;
    explicit Current(ValuePool* pool) : before(std::exchange(ValuePool::current(), pool)) {}
    ~Current() { ValuePool::current() = before; }
  } current(values_);
  // Without a function or a global write there is nothing one round could
  // learn for the next.
  bool settled = !learns_;
  for (int round = 1; learns_ && round < kRounds && !settled; ++round) {
    pass(false);
    settled = next_ == facts_;
    facts_ = std::move(next_);
    next_ = Facts{};
  }
  if (!settled)
    for (auto& [name, g] : facts_.globals) g.lack(Gap{false, kWhySettle});
  pass(true);
  mark_cut_actions();
  // Source order (the actions a cut reading missed came last).
  auto& order = readings_.order();
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
    return std::pair(a.arg->span.start, a.arg->span.end) < std::pair(b.arg->span.start, b.arg->span.end);
  });
  std::sort(bare_.begin(), bare_.end(),
            [](const ast::DomainAction* a, const ast::DomainAction* b) { return a->span.start < b->span.start; });
  // Copied, not moved: this reader's tables keep their room as well.
  out.bare_actions.assign(bare_.begin(), bare_.end());
  out.arguments.resize(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& [action, arg, at] = order[i];
    const Abs& seen = readings_.seen(at);
    StaticArgument& o = out.arguments[i];
    o.action = action;
    o.arg = arg;
    o.values.clear();
    o.values.reserve(seen.alts.size());
    for (const auto& alt : seen.alts) o.values.push_back(*alt.value);
    o.exact = seen.exact();
    o.gap = seen.gap;
    o.partly.assign(seen.partly.items().begin(), seen.partly.items().end());
  }
  out.file_calls.clear();
  for (const auto* call : call_order_) {
    const auto& seen = calls_[call];
    StaticFileCall fc{call, seen.first, {}};
    for (const auto& a : seen.second) fc.args.push_back(values_of(a));
    out.file_calls.push_back(std::move(fc));
  }
  out.checks.assign(checks_.begin(), checks_.end());
}

void Reader::pass(bool report) {
  report_ = report;
  work_ = 0;
  pool_ = kPool;
  if (!shared_) results_->clear();  // what the last round learnt may change them
  if (!carried_.empty()) carried_.clear();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const std::size_t own = allowance_[i];
    if (own == 0) continue;  // not chosen
    const auto* item = items_[i];
    const std::size_t start = work_;
    budget_ = start + own + pool_ / 2;  // half of what the pool holds: none drains it
    cut_ = false;
    own_ = own;
    given_up_.clear();
    if (const auto* c = std::get_if<ast::CheckBlock>(item)) {
      // A check's names and targets start empty; their room is kept.
      Env& env = check_env_;
      env.clear();
      Targets& targets = check_targets_;
      targets.clear();
      targets_ = report ? &targets : nullptr;
      resumable_ = true;
      exec(c->body, env, 0, 0);
      resumable_ = false;
      if (!std::exchange(ended_, false) || cut_)
        if (!first_keep_.empty()) carry(env);
      targets_ = nullptr;
      if (report) {
        // Cut short, a check counts what its source writes out where that
        // is all its actions and the functions it may call name: the walk
        // sees every one of them, so it is the whole count (what the cut
        // reading gathered, gaps of the cut calls among it, is dropped).
        if (cut_) {
          targets.clear();
          if (!count_written(i, *c, nullptr, targets)) targets.lack(Gap{false, spent_now() ? kWhyBudget : kWhyDepth});
        } else if (!std::ranges::all_of(given_up_, [&](const ast::Statement* stmt) {
                     return count_written(i, *c, stmt, targets);
                   })) {
          targets.lack(Gap{false, kWhyBudget});
        }
        checks_.push_back(CheckTargets{c, targets.bound(), targets.gap, targets.acts});
      }
    }
    if (cut_ && report)
      cut_items_.push_back({i, spent_now() ? kWhyBudget : kWhyDepth});
    else if (report)
      for (const ast::Statement* stmt : given_up_) cut_items_.push_back({i, kWhyBudget, stmt});
    const std::size_t used = work_ - start;
    drew_ |= cut_ || used > own;
    if (used > own) pool_ -= std::min(pool_, used - own);
  }
  // Read one at a time, a check reaches only functions that do not act.
  if (report && !shared_) read_uncalled();
}

// A function no check calls runs nothing now, but a caller elsewhere may
// give it anything: its actions are read with its parameters as input,
// so what its own source fixes is still judged.
void Reader::read_uncalled() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto* f = std::get_if<ast::FunctionDef>(items_[i]);
    if (!f || allowance_[i] == 0 || followed_.contains(f) || defs_->at(f->name) != f) continue;
    budget_ = work_ + allowance_[i] + pool_;
    cut_ = false;
    Env env(work_);
    for (const auto& p : f->params) {
      env.declare_assign(p.name, Abs::input(), 0);
    }
    Abs result;
    result_ = &result;
    in_function_ = true;
    exec(f->body, env, 0, 0);
    in_function_ = false;
    ended_ = false;
    result_ = nullptr;
    if (cut_) cut_items_.push_back({i, spent_now() ? kWhyBudget : kWhyDepth});
  }
}

// Every action of a body whose reading was cut short and that the reading
// did not reach: its arguments are not read.
void Reader::mark_cut_actions() {
  if (cut_items_.empty()) return;  // nearly every reading
  const std::function<void(std::span<const ast::Statement>)> walk = [&](std::span<const ast::Statement> body) {
    for (const auto& stmt : body) {
      if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) {
        note_bare(*a, true);
        for (const auto& arg : a->positional_args) note_unread(*a, arg);
        for (const auto& named : a->named_args) note_unread(*a, named.value);
      }
      ast::for_each_nested_body(stmt, walk);
    }
  };
  // The cut check's own body (or the statement the reading gave up) and
  // every function it may call.
  std::unordered_set<const ast::FunctionDef*> seen;
  std::vector<const ast::FunctionDef*> todo;
  for (const auto& [i, why, only] : cut_items_) {
    unread_why_ = why;
    const auto* item = items_[i];
    if (only)
      walk(std::span(only, 1));
    else if (const auto* c = std::get_if<ast::CheckBlock>(item))
      walk(c->body);
    if (const auto* f = std::get_if<ast::FunctionDef>(item))
      todo.push_back(f);
    else
      todo = cut_calls(i, only);
    each_called(todo, seen, [&](const ast::FunctionDef& f) { walk(f.body); });
  }
  unread_why_ = kWhyBudget;
}

// A check whose reading was cut short still has a count where every action
// of what was cut (the check's body or a statement given up) and of the
// functions it may call names only what its source writes (a literal, a
// word of the syntax): that is all it may act on, on any turn the reading
// did not follow. False where one holds more.
bool Reader::count_written(std::size_t i, const ast::CheckBlock& c, const ast::Statement* only, Targets& targets) {
  bool whole = true;
  const auto take = [&](const ast::DomainAction& a, const ast::Expr& arg) {
    const Abs v = written(arg);
    if (v.partial || !v.gap.complete()) return false;
    targets.add(v, work_, words_, kind_of(a, arg), true);
    return true;
  };
  const std::function<void(std::span<const ast::Statement>)> walk = [&](std::span<const ast::Statement> body) {
    for (const auto& stmt : body) {
      if (!whole) return;
      if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) {
        targets.acts = true;
        hold_words(*a, [&](const ast::Identifier&, const ast::Expr& e) { return held_by(written(e)); });
        for (const auto& arg : a->positional_args) whole = whole && take(*a, arg);
        for (const auto& named : a->named_args) whole = whole && take(*a, named.value);
      }
      ast::for_each_nested_body(stmt, walk);
    }
  };
  if (only)
    walk(std::span(only, 1));
  else
    walk(c.body);
  std::unordered_set<const ast::FunctionDef*> seen;
  std::vector<const ast::FunctionDef*> todo = cut_calls(i, only);
  each_called(todo, seen, [&](const ast::FunctionDef& f) { walk(f.body); });  // walk() stops once not whole
  return whole;
}

void Reader::note_bare(const ast::DomainAction& action, bool cut) {
  if ((report_ || cut) && action.positional_args.empty() && bare_seen_.insert(&action).second)
    bare_.push_back(&action);
}

void Reader::note_unread(const ast::DomainAction& action, const ast::Expr& arg) {
  Abs seen = written(arg);
  noted(action, arg).merge(seen, work_);
}

}  // namespace qorv::analysis::reading
