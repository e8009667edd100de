// The reader's statements: each followed on every way it may go, a
// condition or loop the source fixes the one way it goes.
#include "analysis/reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <string>

#include "ast/action_words.h"
#include "ir/builtins.h"
#include "support/stack_room.h"
#include "values/stdlib.h"

namespace qorv::analysis::reading {

// A loop run by `run`, left at its end (unless `through` is false then:
// every turn's way left) or by a `break`: after it, the names hold what
// either exit left. A loop every way of which returned leaves the way ended.
template <class F>
void Reader::exits(Env& env, bool& through, F&& run) {
  Exits out;
  out.open = env.open_blocks();
  exits_.push_back(&out);
  Env::Changes changes = env.scoped(run);  // the loop's start restored
  exits_.pop_back();
  ended_ = false;
  if (!through && out.breaks == 0) {
    ended_ = true;
    return;
  }
  if (through && out.breaks == 0) {
    env.apply(changes);
    return;
  }
  // Each name either exit changed: what it held at its end (its value at
  // the loop's start where a break left before changing it).
  for (auto& [name, v] : changes) {
    Abs all = through ? std::move(v) : Abs{};
    if (auto it = std::ranges::find(out.names, name, &Exits::Name::name); it != out.names.end()) {
      all.merge(it->value, work_);
      if (it->breaks < out.breaks) all.merge(env.now(name), work_);
      it->breaks = ~std::size_t{0};  // done
    } else {
      all.merge(env.now(name), work_);
    }
    env.assign(name, std::move(all));
  }
  for (auto& n : out.names) {
    if (n.breaks == ~std::size_t{0}) continue;
    Abs all = std::move(n.value);
    if (through || n.breaks < out.breaks) all.merge(env.now(n.name), work_);
    env.assign(n.name, std::move(all));
  }
}

// A loop body may run any number of times: followed until what it changes
// settles, each turn merged with what came before it; a name still
// changing after that many turns is not read, and the body is followed
// once more with that.
template <class F>
void Reader::loop(Env& env, F&& turn) {
  ++open_loops_;
  struct Close {
    int& n;
    ~Close() { --n; }
  } close{open_loops_};
  for (int i = 0; i < kMaxTurns; ++i) {
    Env::Changes changes = env.scoped(turn);
    // A turn every way of which left: no turn comes after it.
    if (std::exchange(ended_, false)) return;
    if (!env.either(changes)) return;
    if (cut_) return;
  }
  env.give_up(env.scoped(turn), kWhyLoop);
  ended_ = false;
  env.either(env.scoped(turn));
  ended_ = false;
}

void Reader::exec(const std::vector<ast::Statement>& body, Env& env, int depth, int loops) {
  if (depth > kMaxDepth || support::stack_left() < kStackFloor) {
    cut_ = true;  // its actions are marked not read
    return;
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (ended_) {  // what follows a `return`, `stop` or `break` is not run
      declare_unrun(std::span(body).subspan(i), env);
      return;
    }
    if (spent()) {
      skim(std::span(body).subspan(i));
      return;
    }
    if (!raises_.empty()) {
      if (may_raise(body[i])) note_raise(env);
    } else if (leaving_.raised && may_raise(body[i])) {
      note_leaving(env, leaving_.raised);  // an error here leaves the function's caller with these
    }
    if (loops == 0 && frames_ == 0 && resumable_ && (own_ >> given_up_.size()) > 0 && may_run_long(body[i]))
      exec_resumable(body[i], env, depth);
    else
      exec(body[i], env, depth, loops);
  }
}

// The names a body binds (`set`, a loop's item, a caught error) are locals
// of the function from there on, as the compiler lays them out, whether or
// not the way read runs the body: a later `change` sets the local, a later
// read of one never set gives null, not a global of the name.
void Reader::declare_unrun(std::span<const ast::Statement> body, Env& env) {
  for (const auto& stmt : body) {
    if (spent()) return;  // the item is cut short: its actions are not read
    const auto& k = stmt.kind;
    if (const auto* s = std::get_if<ast::SetVar>(&k)) {
      env.declare(s->name, stmt.span.start);
    } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
      env.declare(e->item, item_bound(*e));
    } else if (const auto* t = std::get_if<ast::TryCatch>(&k); t && t->error_binding) {
      env.declare(*t->error_binding, error_bound(*t));
    }
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { declare_unrun(nested, env); });
  }
}

namespace {

// The last place in the source any node of `e` stands.
std::uint32_t last_expr_place(const ast::Expr& e, std::uint32_t last) {
  std::vector<const ast::Expr*> todo{&e};
  while (!todo.empty()) {
    const ast::Expr* x = todo.back();
    todo.pop_back();
    last = std::max(last, x->span.start);
    ast::for_each_child(*x, [&](const ast::Expr& c) { todo.push_back(&c); });
  }
  return last;
}

}  // namespace

std::uint32_t Reader::last_place(const std::vector<ast::Statement>& body, std::uint32_t last) {
  for (const auto& stmt : body) {
    last = std::max(last, stmt.span.start);
    for_each_own_expr(stmt, [&](const ast::Expr& e) { last = last_expr_place(e, last); });
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { last = last_place(nested, last); });
  }
  return last;
}

// Where the compiler binds a loop's item: after its collection.
std::uint32_t Reader::item_bound(const ast::EachLoop& e) {
  if (!e.body.empty()) return e.body.front().span.start;
  return last_expr_place(e.collection, e.span.start) + 1;
}

// Where it binds a caught error: after the try part.
std::uint32_t Reader::error_bound(const ast::TryCatch& t) {
  if (!t.catch_body.empty()) return t.catch_body.front().span.start;
  return last_place(t.try_body, t.span.start) + 1;
}

// A loop, or a statement whose value is a call, which may spend the
// allowance on its own.
bool Reader::may_run_long(const ast::Statement& stmt) {
  const auto& k = stmt.kind;
  if (std::holds_alternative<ast::EachLoop>(k) || std::holds_alternative<ast::WhileLoop>(k)) return true;
  const ast::Expr* value = nullptr;
  if (const auto* s = std::get_if<ast::SetVar>(&k)) value = &s->value;
  if (const auto* c = std::get_if<ast::ChangeVar>(&k)) value = &c->value;
  if (const auto* e = std::get_if<ast::ExprStmt>(&k)) value = &e->expr;
  return value && std::holds_alternative<ast::FunctionCall>(value->kind);
}

// Such a statement of a check's own body (not within a loop or a call)
// that the allowance cannot follow to its end, a long loop building a
// list or a helper running one: what it changes is not read, its actions
// and those of what it may call are marked (mark_cut_actions()) and
// counted as written (count_written()), and the rest of the body is read
// on, so what the actions beside it name is still judged. The first
// leaves the rest the item's allowance once more, each later one half
// the one before: the reading of an item stays within three of its
// allowances, whatever its statements.
void Reader::exec_resumable(const ast::Statement& stmt, Env& env, int depth) {
  const Gap gap = targets_ ? targets_->gap : Gap{};
  const auto& k = stmt.kind;
  if (!std::holds_alternative<ast::EachLoop>(k) && !std::holds_alternative<ast::WhileLoop>(k)) {
    // A call changes no name of the check but the one it is given to,
    // whose value, read short, already says it is not read.
    exec(stmt, env, depth, 0);
  } else {
    Env::Changes changes = env.scoped([&] { exec(stmt, env, depth, 0); });
    if (!cut_ || !spent_now()) {
      env.apply(changes);
      return;
    }
    env.give_up(changes, kWhyBudget);
  }
  if (!cut_ || !spent_now()) return;
  // What the cut reading of the statement could not read is counted anew
  // from what it writes out, or lacks then.
  if (targets_) targets_->gap = gap;
  budget_ = work_ + (own_ >> given_up_.size());
  given_up_.push_back(&stmt);
  cut_ = false;
  ended_ = false;  // a way the reading did not follow may go on
}

// The rest of a body the allowance could not pay for: each action's
// arguments noted as what the source writes out (literals, lists and
// objects of them) or not read, in one walk as long as the source.
void Reader::skim(std::span<const ast::Statement> rest) {
  for (const auto& stmt : rest) {
    if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) {
      if (targets_) targets_->acts = true;
      note_bare(*a);
      hold_words(*a, [&](const ast::Identifier&, const ast::Expr& e) { return held_by(written(e)); });
      for (const auto& arg : a->positional_args) note(*a, arg, written(arg));
      for (const auto& named : a->named_args) note(*a, named.value, written(named.value));
    }
    ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { skim(nested); });
  }
}

// What an expression is without reading names or calls.
Abs Reader::written(const ast::Expr& e) {
  const auto& k = e.kind;
  if (const auto* lit = std::get_if<ast::Literal>(&k)) return literal(*lit);
  // A name nothing binds is what it is on every road: a word of the syntax
  // (`host` in `edr isolate host x`) is null, the run's input is input.
  if (const auto* id = std::get_if<ast::Identifier>(&k); id && !bound_names().contains(id->name))
    if (auto v = unset(id->name, e.span.start)) return std::move(*v);
  std::vector<std::pair<std::string, Abs>> parts;
  if (const auto* l = std::get_if<ast::ListLiteral>(&k)) {
    parts.reserve(l->items.size());
    for (const auto& item : l->items) parts.emplace_back(std::string(), written(item));
    return build(parts, false);
  }
  if (const auto* o = std::get_if<ast::ObjectLiteral>(&k)) {
    parts.reserve(o->fields.size());
    for (const auto& f : o->fields) parts.emplace_back(f.key, written(f.value));
    return build(parts, true);
  }
  return Abs::not_read(unread_why_);
}

const std::unordered_set<std::string_view>& Reader::bound_names() {
  if (bound_) return *bound_;
  auto& out = bound_.emplace();
  const std::function<void(const std::vector<ast::Statement>&)> walk = [&](const std::vector<ast::Statement>& body) {
    for (const auto& stmt : body) {
      const auto& k = stmt.kind;
      if (const auto* s = std::get_if<ast::SetVar>(&k)) out.insert(s->name);
      if (const auto* c = std::get_if<ast::ChangeVar>(&k)) out.insert(c->name);
      if (const auto* kc = std::get_if<ast::KeepConst>(&k)) out.insert(kc->name);
      if (const auto* e = std::get_if<ast::EachLoop>(&k)) out.insert(e->item);
      if (const auto* t = std::get_if<ast::TryCatch>(&k); t && t->error_binding) out.insert(*t->error_binding);
      ast::for_each_nested_body(stmt, walk);
    }
  };
  // The items and every function they may call, as mark_cut_actions() finds them.
  std::unordered_set<const ast::FunctionDef*> seen;
  std::vector<const ast::FunctionDef*> todo;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (const auto* c = std::get_if<ast::CheckBlock>(items_[i])) walk(c->body);
    if (const auto* f = std::get_if<ast::FunctionDef>(items_[i])) todo.push_back(f);
    if (i < calls_of_.size()) todo.insert(todo.end(), calls_of_[i].begin(), calls_of_[i].end());
  }
  each_called(todo, seen, [&](const ast::FunctionDef& f) {
    for (const auto& p : f.params) out.insert(p.name);
    walk(f.body);
  });
  return out;
}

// A dispatch of its own: each kind is read in a function with only its
// own locals, so a statement pays the frame of what it is, not of the
// largest kind.
void Reader::exec(const ast::Statement& stmt, Env& env, int depth, int loops) {
  const auto& k = stmt.kind;
  // A statement that reads its expressions through: a call made there of a
  // function that stops the run on every way leaves nothing after it to
  // run. Every operand is read by the machine (`and` and `or` take no short
  // cut), so a call anywhere in them is made; a run-time error before it
  // ends the path too, or goes to a `catch`, which is read as a way of its
  // own.
  halted_ = false;
  if (const auto* s = std::get_if<ast::SetVar>(&k)) {
    // The compiler binds the local before it compiles the value.
    const std::size_t slot = env.declare_slot(s->name, stmt.span.start);
    env.assign_slot(slot, s->name, eval(s->value, env, depth));
  } else if (const auto* es = std::get_if<ast::ExprStmt>(&k)) {
    (void)eval(es->expr, env, depth, true);
  } else if (const auto* c = std::get_if<ast::ChangeVar>(&k)) {
    exec_change(*c, stmt, env, depth);
  } else if (const auto* kc = std::get_if<ast::KeepConst>(&k)) {
    exec_keep(*kc, env, depth);
  } else if (const auto* a = std::get_if<ast::DomainAction>(&k)) {
    exec_action(*a, env, depth);
  } else if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
    exec_when(*w, env, depth, loops);
  } else if (const auto* d = std::get_if<ast::DoBlock>(&k)) {
    exec(d->body, env, depth + 1, loops);
  } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
    exec_each(*e, env, depth, loops);
  } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
    exec_while(*wl, env, depth, loops);
  } else if (const auto* t = std::get_if<ast::TryCatch>(&k)) {
    exec_try(*t, env, depth, loops);
  } else if (const auto* r = std::get_if<ast::ReturnStmt>(&k)) {
    exec_return(*r, env, depth);
  } else if (std::holds_alternative<ast::StopStmt>(k)) {
    ended_ = true;  // the run halts
  } else if (std::holds_alternative<ast::BreakStmt>(k)) {
    if (loops > 0) exec_break(env);  // outside a loop it does nothing
  } else {
    // Every other statement: its expressions, for the functions they call.
    for_each_expr(stmt, [&](const ast::Expr& e) { (void)eval(e, env, depth, true); });
  }
  // A block's own statements took their halts as they went (a halt in a
  // loop's or branch's head is not taken: the path is read on, as may be).
  const bool block = std::holds_alternative<ast::WhenBlock>(k) || std::holds_alternative<ast::DoBlock>(k) ||
                     std::holds_alternative<ast::EachLoop>(k) || std::holds_alternative<ast::WhileLoop>(k) ||
                     std::holds_alternative<ast::TryCatch>(k);
  if (std::exchange(halted_, false) && !block) ended_ = true;
}

void Reader::exec_change(const ast::ChangeVar& c, const ast::Statement& stmt, Env& env, int depth) {
  Abs v = eval(c.value, env, depth);
  if (env.local(c.name, stmt.span.start)) {
    env.assign(c.name, std::move(v));
  } else if (is_global(c.name, stmt.span.start)) {
    next_.globals[c.name].merge(v, work_);
    // A local bound further on keeps its slot: the global's value on this
    // way is among the globals' (a loop's later turn).
    if (!env.local(c.name)) env.assign(c.name, std::move(v));
  }
}

void Reader::exec_keep(const ast::KeepConst& kc, Env& env, int depth) {
  Abs v = eval(kc.value, env, depth);
  next_.globals[kc.name].merge(v, work_);
  env.assign(kc.name, std::move(v));
}

void Reader::exec_when(const ast::WhenBlock& w, Env& env, int depth, int loops) {
  Abs room;
  const Abs& cond = view(w.condition, env, depth, room);  // looked at before either way runs
  // A condition the source fixes goes one way.
  if (const Value* one = cond.single()) {
    if (vm::is_truthy(*one)) {
      exec(w.body, env, depth + 1, loops);
      if (w.otherwise) declare_unrun(*w.otherwise, env);
    } else {
      declare_unrun(w.body, env);
      if (w.otherwise) exec(*w.otherwise, env, depth + 1, loops);
    }
    return;
  }
  if (!cond.known() && cond.gap.complete()) {  // the condition fails: neither way runs
    declare_unrun(w.body, env);
    if (w.otherwise) declare_unrun(*w.otherwise, env);
    return;
  }
  // Each way with the values of the names the condition sent there: after
  // `when t == null return end`, t is not null.
  std::vector<Narrowed> narrowed;
  narrow(w.condition, env, depth, narrowed);
  const bool may_take = std::ranges::none_of(narrowed, [](const Narrowed& n) { return n.taken.alts.empty(); });
  const bool may_skip = std::ranges::none_of(narrowed, [](const Narrowed& n) { return n.other.alts.empty(); });
  const auto way = [&](bool taken) {
    for (const auto& n : narrowed) env.assign(n.name, Abs(taken ? n.taken : n.other));
    if (taken)
      exec(w.body, env, depth + 1, loops);
    else if (w.otherwise)
      exec(*w.otherwise, env, depth + 1, loops);
  };
  if (!may_take || !may_skip) {
    if (may_take || may_skip) way(may_take);  // the one way any value takes
    if (!may_take) declare_unrun(w.body, env);
    if (!may_skip && w.otherwise) declare_unrun(*w.otherwise, env);
    return;
  }
  // The run takes one of the two: their targets are read apart, unless a
  // loop the source does not count may take both on its turns.
  Targets* const outer_targets = targets_;
  std::vector<Targets> apart(targets_ && open_loops_ == 0 ? 2 : 0);
  if (!apart.empty()) targets_ = &apart[0];
  auto taken = env.scoped([&] { way(true); });
  const bool taken_left = std::exchange(ended_, false);
  Env::Changes other;
  bool other_left = false;
  const bool has_other = w.otherwise || !narrowed.empty();
  if (!apart.empty()) targets_ = &apart[1];
  if (has_other) {
    other = env.scoped([&] { way(false); });
    other_left = std::exchange(ended_, false);
  }
  if (!apart.empty()) {
    targets_ = outer_targets;
    targets_->add_choice(std::move(apart), work_);
  }
  // A way that left (return, stop, break) does not go on past the branch.
  if (taken_left && other_left) {
    ended_ = true;
  } else if (taken_left) {
    env.apply(other);
  } else if (other_left) {
    env.apply(taken);
  } else if (has_other) {
    env.one_of(taken, other);
  } else {
    env.either(taken);
  }
}

namespace {

// Whether a condition only computes from names and literals (operators and
// builtins that compute), so reading it again with a name's values one by
// one changes nothing; `names`: the names it reads.
bool only_computes(const ast::Expr& e, std::vector<std::string_view>& names, int depth) {
  if (depth > 32) return false;
  const auto& k = e.kind;
  if (std::holds_alternative<ast::Literal>(k)) return true;
  if (const auto* id = std::get_if<ast::Identifier>(&k)) {
    names.push_back(id->name);
    return true;
  }
  if (const auto* d = std::get_if<ast::DottedAccess>(&k)) {
    if (!d->parts.empty()) names.push_back(d->parts.front());
    return true;
  }
  if (const auto* b = std::get_if<ast::BinaryOp>(&k))
    return only_computes(*b->lhs, names, depth + 1) && only_computes(*b->rhs, names, depth + 1);
  if (const auto* u = std::get_if<ast::UnaryOp>(&k)) return only_computes(*u->operand, names, depth + 1);
  if (const auto* c = std::get_if<ast::FunctionCall>(&k)) {
    const auto id = ir::builtin_id(c->name);
    const facts::Builtin* b = id ? facts::builtin(*id) : nullptr;
    if (!b || !facts::is_pure(*b)) return false;
    return std::ranges::all_of(c->args, [&](const ast::Expr& a) { return only_computes(a, names, depth + 1); });
  }
  return false;
}

}  // namespace

// The local names a condition reads whose values the source fixes, one of
// several on this way, each with the values that may send the run into the
// branch and those that may send it past: the condition read again with
// the name holding each value alone. A value on which it fails takes
// neither way. Names it tells nothing of are left out.
void Reader::narrow(const ast::Expr& cond, Env& env, int depth, std::vector<Narrowed>& out) {
  std::vector<std::string_view> names;
  if (!only_computes(cond, names, 0)) return;
  std::ranges::sort(names);
  names.erase(std::unique(names.begin(), names.end()), names.end());
  for (const std::string_view name : names) {
    const Abs* now = env.local(name, cond.span.start) ? env.find(name) : nullptr;
    if (!now || !now->exact() || now->alts.size() < 2) continue;
    const Abs all = *now;  // the table changes below
    Narrowed n{name, {}, {}};
    for (const auto& alt : all.alts) {
      Abs truth;
      (void)env.scoped([&] {
        Abs alone;
        alone.alts.push_back(alt);
        env.assign(name, std::move(alone));
        truth = eval(cond, env, depth + 1);
      });
      if (!truth.known() && truth.gap.complete()) continue;  // the condition fails
      const Value* one = truth.single();
      if (!one || vm::is_truthy(*one)) n.taken.alts.push_back(alt);
      if (!one || !vm::is_truthy(*one)) n.other.alts.push_back(alt);
    }
    if (n.taken.alts.size() == all.alts.size() && n.other.alts.size() == all.alts.size()) continue;
    out.push_back(std::move(n));
  }
}

void Reader::exec_each(const ast::EachLoop& e, Env& env, int depth, int loops) {
  const Abs collection = eval(e.collection, env, depth);
  const Value* one = collection.single();
  const List* l = one ? one->get_if<List>() : nullptr;
  // A list the source fixes: turn by turn, as the machine runs it, the
  // first turn declaring the item and setting it in one look-up.
  if (l && l->size() <= kMaxUnrolled) {
    bool declared = false;
    bool through = true;
    const std::uint32_t from = item_bound(e);
    if (l->empty()) {  // declared with the first turn's value otherwise
      env.declare(e.item, from);
      declare_unrun(e.body, env);
    }
    exits(env, through, [&] {
      for (const auto& item : l->items()) {
        if (spent()) break;
        Abs v;
        v.add_part(collection.alts.front().value, item, work_);
        if (declared)
          env.assign(e.item, std::move(v));
        else
          env.declare_assign(e.item, std::move(v), from);
        declared = true;
        exec(e.body, env, depth + 1, loops + 1);
        if (ended_) {
          through = false;
          return;
        }
      }
    });
    return;
  }
  env.declare(e.item, item_bound(e));
  if (one && !l) {  // a loop over anything else runs no turn
    declare_unrun(e.body, env);
    return;
  }
  const Abs items = elements(collection);
  bool through = true;
  exits(env, through, [&] {
    loop(env, [&] {
      env.assign(e.item, Abs(items));
      exec(e.body, env, depth + 1, loops + 1);
    });
  });
}

void Reader::exec_while(const ast::WhileLoop& wl, Env& env, int depth, int loops) {
  bool through = true;
  exits(env, through, [&] {
    // While the condition is fixed by the source, turn by turn.
    for (std::size_t turn = 0; turn < kMaxUnrolled; ++turn) {
      if (spent()) return;
      Abs room;
      const Abs& cond = view(wl.condition, env, depth, room);  // looked at before the turn runs
      const Value* one = cond.single();
      if (!one) {
        if (!cond.known() && cond.gap.complete()) {  // the condition fails
          declare_unrun(wl.body, env);
          return;
        }
        break;
      }
      if (!vm::is_truthy(*one)) {
        if (turn == 0) declare_unrun(wl.body, env);
        return;
      }
      exec(wl.body, env, depth + 1, loops + 1);
      if (ended_) {
        through = false;
        return;
      }
    }
    loop(env, [&] {
      (void)eval(wl.condition, env, depth);
      exec(wl.body, env, depth + 1, loops + 1);
    });
  });
}

// As the machine runs it: the try part from its start; the catch part
// from wherever a statement of it raised an error (a refusal is none: it
// ends the run), with what the names held there, and never when no
// statement can raise. After it, what either part left.
void Reader::exec_try(const ast::TryCatch& t, Env& env, int depth, int loops) {
  Raises raises;
  raises.open = env.open_blocks();
  raises_.push_back(&raises);
  Env::Changes tried = env.scoped([&] { exec(t.try_body, env, depth + 1, loops); });
  raises_.pop_back();
  const bool try_left = std::exchange(ended_, false);
  if (!raises.any) {
    if (t.error_binding) env.declare(*t.error_binding, error_bound(t));
    declare_unrun(t.catch_body, env);
    if (try_left)
      ended_ = true;
    else
      env.apply(tried);
    return;
  }
  Env::Changes caught = env.scoped([&] {
    for (auto& n : raises.names) {
      Abs v = env.now(n.name);  // as before the try part, where it raised before the change
      v.merge(n.value, work_);
      // What it held at the end too: a loop given up in the try part left
      // its names not read, which its turns seen so far do not say.
      if (auto it = std::ranges::lower_bound(tried, n.name, {}, &std::pair<std::string_view, Abs>::first);
          it != tried.end() && it->first == n.name)
        v.merge(it->second, work_);
      env.assign(n.name, std::move(v));
    }
    if (t.error_binding) {
      env.declare(*t.error_binding, error_bound(t));
      env.assign(*t.error_binding, Abs::input());  // the error's text is the run's
    }
    exec(t.catch_body, env, depth + 1, loops);
  });
  const bool catch_left = std::exchange(ended_, false);
  if (try_left && catch_left)
    ended_ = true;
  else if (try_left)
    env.apply(caught);
  else if (catch_left)
    env.apply(tried);
  else
    env.one_of(tried, caught);
}

// Whether a statement may raise an error a catch part takes: all but the
// few whose instructions cannot fail (a name or literal stored, a block
// opened, a jump on one's truth).
bool Reader::may_raise(const ast::Statement& stmt) {
  const auto plain = [](const ast::Expr& e) {
    return std::holds_alternative<ast::Literal>(e.kind) || std::holds_alternative<ast::Identifier>(e.kind);
  };
  const auto& k = stmt.kind;
  if (const auto* s = std::get_if<ast::SetVar>(&k)) return !plain(s->value);
  if (const auto* c = std::get_if<ast::ChangeVar>(&k)) return !plain(c->value);
  if (const auto* kc = std::get_if<ast::KeepConst>(&k)) return !plain(kc->value);
  if (const auto* w = std::get_if<ast::WhenBlock>(&k)) return !plain(w->condition);
  if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) return !plain(wl->condition);
  if (const auto* r = std::get_if<ast::ReturnStmt>(&k)) return r->value && !plain(*r->value);
  return !std::holds_alternative<ast::DoBlock>(k) && !std::holds_alternative<ast::StopStmt>(k) &&
         !std::holds_alternative<ast::BreakStmt>(k) && !std::holds_alternative<ast::WaitDuration>(k);
}

// A place the innermost try part may raise: what each name it changed so
// far holds there.
void Reader::note_raise(Env& env) {
  Raises& r = *raises_.back();
  r.any = true;
  env.changed_since(r.open, [&](std::string_view name, const Abs& v) {
    auto it = std::ranges::find(r.names, name, &Exits::Name::name);
    if (it == r.names.end())
      r.names.push_back(Exits::Name{name, v, 0});
    else
      it->value.merge(v, work_);
  });
}

void Reader::exec_return(const ast::ReturnStmt& r, Env& env, int depth) {
  returned_ = true;
  if (r.value) {
    Abs v = eval(*r.value, env, depth);
    if (result_) result_->merge(v, work_);
  } else if (result_) {
    result_->add(Value(), work_);
  }
  if (frames_ > 0) {
    if (leaving_.names) note_leaving(env);
  } else if (!in_function_ && !first_keep_.empty()) {
    carry(env);  // a check's return ends it: the next check starts here
  }
  ended_ = true;
}

// What the globals the function being read may write hold on a way back
// (or, `into`, where it may raise).
void Reader::note_leaving(const Env& env, std::vector<Abs>* into) {
  if (!leaving_.names) return;
  for (std::size_t i = 0; i < leaving_.names->size(); ++i) {
    const std::string_view name = (*leaving_.names)[i];
    Abs& out = (*(into ? into : leaving_.values))[i];
    const Abs* v = env.local(name) ? nullptr : env.find(name);
    if (v) {
      out.merge(*v, work_);
    } else {  // a local of the name hides it: whatever it may be given
      out.merge(global_value(std::string(name)), work_);
      if (auto it = next_.globals.find(std::string(name)); it != next_.globals.end()) out.merge(it->second, work_);
    }
  }
}

// What a check's way leaves in the globals, for the checks after it.
void Reader::carry(const Env& env) {
  if (first_keep_.empty()) return;  // no global to carry
  env.each_global([&](std::string_view name, const Abs& v) {
    Abs& out = carried_[name];
    out.merge(v, work_);
    if (cut_) out.lack(Gap{false, kWhyBudget});
  });
}

// What the names hold where a `break` leaves the innermost loop.
void Reader::exec_break(Env& env) {
  Exits& out = *exits_.back();
  ++out.breaks;
  env.changed_since(out.open, [&](std::string_view name, const Abs& v) {
    auto it = std::ranges::find(out.names, name, &Exits::Name::name);
    if (it == out.names.end()) {
      out.names.push_back(Exits::Name{name, v, 1});
    } else {
      it->value.merge(v, work_);
      ++it->breaks;
    }
  });
  ended_ = true;
}

void Reader::exec_action(const ast::DomainAction& a, Env& env, int depth) {
  if (targets_) targets_->acts = true;
  note_bare(a);
  hold_words(a, [&](const ast::Identifier& id, const ast::Expr& e) { return word_held(id.name, e.span.start, env); });
  Abs room;
  for (const auto& arg : a.positional_args) note(a, arg, view(arg, env, depth, room));
  for (const auto& named : a.named_args) note(a, named.value, view(named.value, env, depth, room));
}

void Reader::note(const ast::DomainAction& action, const ast::Expr& arg, const Abs& v) {
  if (!report_) return;
  // A text's fixed pieces kept for the builtins that may take it are noted
  // only where they show what the gate judges (most do not: the reading
  // keeps no more than that of every action).
  if (!v.partly.empty()) [[unlikely]] {
    const facts::KindSet kinds = kind_of(action, arg);
    if (std::ranges::any_of(v.partly.items(), [kinds](const PartlyKnown& p) {
          return p.container.is_null() && p.replaceable.is_null() && !shows_as(p.pieces, kinds);
        }))
      return note_shown(action, arg, v, kinds);
  }
  // A text literal too long to be kept as a value is still what it is.
  if (!v.known())
    if (const auto* lit = std::get_if<ast::Literal>(&arg.kind))
      if (const auto* str = std::get_if<ast::lit::Str>(lit)) {
        Abs text;
        text.alts.push_back(Alt{hold(Value(str->value)), str->value.size()});
        if (targets_) targets_->add(text, work_, words_, kind_of(action, arg), open_loops_ == 0);
        noted(action, arg).merge(text, work_);
        return;
      }
  if (targets_) targets_->add(v, work_, words_, kind_of(action, arg), open_loops_ == 0);
  noted(action, arg).merge(v, work_);
}

// note() of what an argument shows: the fixed pieces of a text that show
// nothing left out.
void Reader::note_shown(const ast::DomainAction& action, const ast::Expr& arg, const Abs& v, facts::KindSet kinds) {
  Abs shown = v;
  shown.partly = Partly();
  for (const auto& p : v.partly.items())
    if (!p.container.is_null() || !p.replaceable.is_null() || shows_as(p.pieces, kinds)) shown.partly.add(p, work_);
  note(action, arg, shown);
}

// What a bare word holds when the action runs, as its reading says.
char Reader::held_by(const Abs& v) {
  std::size_t nulls = 0;
  for (const auto& a : v.alts) nulls += a.value->is_null();
  if (!v.known() || v.partial || !v.gap.complete()) return 'e';
  return nulls == v.alts.size() ? 'n' : nulls == 0 ? 'v' : 'e';
}

// held_by() of the name's value where the action stands, without reading
// it again: what lookup() would give.
char Reader::word_held(const std::string& name, std::uint32_t at, const Env& env) {
  bool is_local = false;
  if (const Abs* v = env.find(name, is_local, at)) return held_by(*v);
  if (is_local) return 'n';
  switch (unset_as(name, at)) {
    case Unset::Input: return 'e';
    case Unset::Null: return 'n';
    case Unset::Global: break;
  }
  return held_by(global_value(name));
}

// The kinds the gate may read an argument of the action as, where it
// judges it (a target before the options of a restricting verb); None
// otherwise. After hold_words() for the action.
facts::KindSet Reader::kind_of(const ast::DomainAction& action, const ast::Expr& arg) {
  constexpr facts::KindSet kNone = facts::kind_bit(facts::TargetKind::None);
  const auto& args = action.positional_args;
  if (args.empty() || &arg < args.data() || &arg >= args.data() + args.size()) return kNone;
  const std::vector<facts::KindSet>* kinds = nullptr;
  if (auto& slot = action_kinds_.of(&action); slot.action == &action && slot.held == held_code_) {
    kinds = slot.kinds;
  } else {
    kinds = &kinds_of(action);  // may empty action_kinds_
    auto& fresh = action_kinds_.of(&action);
    fresh.action = held_code_ == kHeldUncoded ? nullptr : &action;
    fresh.held = held_code_;
    fresh.kinds = kinds;
  }
  const auto index = static_cast<std::size_t>(&arg - args.data());
  return index < kinds->size() ? (*kinds)[index] : kNone;
}

// What the gate reads each positional argument of an action as. It
// depends only on the module, the verb, the words the syntax knows among
// the arguments, which of them hold nothing and which are durations:
// checks write the same few forms again and again, each classified once.
const std::vector<facts::KindSet>& Reader::kinds_of(const ast::DomainAction& action) {
  const auto& args = action.positional_args;
  const std::string_view module_name = ast::display(action.module);
  // From the form found last: checks write the same form, or a few in turn.
  for (std::size_t i = 0; i < recent_forms_.size(); ++i) {
    const std::size_t at = (last_recent_ + i) % recent_forms_.size();
    const RecentForm& r = recent_forms_[at];
    if (r.kinds && r.module == action.module.index() && form_is(*r.key, action, module_name, held_)) {
      last_recent_ = at;
      return *r.kinds;
    }
  }
  std::string& key = form_key_;
  key.assign(module_name);
  key += '\x1f';
  key += action.verb;
  for (std::size_t i = 0; i < args.size(); ++i) {
    key += '\x1f';
    if (const auto* id = std::get_if<ast::Identifier>(&args[i].kind)) {
      key += 'i';
      key += held_[i];
      key += id->name;
    } else {
      key += ast::is_duration_literal(args[i]) ? 'd' : 'e';
    }
  }
  key += '\x1f';
  key += std::to_string(action.named_args.size());
  const auto recent = [&](const auto& entry) -> const std::vector<facts::KindSet>& {
    RecentForm& r = recent_forms_[next_recent_++ % recent_forms_.size()];
    r.key = &entry.first;
    r.kinds = &entry.second;
    r.module = action.module.index();
    return entry.second;
  };
  if (auto found = kinds_by_form_.find(key); found != kinds_by_form_.end()) return recent(*found);
  // A bound on the table; what was found by node or lately goes with it.
  constexpr std::size_t kMaxForms = 4096;
  if (kinds_by_form_.size() >= kMaxForms) {
    kinds_by_form_ = {};
    action_kinds_.clear();
    for (auto& r : recent_forms_) r.kinds = nullptr;
  }
  // The gate's one classification: a duration is an option, a bare word
  // null on every way a marker, anything else may hold a value; a
  // target's kind is its reader's. A word that may be either leaves both
  // ways open, and a target may be read by the reader of each.
  const std::string module = facts::canonical_module(module_name);
  const std::string forms = ast::action_forms(action);
  std::vector<facts::Shape> shapes(args.size(), facts::Shape::Other);
  std::vector<std::size_t> maybe;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (ast::is_duration_literal(args[i])) shapes[i] = facts::Shape::Duration;
    if (held_[i] == 'n') shapes[i] = facts::Shape::Null;
    if (held_[i] == 'e') maybe.push_back(i);
  }
  auto& entry = *kinds_by_form_.try_emplace(key).first;
  auto ways = facts::kinds_on_every_way(
      module, action.verb,
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(forms.data()), forms.size()), shapes, maybe);
  // Too many words in doubt to try each way: every reader.
  entry.second = ways ? std::move(*ways) : std::vector<facts::KindSet>(args.size(), facts::kEveryKind);
  return recent(entry);
}

// Whether kinds_of() would build `key` for the action: its parts taken
// off the key in the order they are written into it.
bool Reader::form_is(std::string_view key, const ast::DomainAction& action, std::string_view module_name,
                     std::string_view held) {
  // Byte by byte: the parts are a few letters each, and the library's
  // compare is a call.
  const auto take = [&](std::string_view part) {
    if (key.size() < part.size()) return false;
    for (std::size_t i = 0; i < part.size(); ++i)
      if (key[i] != part[i]) return false;
    key.remove_prefix(part.size());
    return true;
  };
  const auto take_char = [&](char c) {
    if (key.empty() || key.front() != c) return false;
    key.remove_prefix(1);
    return true;
  };
  if (!take(module_name) || !take_char('\x1f') || !take(action.verb)) return false;
  for (std::size_t i = 0; i < action.positional_args.size(); ++i) {
    const auto& a = action.positional_args[i];
    if (!take_char('\x1f')) return false;
    if (const auto* id = std::get_if<ast::Identifier>(&a.kind)) {
      if (!take_char('i') || !take_char(held[i]) || !take(id->name)) return false;
    } else if (!take_char(ast::is_duration_literal(a) ? 'd' : 'e')) {
      return false;
    }
  }
  if (!take_char('\x1f')) return false;
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, action.named_args.size()).ptr;
  return key == std::string_view(digits, static_cast<std::size_t>(end - digits));
}

void Reader::note_file_call(const ast::FunctionCall& c, std::uint16_t id, const std::vector<Abs>& args) {
  auto [it, fresh] = calls_.try_emplace(&c);
  if (fresh) {
    call_order_.push_back(&c);
    it->second.first = id;
    it->second.second.resize(args.size());
  }
  for (std::size_t i = 0; i < args.size(); ++i) it->second.second[i].merge(args[i], work_);
}

// The items of the lists a collection may be; a loop over anything else
// runs no turn.
Abs Reader::elements(const Abs& collection) {
  Abs items;
  items.partial = collection.partial;
  items.lack(collection.gap);  // the items of a list the run gives are the run's
  for (const auto& a : collection.alts)
    if (const auto* l = a.value->get_if<List>())
      for (const auto& item : l->items()) {
        if (spent()) return items;
        items.add_part(a.value, item, work_);
      }
  // A list the run gives in part: each item it fixes is an item on some
  // turn (its run-time items and nested lists stay the run's).
  for (const auto& p : collection.partly.items())
    if (const auto* l = p.container.get_if<List>())
      for (const auto& item : l->items()) {
        if (spent()) return items;
        if (item.text() || item.get_if<double>() || item.get_if<Ip>()) items.add(item, work_);
      }
  return items;
}

}  // namespace qorv::analysis::reading
