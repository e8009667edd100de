#include "analysis/static_reading.h"

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/item.h"
#include "ast/walk.h"
#include "facts/builtins.h"
#include "ir/builtins.h"
#include "support/name_hash.h"
#include "vm/fold.h"
#include "vm/stdlib.h"

namespace qorv::analysis {
namespace {

using vm::Ip;
using vm::List;
using vm::Object;
using vm::ValueResult;

// More alternatives than this are folded into one list of them.
constexpr std::size_t kMaxAlternatives = 64;
// A value the reading keeps: at most this many nodes and text bytes.
constexpr std::size_t kMaxNodes = 4096;
constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
// A builtin runs only when its result stays below this (see output_bound).
constexpr std::size_t kMaxBuiltinOutput = std::size_t{1} << 20;
// Bounds on the walk: expression and block nesting, steps per round, and
// the rounds that carry parameters, results and `keep`s from one body to
// another (a call chain one deeper per round).
constexpr int kMaxDepth = 256;
// Work of one round: a base, and more for each node of the bodies read, so
// a large playbook is read whole while a small one cannot buy much. A unit
// is about one value compared or node visited, or 16 bytes copied; a
// builtin is charged every byte it may read and make.
constexpr std::size_t kBaseWork = 1'000'000;
constexpr std::size_t kWorkPerNode = 64;
constexpr int kRounds = 4;
// Calls followed into their bodies for their results, one inside another.
constexpr std::size_t kMaxFollow = 8;
// Loops nested deeper than this are followed once instead of twice.
constexpr int kMaxLoopTwice = 4;

using facts::Growth;

// Bytes of a value as a tree (texts, and a few per node; shared parts
// counted at each place), or nullopt past the bounds. `nodes` learns how
// many nodes were visited.
std::optional<std::size_t> tree_bytes(const Value& root, std::size_t& nodes) {
  std::size_t bytes = 0;
  std::vector<const Value*> todo{&root};
  while (!todo.empty()) {
    const Value* v = todo.back();
    todo.pop_back();
    if (++nodes > kMaxNodes) return std::nullopt;
    if (const auto* t = v->text()) {
      bytes += t->size();
    } else if (const auto* ip = v->get_if<Ip>()) {
      bytes += ip->text.size();
    } else if (const auto* l = v->get_if<List>()) {
      for (const auto& item : l->items()) todo.push_back(&item);
    } else if (const auto* o = v->get_if<Object>()) {
      for (const auto& [key, item] : o->entries()) {
        bytes += key.size();
        todo.push_back(&item);
      }
    }
    bytes += 8;
    if (bytes > kMaxBytes) return std::nullopt;
  }
  return bytes;
}

// One value an expression may have, shared between the places that hold
// it, with its size as a tree.
struct Alt {
  std::shared_ptr<const Value> value;
  std::size_t bytes = 0;
};

// What an expression may be. `partial`: the values may hold more than the
// expression will (folded alternatives, unknown parts as null), good for
// finding targets but not for computing with. The methods add the work
// they did (values compared or bytes copied) to `work`.
struct Abs {
  std::vector<Alt> alts;
  bool partial = false;

  bool known() const { return !alts.empty(); }
  bool exact() const { return known() && !partial; }
  friend bool operator==(const Abs& a, const Abs& b) {
    if (a.partial != b.partial || a.alts.size() != b.alts.size()) return false;
    for (std::size_t i = 0; i < a.alts.size(); ++i)
      if (a.alts[i].value != b.alts[i].value && !(*a.alts[i].value == *b.alts[i].value)) return false;
    return true;
  }

  void add(Value v, std::size_t& work) {
    std::size_t nodes = 0;
    auto bytes = tree_bytes(v, nodes);
    work += nodes;
    if (!bytes) return;
    add(Alt{std::make_shared<const Value>(std::move(v)), *bytes}, work);
  }
  void add(const Alt& a, std::size_t& work) {
    for (const auto& x : alts) {
      ++work;
      if (x.value == a.value) return;
      if (x.bytes == a.bytes) {
        work += a.bytes / 16;  // a comparison as long as the values
        if (*x.value == *a.value) return;
      }
    }
    alts.push_back(a);
    if (alts.size() > kMaxAlternatives) fold(work);
  }
  void merge(const Abs& o, std::size_t& work) {
    partial |= o.partial;
    for (const auto& a : o.alts) add(a, work);
  }
  // The alternatives become one list of them, which finds every target any
  // of them names.
  void fold(std::size_t& work) {
    std::vector<Value> all;
    all.reserve(alts.size());
    for (const auto& a : alts) {
      work += a.bytes / 16;
      all.push_back(*a.value);
    }
    alts.clear();
    partial = true;
    add(Value::list(std::move(all)), work);
  }
};

// Names and their values along one way through a body. Each block that may
// be run or skipped (a branch, a loop turn, a try) runs under a log of the
// values it replaced, so its changes can be taken back and merged with the
// other way in time proportional to the changes, not to every name known.
class Env {
 public:
  using Changes = std::vector<std::pair<std::string, Abs>>;

  explicit Env(std::size_t& work) : work_(work) {}

  const Abs* find(const std::string& name) const {
    auto it = vars_.find(name);
    return it == vars_.end() ? nullptr : &it->second;
  }
  bool local(const std::string& name) const { return locals_.contains(name); }
  void declare(const std::string& name) { locals_.insert(name); }

  void assign(const std::string& name, Abs v) {
    if (!logs_.empty()) {
      auto& log = logs_.back();
      if (!log.contains(name)) log.emplace(name, from(name));
    }
    vars_[name] = std::move(v);
  }

  // Runs `f`; gives what it changed, with the values before it restored.
  template <class F>
  Changes scoped(F&& f) {
    logs_.emplace_back();
    f();
    auto log = std::move(logs_.back());
    logs_.pop_back();
    Changes changes;
    changes.reserve(log.size());
    for (auto& [name, old] : log) {
      auto it = vars_.find(name);
      changes.emplace_back(name, it == vars_.end() ? Abs{} : std::move(it->second));
      if (old)
        vars_[name] = std::move(*old);
      else if (it != vars_.end())
        vars_.erase(it);
    }
    std::sort(changes.begin(), changes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return changes;
  }

  // After a block that may or may not have run: each name it changed may
  // hold its old value or its new one.
  void either(const Changes& changes) {
    for (const auto& [name, v] : changes) {
      Abs now = from(name).value_or(Abs{});
      now.merge(v, work_);
      assign(name, std::move(now));
    }
  }
  // After one of two blocks ran: each name may hold what either left, and
  // one that only one block changed may also hold its old value.
  void one_of(const Changes& a, const Changes& b) {
    std::map<std::string, Abs> merged;
    auto in = [](const Changes& c, const std::string& name) {
      return std::binary_search(c.begin(), c.end(), std::pair<std::string, Abs>{name, Abs{}},
                                [](const auto& x, const auto& y) { return x.first < y.first; });
    };
    for (const auto* side : {&a, &b})
      for (const auto& [name, v] : *side) {
        auto [it, fresh] = merged.try_emplace(name);
        if (fresh && !(in(a, name) && in(b, name))) it->second = from(name).value_or(Abs{});
        it->second.merge(v, work_);
      }
    for (auto& [name, v] : merged) assign(name, std::move(v));
  }

 private:
  std::optional<Abs> from(const std::string& name) const {
    auto it = vars_.find(name);
    if (it == vars_.end()) return std::nullopt;
    return it->second;
  }

  std::size_t& work_;
  std::unordered_map<std::string, Abs> vars_;
  std::unordered_set<std::string> locals_;
  std::vector<std::unordered_map<std::string, std::optional<Abs>>> logs_;
};

// What one round learns for the next: the values reaching each parameter
// and leaving each function, and the values given to each global.
struct Facts {
  std::unordered_map<const ast::FunctionDef*, std::vector<Abs>> params;
  std::unordered_map<const ast::FunctionDef*, Abs> returns;
  std::unordered_map<std::string, Abs> globals;
  friend bool operator==(const Facts&, const Facts&) = default;
};

class Reader {
 public:
  explicit Reader(std::span<const ast::TopLevelItem* const> items) : items_(items) {
    for (const auto* item : items)
      if (const auto* f = std::get_if<ast::FunctionDef>(item)) defs_.insert_or_assign(f->name, f);
    choose_bodies();
  }

  // Whether the reading of a check can find anything in it or through it.
  static bool may_matter(const ast::CheckBlock& check) {
    const Shape shape = body_shape(check.body, nullptr, nullptr, true);
    return shape.acts || shape.writes_global || shape.calls_any;
  }

  // Rounds until what one round learns for the next settles (or the last
  // round), then one more that notes the arguments.
  StaticReading read() {
    // Without a function or a global write there is nothing one round could
    // learn for the next.
    for (int round = 1; learns_ && round < kRounds; ++round) {
      pass(false);
      const bool settled = next_ == facts_;
      facts_ = std::move(next_);
      next_ = Facts{};
      if (settled) break;
    }
    pass(true);
    StaticReading out;
    out.arguments.reserve(order_.size());
    for (const auto& [action, arg] : order_) {
      const Abs& seen = readings_[arg];
      out.arguments.push_back({action, arg, values_of(seen), seen.exact()});
    }
    for (const auto* call : call_order_) {
      const auto& seen = calls_[call];
      StaticFileCall fc{call, seen.first, {}};
      for (const auto& a : seen.second) fc.args.push_back(values_of(a));
      out.file_calls.push_back(std::move(fc));
    }
    return out;
  }

 private:
  // What a body does that matters here, found by a walk without values.
  struct Shape {
    bool acts = false;           // holds a domain action or changes files
    bool writes_global = false;  // `keep`, or `change` of a name it never declares
    std::vector<const ast::FunctionDef*> calls;
    bool calls_any = false;  // calls a name that is not a builtin
    std::size_t nodes = 0;  // statements and expressions
  };

  Shape shape_of(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params) const {
    return body_shape(body, params, &defs_);
  }

  // `defs` null: any call of a name that is not a builtin counts as a call
  // (`calls_any`), as the functions are not known yet. `first_sign`: stop
  // at the first thing that makes the body matter (acts, writes a global,
  // calls), for a yes-or-no answer; `nodes` and `calls` are then partial.
  static Shape body_shape(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params,
                          const std::unordered_map<std::string_view, const ast::FunctionDef*>* defs,
                          bool first_sign = false) {
    ShapeWalk walk{defs, first_sign, {}, {}, {}};
    walk.body(body);
    Shape& shape = walk.shape;
    if (walk.stopped() || walk.changed.empty()) return shape;
    // Names a `change` writes that the body never declares are global,
    // wherever in the body the declaration stands. Few bodies change a
    // name, so the declarations are gathered only then.
    std::unordered_set<std::string_view> declared;
    if (params)
      for (const auto& p : *params) declared.insert(p.name);
    declarations(body, declared);
    for (auto name : walk.changed)
      if (!declared.contains(name)) shape.writes_global = true;
    return shape;
  }

  static void declarations(const std::vector<ast::Statement>& body, std::unordered_set<std::string_view>& out) {
    for (const auto& stmt : body) {
      const auto& k = stmt.kind;
      if (const auto* sv = std::get_if<ast::SetVar>(&k))
        out.insert(sv->name);
      else if (const auto* e = std::get_if<ast::EachLoop>(&k))
        out.insert(e->item);
      else if (const auto* t = std::get_if<ast::TryCatch>(&k); t && t->error_binding)
        out.insert(*t->error_binding);
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { declarations(nested, out); });
    }
  }

  // The walk behind body_shape: statements, then their expressions, with no
  // allocation for a body that declares or changes few names.
  struct ShapeWalk {
    const std::unordered_map<std::string_view, const ast::FunctionDef*>* defs;
    bool first_sign;
    Shape shape{};
    std::vector<std::string_view> changed;
    // The last builtin called that changes no file: a body calls the same
    // few again and again (print after print), each looked up once in a row.
    std::string_view plain_builtin;

    bool stopped() const { return first_sign && (shape.acts || shape.writes_global || shape.calls_any); }

    void body(const std::vector<ast::Statement>& b) {
      for (const auto& stmt : b) {
        if (stopped()) return;
        statement(stmt);
      }
    }

    void statement(const ast::Statement& stmt) {
      ++shape.nodes;
      const auto& k = stmt.kind;
      // A call alone, the commonest statement, is tested first.
      if (const auto* es = std::get_if<ast::ExprStmt>(&k)) {
        expr(es->expr);
        return;
      }
      if (const auto* sv = std::get_if<ast::SetVar>(&k)) {
        expr(sv->value);
      } else if (const auto* c = std::get_if<ast::ChangeVar>(&k)) {
        changed.push_back(c->name);
        expr(c->value);
      } else if (const auto* kc = std::get_if<ast::KeepConst>(&k)) {
        shape.writes_global = true;
        expr(kc->value);
      } else if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
        expr(w->condition);
      } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
        expr(e->collection);
      } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
        expr(wl->condition);
      } else if (std::holds_alternative<ast::TryCatch>(k)) {
        // no expression of its own
      } else if (const auto* r = std::get_if<ast::ReturnStmt>(&k)) {
        if (r->value) expr(*r->value);
      } else if (const auto* a = std::get_if<ast::DomainAction>(&k)) {
        shape.acts = true;
        for (const auto& arg : a->positional_args) expr(arg);
        for (const auto& named : a->named_args) expr(named.value);
      } else {
        for_each_expr(stmt, [&](const ast::Expr& e) { expr(e); });
      }
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& nested) { body(nested); });
    }

    // Names and literals, most of the nodes, hold nothing to find: they are
    // counted without a call.
    void expr(const ast::Expr& e) {
      ++shape.nodes;
      const auto& k = e.kind;
      if (!std::holds_alternative<ast::Literal>(k) && !std::holds_alternative<ast::Identifier>(k)) inner(e);
    }
    // The parser bounds expression nesting, so the walk may recurse.
    void inner(const ast::Expr& e) {
      const auto& k = e.kind;
      if (const auto* c = std::get_if<ast::FunctionCall>(&k)) {
        if (!plain_builtin.empty() && support::same_name(c->name, plain_builtin)) {
          for (const auto& a : c->args) expr(a);
          return;
        }
        const auto id = ir::builtin_id(c->name);
        if (id && vm::changes_files(*id))
          shape.acts = true;  // changes files: judged like an action
        else if (id)
          plain_builtin = c->name;
        if (!id) {
          shape.calls_any = true;
          if (defs)
            if (auto it = defs->find(c->name); it != defs->end()) shape.calls.push_back(it->second);
        }
        for (const auto& a : c->args) expr(a);
      } else if (const auto* b = std::get_if<ast::BinaryOp>(&k)) {
        expr(*b->lhs);
        expr(*b->rhs);
      } else if (const auto* u = std::get_if<ast::UnaryOp>(&k)) {
        expr(*u->operand);
      } else if (const auto* o = std::get_if<ast::ObjectLiteral>(&k)) {
        for (const auto& f : o->fields) expr(f.value);
      } else if (const auto* l = std::get_if<ast::ListLiteral>(&k)) {
        for (const auto& item : l->items) expr(item);
      } else if (const auto* si = std::get_if<ast::StringInterpolation>(&k)) {
        for (const auto& p : si->parts)
          if (const auto* in = std::get_if<ast::part::Interpolated>(&p)) expr(*in->expr);
      }
    }
  };

  // Only bodies that can matter are read: those with an action or a global
  // write, the functions they call (for their results) and the bodies that
  // call a function read (for its parameters). A playbook without actions
  // costs one walk.
  void choose_bodies() {
    std::vector<std::pair<const ast::TopLevelItem*, Shape>> shapes;
    for (const auto* item : items_) {
      if (const auto* c = std::get_if<ast::CheckBlock>(item))
        shapes.emplace_back(item, shape_of(c->body, nullptr));
      else if (const auto* f = std::get_if<ast::FunctionDef>(item))
        shapes.emplace_back(item, shape_of(f->body, &f->params));
    }
    std::unordered_set<const ast::FunctionDef*> read_defs;
    for (const auto& [item, shape] : shapes)
      if (shape.acts || shape.writes_global) {
        learns_ |= shape.writes_global;
        chosen_.insert(item);
        if (const auto* f = std::get_if<ast::FunctionDef>(item)) read_defs.insert(f);
      }
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [item, shape] : shapes) {
        const bool is_chosen = chosen_.contains(item);
        bool calls_read = false;
        for (const auto* callee : shape.calls) {
          calls_read |= read_defs.contains(callee);
          if (is_chosen && read_defs.insert(callee).second) grew = true;
        }
        if (!is_chosen && calls_read) {
          chosen_.insert(item);
          if (const auto* f = std::get_if<ast::FunctionDef>(item)) read_defs.insert(f);
          grew = true;
        }
      }
    }
    for (const auto& [item, shape] : shapes)
      if (const auto* f = std::get_if<ast::FunctionDef>(item); f && read_defs.contains(f)) chosen_.insert(item);
    for (const auto* item : chosen_) learns_ |= std::holds_alternative<ast::FunctionDef>(*item);
    std::size_t nodes = 0;
    for (const auto& [item, shape] : shapes)
      if (chosen_.contains(item)) nodes += shape.nodes;
    budget_ = kBaseWork + kWorkPerNode * nodes;
  }

  void pass(bool report) {
    report_ = report;
    work_ = 0;
    results_.clear();  // what the last round learnt may change them
    for (const auto* item : items_) {
      if (!chosen_.contains(item)) continue;
      if (const auto* c = std::get_if<ast::CheckBlock>(item)) {
        Env env(work_);
        function_ = nullptr;
        exec(c->body, env, 0, 0);
      } else if (const auto* f = std::get_if<ast::FunctionDef>(item)) {
        if (defs_.at(f->name) != f) continue;  // a later definition of the name is the one called
        Env env(work_);
        const auto it = facts_.params.find(f);
        for (std::size_t i = 0; i < f->params.size(); ++i) {
          env.declare(f->params[i].name);
          if (it != facts_.params.end() && i < it->second.size()) env.assign(f->params[i].name, it->second[i]);
        }
        function_ = f;
        exec(f->body, env, 0, 0);
      }
    }
  }

  bool spent() { return ++work_ > budget_; }

  static std::vector<Value> values_of(const Abs& a) {
    std::vector<Value> out;
    out.reserve(a.alts.size());
    for (const auto& alt : a.alts) out.push_back(*alt.value);
    return out;
  }

  Abs one(Value v) {
    Abs a;
    a.add(std::move(v), work_);
    return a;
  }

  // ---- statements --------------------------------------------------------

  void exec(const std::vector<ast::Statement>& body, Env& env, int depth, int loops) {
    if (depth > kMaxDepth) return;
    for (const auto& stmt : body) {
      if (spent()) return;
      exec(stmt, env, depth, loops);
    }
  }

  void exec(const ast::Statement& stmt, Env& env, int depth, int loops) {
    const auto& k = stmt.kind;
    if (const auto* s = std::get_if<ast::SetVar>(&k)) {
      Abs v = eval(s->value, env, depth);
      env.declare(s->name);
      env.assign(s->name, std::move(v));
    } else if (const auto* c = std::get_if<ast::ChangeVar>(&k)) {
      Abs v = eval(c->value, env, depth);
      const bool local = env.local(c->name);
      if (!local && !result_) next_.globals[c->name].merge(v, work_);
      if (local || env.find(c->name) || facts_.globals.contains(c->name)) env.assign(c->name, std::move(v));
    } else if (const auto* kc = std::get_if<ast::KeepConst>(&k)) {
      Abs v = eval(kc->value, env, depth);
      if (!result_) next_.globals[kc->name].merge(v, work_);
      env.assign(kc->name, std::move(v));
    } else if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
      (void)eval(w->condition, env, depth);
      auto taken = env.scoped([&] { exec(w->body, env, depth + 1, loops); });
      if (w->otherwise) {
        auto other = env.scoped([&] { exec(*w->otherwise, env, depth + 1, loops); });
        env.one_of(taken, other);
      } else {
        env.either(taken);
      }
    } else if (const auto* d = std::get_if<ast::DoBlock>(&k)) {
      exec(d->body, env, depth + 1, loops);
    } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
      const Abs items = elements(eval(e->collection, env, depth));
      env.declare(e->item);
      loop(env, loops, [&] {
        env.assign(e->item, items);
        exec(e->body, env, depth + 1, loops + 1);
      });
    } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
      loop(env, loops, [&] {
        (void)eval(wl->condition, env, depth);
        exec(wl->body, env, depth + 1, loops + 1);
      });
    } else if (const auto* t = std::get_if<ast::TryCatch>(&k)) {
      env.either(env.scoped([&] { exec(t->try_body, env, depth + 1, loops); }));
      env.either(env.scoped([&] {
        if (t->error_binding) {
          env.declare(*t->error_binding);
          env.assign(*t->error_binding, Abs{});
        }
        exec(t->catch_body, env, depth + 1, loops);
      }));
    } else if (const auto* r = std::get_if<ast::ReturnStmt>(&k)) {
      if (r->value) {
        Abs v = eval(*r->value, env, depth);
        if (result_)
          result_->merge(v, work_);
        else if (function_)
          next_.returns[function_].merge(v, work_);
      }
    } else if (const auto* a = std::get_if<ast::DomainAction>(&k)) {
      for (const auto& arg : a->positional_args) note(*a, arg, eval(arg, env, depth));
      for (const auto& named : a->named_args) note(*a, named.value, eval(named.value, env, depth));
    } else {
      // Every other statement: its expressions, for the functions they call.
      for_each_expr(stmt, [&](const ast::Expr& e) { (void)eval(e, env, depth); });
    }
  }

  // A loop body may run any number of times: followed twice (once when
  // nested deep), each turn merged with what came before it.
  template <class F>
  void loop(Env& env, int loops, F&& turn) {
    const int turns = loops < kMaxLoopTwice ? 2 : 1;
    for (int i = 0; i < turns; ++i) env.either(env.scoped(turn));
  }

  template <class F>
  static void for_each_expr(const ast::Statement& stmt, F&& f) {
    const auto& k = stmt.kind;
    if (const auto* a = std::get_if<ast::AlertAction>(&k)) {
      f(a->message);
    } else if (const auto* n = std::get_if<ast::NotifyAction>(&k)) {
      f(n->target);
      f(n->message);
    } else if (const auto* p = std::get_if<ast::PagerAction>(&k)) {
      f(p->message);
    } else if (const auto* ev = std::get_if<ast::EvidenceRecord>(&k)) {
      f(ev->title);
    } else if (const auto* au = std::get_if<ast::AuditLog>(&k)) {
      f(au->event);
    } else if (const auto* ex = std::get_if<ast::ExportReport>(&k)) {
      f(ex->format);
      f(ex->path);
    } else if (const auto* va = std::get_if<ast::VeltrixAnchor>(&k)) {
      f(va->evidence_pack_id);
    } else if (const auto* na = std::get_if<ast::NerithAction>(&k)) {
      for (const auto& arg : na->args) f(arg);
    } else if (const auto* es = std::get_if<ast::ExprStmt>(&k)) {
      f(es->expr);
    }
  }

  void note(const ast::DomainAction& action, const ast::Expr& arg, Abs v) {
    if (!report_ || result_) return;
    // A text literal too long to be kept as a value is still what it is.
    if (!v.known())
      if (const auto* lit = std::get_if<ast::Literal>(&arg.kind))
        if (const auto* str = std::get_if<ast::lit::Str>(lit))
          v.alts.push_back(Alt{std::make_shared<const Value>(str->value), str->value.size()});
    auto [it, fresh] = readings_.try_emplace(&arg);
    if (fresh) order_.emplace_back(&action, &arg);
    it->second.merge(v, work_);
  }

  void note_file_call(const ast::FunctionCall& c, std::uint16_t id, const std::vector<Abs>& args) {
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
  Abs elements(const Abs& collection) {
    Abs items;
    items.partial = collection.partial;
    for (const auto& a : collection.alts)
      if (const auto* l = a.value->get_if<List>())
        for (const auto& item : l->items()) {
          if (spent()) return items;
          items.add(item, work_);
        }
    return items;
  }

  // ---- expressions -------------------------------------------------------

  Abs eval(const ast::Expr& e, Env& env, int depth) {
    if (depth > kMaxDepth || spent()) return {};
    const auto& k = e.kind;
    if (const auto* lit = std::get_if<ast::Literal>(&k)) return literal(*lit);
    if (const auto* id = std::get_if<ast::Identifier>(&k)) return lookup(id->name, env);
    if (const auto* d = std::get_if<ast::DottedAccess>(&k)) return dotted(*d, env);
    if (const auto* b = std::get_if<ast::BinaryOp>(&k)) return binary(*b, env, depth);
    if (const auto* u = std::get_if<ast::UnaryOp>(&k)) {
      Abs operand = eval(*u->operand, env, depth + 1);
      Abs out;
      if (u->op == ast::UnOp::Neg && operand.exact())
        for (const auto& a : operand.alts)
          if (auto r = vm::value_neg(*a.value)) out.add(std::move(*r), work_);
      return out;
    }
    if (const auto* c = std::get_if<ast::FunctionCall>(&k)) return call(*c, env, depth);
    if (const auto* o = std::get_if<ast::ObjectLiteral>(&k)) {
      std::vector<std::pair<std::string, Abs>> fields;
      for (const auto& f : o->fields) fields.emplace_back(f.key, eval(f.value, env, depth + 1));
      return build(fields, true);
    }
    if (const auto* l = std::get_if<ast::ListLiteral>(&k)) {
      std::vector<std::pair<std::string, Abs>> items;
      for (const auto& item : l->items) items.emplace_back(std::string(), eval(item, env, depth + 1));
      return build(items, false);
    }
    if (const auto* s = std::get_if<ast::StringInterpolation>(&k)) return interpolate(*s, env, depth);
    return {};
  }

  Abs literal(const ast::Literal& lit) {
    if (const auto* s = std::get_if<ast::lit::Str>(&lit)) {
      work_ += s->value.size() / 16;
      return one(Value(s->value));
    }
    if (const auto* n = std::get_if<ast::lit::Number>(&lit)) return one(Value(n->value));
    if (const auto* b = std::get_if<ast::lit::Bool>(&lit)) return one(Value(b->value));
    if (const auto* d = std::get_if<ast::lit::Duration>(&lit)) {
      constexpr std::uint64_t kSeconds[] = {1, 60, 3'600, 86'400};
      const auto unit = static_cast<std::size_t>(d->value.unit);
      const std::uint64_t secs = d->value.value * kSeconds[unit < 4 ? unit : 0];  // wraps as the compiler's
      return one(Value(static_cast<double>(static_cast<std::int64_t>(secs))));
    }
    return {};
  }

  Abs lookup(const std::string& name, const Env& env) const {
    if (const Abs* v = env.find(name)) return *v;
    if (env.local(name)) return {};
    if (auto it = facts_.globals.find(name); it != facts_.globals.end()) return it->second;
    return {};
  }

  Abs dotted(const ast::DottedAccess& d, const Env& env) {
    if (d.parts.empty()) return {};
    Abs cur = lookup(d.parts.front(), env);
    for (std::size_t i = 1; i < d.parts.size() && cur.known(); ++i) {
      Abs next;
      next.partial = cur.partial;
      for (const auto& a : cur.alts) {
        const auto* o = a.value->get_if<Object>();
        const Value* field = o ? o->find(d.parts[i]) : nullptr;
        if (field)
          next.add(*field, work_);
        else if (!cur.partial)
          next.add(Value(), work_);  // the machine answers null
      }
      cur = std::move(next);
    }
    return cur;
  }

  Abs binary(const ast::BinaryOp& b, Env& env, int depth) {
    Abs lhs = eval(*b.lhs, env, depth + 1);
    Abs rhs = eval(*b.rhs, env, depth + 1);
    ValueResult (*op)(Value, Value) = nullptr;
    switch (b.op) {
      case ast::BinOp::Add: op = vm::value_add; break;
      case ast::BinOp::Sub: op = vm::value_sub; break;
      case ast::BinOp::Mul: op = vm::value_mul; break;
      case ast::BinOp::Div: op = vm::value_div; break;
      default: return {};
    }
    Abs out;
    if (!lhs.exact() || !rhs.exact()) return out;
    std::size_t made = 0;
    for (const auto& l : lhs.alts)
      for (const auto& r : rhs.alts) {
        if (++made > kMaxAlternatives) return out;
        if (l.bytes + r.bytes > kMaxBytes) continue;
        work_ += (l.bytes + r.bytes) / 16;
        if (auto v = op(*l.value, *r.value)) out.add(std::move(*v), work_);
      }
    return out;
  }

  Abs call(const ast::FunctionCall& c, Env& env, int depth) {
    std::vector<Abs> args;
    args.reserve(c.args.size());
    for (const auto& a : c.args) args.push_back(eval(a, env, depth + 1));
    if (auto id = ir::builtin_id(c.name)) {
      if (report_ && !result_ && vm::changes_files(*id)) note_file_call(c, *id, args);
      const facts::Builtin* b = facts::builtin(*id);
      return b && facts::is_pure(*b) ? builtin(*b, args) : Abs{};
    }
    auto it = defs_.find(c.name);
    if (it == defs_.end()) return {};
    const ast::FunctionDef* f = it->second;
    if (!result_) {
      // What every call gives a parameter, for the function's own reading
      // of its actions (a call followed for its result adds nothing: the
      // call that led there is already counted).
      auto& params = next_.params[f];
      params.resize(f->params.size());
      for (std::size_t i = 0; i < params.size(); ++i) {
        if (i < args.size())
          params[i].merge(args[i], work_);
        else
          params[i].add(Value(), work_);  // a missing argument is null
      }
    }
    if (auto r = result_of(*f, args, depth)) return std::move(*r);
    auto r = facts_.returns.find(f);
    return r == facts_.returns.end() ? Abs{} : r->second;
  }

  // The result of one call, from the body read with this call's own
  // arguments: another call of the function, with other arguments, cannot
  // change it. Calls with the same arguments share one reading per round.
  // None past the nesting bound or for a call back into a function being
  // followed; the merged result of every call then stands for it.
  std::optional<Abs> result_of(const ast::FunctionDef& f, const std::vector<Abs>& args, int depth) {
    if (following_.size() >= kMaxFollow || std::ranges::find(following_, &f) != following_.end()) return std::nullopt;
    std::string key(reinterpret_cast<const char*>(&f), sizeof(&f));
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      key += '\x1f';
      if (i >= args.size()) continue;
      key += args[i].partial ? 'p' : 'e';
      for (const auto& a : args[i].alts) {
        work_ += a.bytes / 16;
        key += '\x1e';
        vm::append_display(key, *a.value);
        key += vm::type_name(*a.value);
      }
    }
    if (auto hit = results_.find(key); hit != results_.end()) return hit->second;
    Env env(work_);
    for (std::size_t i = 0; i < f.params.size(); ++i) {
      env.declare(f.params[i].name);
      if (i < args.size())
        env.assign(f.params[i].name, args[i]);
      else
        env.assign(f.params[i].name, one(Value()));
    }
    Abs out;
    Abs* const outer = result_;
    result_ = &out;
    following_.push_back(&f);
    exec(f.body, env, depth + 1, 0);
    following_.pop_back();
    result_ = outer;
    results_.emplace(std::move(key), out);
    return out;
  }

  // A pure builtin (the facts table says which) on every combination of its
  // arguments' known values, run by the machine's own implementation.
  Abs builtin(const facts::Builtin& b, const std::vector<Abs>& args) {
    for (const auto& a : args)
      if (!a.exact()) return {};
    Abs out;
    // Every combination of the arguments' alternatives, up to a bound.
    std::vector<std::size_t> at(args.size(), 0);
    std::vector<Value> call_args(args.size());
    std::vector<std::size_t> sizes(args.size());
    for (std::size_t made = 0; made < kMaxAlternatives && !spent(); ++made) {
      for (std::size_t i = 0; i < args.size(); ++i) {
        call_args[i] = *args[i].alts[at[i]].value;
        sizes[i] = args[i].alts[at[i]].bytes;
      }
      const std::size_t bound = output_bound(b.growth, call_args, sizes);
      if (bound <= kMaxBuiltinOutput) work_ += bound;
      if (bound <= kMaxBuiltinOutput && work_ < budget_) {
        // It pays what the machine charges it, out of what the round has left.
        const std::size_t left = budget_ - work_;
        std::uint64_t paid = 0;
        if (auto v = vm::fold_builtin(b.id, call_args, left, paid)) out.add(std::move(*v), work_);
        work_ = paid > left ? budget_ + 1 : work_ + static_cast<std::size_t>(paid);
      }
      std::size_t i = 0;
      while (i < at.size() && ++at[i] == args[i].alts.size()) at[i++] = 0;
      if (i == at.size()) break;
    }
    return out;
  }

  // An upper bound of the bytes a builtin call may make from these inputs.
  static std::size_t output_bound(Growth growth, const std::vector<Value>& args, const std::vector<std::size_t>& size) {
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

  // A list (keys empty) or an object of the parts. An unknown part is null
  // in it; a part with several alternatives is the list of them. Either way
  // the result only serves to find targets.
  Abs build(std::vector<std::pair<std::string, Abs>>& parts, bool object) {
    bool partial = false;
    std::vector<Value> items;
    Object fields;
    for (auto& [key, part] : parts) {
      Value v;
      if (part.alts.size() == 1) {
        v = *part.alts.front().value;
      } else if (part.alts.size() > 1) {
        std::vector<Value> all;
        for (const auto& a : part.alts) all.push_back(*a.value);
        v = Value::list(std::move(all));
      }
      for (const auto& a : part.alts) work_ += a.bytes / 16;
      partial |= part.partial || part.alts.size() != 1;
      if (object)
        fields.insert(key, std::move(v));  // the first of a repeated key, as the machine keeps it
      else
        items.push_back(std::move(v));
    }
    Abs out = one(object ? Value(std::move(fields)) : Value::list(std::move(items)));
    out.partial = partial;
    return out;
  }

  Abs interpolate(const ast::StringInterpolation& s, Env& env, int depth) {
    std::vector<Abs> parts;
    for (const auto& p : s.parts) {
      if (const auto* lit = std::get_if<ast::part::Literal>(&p))
        parts.push_back(one(Value(lit->text)));
      else
        parts.push_back(eval(*std::get<ast::part::Interpolated>(p).expr, env, depth + 1));
    }
    Abs out;
    for (const auto& part : parts)
      if (!part.exact()) return out;
    std::vector<std::size_t> at(parts.size(), 0);
    for (std::size_t made = 0; made < kMaxAlternatives && !spent(); ++made) {
      std::string text;
      bool fits = true;
      for (std::size_t i = 0; i < parts.size() && fits; ++i) {
        vm::append_display(text, *parts[i].alts[at[i]].value);
        fits = text.size() <= kMaxBytes;
      }
      work_ += text.size() / 16;
      if (fits) out.add(Value(std::move(text)), work_);
      std::size_t i = 0;
      while (i < at.size() && ++at[i] == parts[i].alts.size()) at[i++] = 0;
      if (i == at.size()) break;
    }
    return out;
  }

  std::span<const ast::TopLevelItem* const> items_;
  std::unordered_map<std::string_view, const ast::FunctionDef*> defs_;
  std::unordered_set<const ast::TopLevelItem*> chosen_;
  Facts facts_, next_;
  const ast::FunctionDef* function_ = nullptr;
  bool report_ = false;
  // While a call is followed for its result: where its returns go, and the
  // functions on the way there.
  Abs* result_ = nullptr;
  std::vector<const ast::FunctionDef*> following_;
  std::unordered_map<std::string, Abs> results_;
  std::size_t work_ = 0;
  std::size_t budget_ = kBaseWork;
  bool learns_ = false;  // a chosen body is a function or writes a global
  std::unordered_map<const ast::Expr*, Abs> readings_;
  std::vector<std::pair<const ast::DomainAction*, const ast::Expr*>> order_;
  std::unordered_map<const ast::FunctionCall*, std::pair<std::uint16_t, std::vector<Abs>>> calls_;
  std::vector<const ast::FunctionCall*> call_order_;
};

}  // namespace

StaticReading read_statically(std::span<const ast::TopLevelItem* const> items) { return Reader(items).read(); }

StaticReading read_statically(const ast::Program& program) {
  std::vector<const ast::TopLevelItem*> items;
  items.reserve(program.items.size());
  for (const auto& item : program.items) items.push_back(&item);
  return read_statically(items);
}

bool may_matter_statically(const ast::TopLevelItem& item) {
  if (std::holds_alternative<ast::FunctionDef>(item)) return true;
  const auto* c = std::get_if<ast::CheckBlock>(&item);
  return c && Reader::may_matter(*c);
}

void for_each_static_argument(const ast::Program& program, const StaticArgumentFn& f) {
  for (const auto& r : read_statically(program).arguments) f(*r.action, *r.arg, r.values, r.exact);
}

}  // namespace qorv::analysis
