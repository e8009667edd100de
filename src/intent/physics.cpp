#include "intent/physics.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <variant>

#include "ast/walk.h"
#include "facts/facts.h"
#include "intent/targets.h"

namespace qorv::intent {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }

std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > kMax / a) return kMax;
  return a * b;
}

constexpr std::uint64_t kCallMultiplier = 1000;
constexpr std::uint64_t kOtherMultiplier = 100;

std::uint64_t multiplier(const ast::Expr& collection) {
  if (std::holds_alternative<ast::FunctionCall>(collection.kind)) return kCallMultiplier;
  if (const auto* l = std::get_if<ast::ListLiteral>(&collection.kind)) return l->items.size();
  return kOtherMultiplier;
}

// Every call inside an expression, in source order, a call before those in
// its arguments. An explicit stack: operator chains make trees as deep as
// they are long.
void calls_in(const ast::Expr& root, const std::function<void(const ast::FunctionCall&)>& f) {
  std::vector<const ast::Expr*> todo{&root};
  while (!todo.empty()) {
    const ast::Expr* e = todo.back();
    todo.pop_back();
    if (const auto* c = std::get_if<ast::FunctionCall>(&e->kind)) f(*c);
    ast::for_each_child_reversed(*e, [&](const ast::Expr& child) { todo.push_back(&child); });
  }
}

}  // namespace

std::string action_name(const ast::DomainAction& action) {
  return action_name(facts::canonical_module(ast::display(action.module)), action.verb);
}

Definitions definitions_of(const ast::Program& program) {
  Definitions defs;
  for (const auto& item : program.items)
    if (const auto* f = std::get_if<ast::FunctionDef>(&item)) defs.insert_or_assign(f->name, f);
  return defs;
}

void for_each_call(const ast::Statement& stmt, const std::function<void(const ast::FunctionCall&)>& f) {
  // The expressions the compiler evaluates for each kind of statement.
  const auto& k = stmt.kind;
  auto in = [&](const ast::Expr& e) { calls_in(e, f); };
  if (const auto* s = std::get_if<ast::SetVar>(&k)) in(s->value);
  else if (const auto* c = std::get_if<ast::ChangeVar>(&k)) in(c->value);
  else if (const auto* kc = std::get_if<ast::KeepConst>(&k)) in(kc->value);
  else if (const auto* w = std::get_if<ast::WhenBlock>(&k)) in(w->condition);
  else if (const auto* e = std::get_if<ast::EachLoop>(&k)) in(e->collection);
  else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) in(wl->condition);
  else if (const auto* r = std::get_if<ast::ReturnStmt>(&k)) { if (r->value) in(*r->value); }
  else if (const auto* a = std::get_if<ast::AlertAction>(&k)) in(a->message);
  else if (const auto* n = std::get_if<ast::NotifyAction>(&k)) in(n->message);
  else if (const auto* p = std::get_if<ast::PagerAction>(&k)) in(p->message);
  else if (const auto* d = std::get_if<ast::DomainAction>(&k)) {
    for (const auto& arg : d->positional_args) in(arg);
    for (const auto& named : d->named_args) in(named.value);
  }
  else if (const auto* ev = std::get_if<ast::EvidenceRecord>(&k)) in(ev->title);
  else if (const auto* au = std::get_if<ast::AuditLog>(&k)) in(au->event);
  else if (const auto* ex = std::get_if<ast::ExportReport>(&k)) { in(ex->format); in(ex->path); }
  else if (const auto* va = std::get_if<ast::VeltrixAnchor>(&k)) in(va->evidence_pack_id);
  else if (const auto* na = std::get_if<ast::NerithAction>(&k)) { for (const auto& arg : na->args) in(arg); }
  else if (const auto* es = std::get_if<ast::ExprStmt>(&k)) in(es->expr);
}

std::uint64_t written_targets(const ast::DomainAction& action, const TargetWordFn& on_word,
                              const KnownTargetsFn* known) {
  // The guard's rule on what the source shows: list and object literals
  // walked alike, each word of a text literal, a range by its size. What the
  // source does not show (a name, a call) is counted as `known` reads it;
  // else it is known only at run time, where the guard counts it; inside a
  // list or object literal it is one element.
  std::uint64_t n = 0;
  bool unknown = false;
  // A bare word right before a literal is the phrase's label (`ip "x"`,
  // `pid 42`, `host "h"`): no name the program sets, so null at run time.
  const auto label = [&](const ast::Expr* e) {
    if (!std::holds_alternative<ast::Identifier>(e->kind)) return false;
    const auto& args = action.positional_args;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
      if (&args[i] == e) return std::holds_alternative<ast::Literal>(args[i + 1].kind);
    return false;
  };
  std::vector<std::pair<const ast::Expr*, bool>> todo;  // expression, inside a literal
  for (auto it = action.named_args.rbegin(); it != action.named_args.rend(); ++it) todo.emplace_back(&it->value, false);
  for (auto it = action.positional_args.rbegin(); it != action.positional_args.rend(); ++it)
    todo.emplace_back(&*it, false);
  const TargetWordFn count = [&](std::string_view word, std::uint64_t c) {
    if (on_word) on_word(word, c);
    n = sat_add(n, c);
  };
  while (!todo.empty()) {
    const auto [e, inside] = todo.back();
    todo.pop_back();
    if (!inside && known && *known && !std::holds_alternative<ast::Literal>(e->kind) && (*known)(*e, count)) continue;
    if (!inside && !std::holds_alternative<ast::Literal>(e->kind) && !label(e)) unknown = true;
    if (const auto* l = std::get_if<ast::ListLiteral>(&e->kind)) {
      for (auto it = l->items.rbegin(); it != l->items.rend(); ++it) todo.emplace_back(&*it, true);
    } else if (const auto* o = std::get_if<ast::ObjectLiteral>(&e->kind)) {
      for (const auto& field : o->fields) for_each_target_word(field.key, count);  // keys are targets too
      for (auto it = o->fields.rbegin(); it != o->fields.rend(); ++it) todo.emplace_back(&it->value, true);
    } else if (const auto* lit = std::get_if<ast::Literal>(&e->kind)) {
      // Numbers, booleans and durations name nothing.
      if (const auto* str = std::get_if<ast::lit::Str>(lit)) for_each_target_word(str->value, count);
    } else if (inside) {
      n = sat_add(n, 1);
    }
  }
  // An action on nothing the source shows counts one when an argument is
  // known only at run time; one on numbers and durations alone (`pid 42`)
  // counts nothing, as at run time.
  return n == 0 && unknown ? 1 : n;
}

// One simulation: each `define` is walked once. A function's radius is kept
// after its first walk, and a call back into a function still being walked
// (recursion) adds nothing: how deep it goes is known only at run time,
// where the guard counts every target.
struct PhysicsEngine::Walk {
  const Definitions* defs;
  const KnownTargetsFn* known = nullptr;
  const CheckLimits* limits = nullptr;            // ranges are judged against these when set
  std::optional<PhysicsViolation> wide_range{};   // the first range wider than the limits
  std::unordered_map<const ast::FunctionDef*, std::uint64_t> radius_of{};
  std::unordered_set<const ast::FunctionDef*> open{};
  std::unordered_set<const ast::FunctionDef*> collected{};
  std::vector<std::pair<std::string, std::string>> actions{};  // module word, verb
  std::unordered_set<std::string> seen{};                     // "module.verb" of `actions`
  // The guard counts a target once per check: a word named again outside
  // any loop or call adds nothing. Inside them a word stands for each turn's
  // or each call's own value, which the source may not spell out.
  std::unordered_set<std::string> words{};
  std::vector<std::string> named{};  // `words` in the order they came
  int repeated = 0;  // loops and calls around the walk
  const FunctionSet* inert = nullptr;  // calls of these add nothing: not followed

  const ast::FunctionDef* callee(const ast::FunctionCall& c) const {
    if (!defs) return nullptr;
    auto it = defs->find(c.name);
    if (it == defs->end() || (inert && inert->contains(it->second))) return nullptr;
    return it->second;
  }

  std::uint64_t calls_radius(const ast::Statement& stmt) {
    std::uint64_t r = 0;
    for_each_call(stmt, [&](const ast::FunctionCall& c) {
      const auto* f = callee(c);
      if (!f || open.contains(f)) return;
      auto it = radius_of.find(f);
      if (it == radius_of.end()) {
        open.insert(f);
        ++repeated;
        const std::uint64_t fr = radius(f->body);
        --repeated;
        open.erase(f);
        it = radius_of.emplace(f, fr).first;
      }
      r = sat_add(r, it->second);
    });
    return r;
  }

  std::uint64_t radius(const std::vector<ast::Statement>& body) {
    std::uint64_t total = 0;
    for (const auto& stmt : body) {
      const auto& k = stmt.kind;
      std::uint64_t r = calls_radius(stmt);
      if (const auto* w = std::get_if<ast::WhenBlock>(&k)) {
        // One way is taken: the wider of the two, each counted from the
        // targets named before the branch.
        const std::size_t mark = named.size();
        const std::uint64_t taken = radius(w->body);
        std::uint64_t other = 0;
        if (w->otherwise) {
          std::vector<std::string> in_taken(std::make_move_iterator(named.begin() + mark),
                                            std::make_move_iterator(named.end()));
          named.resize(mark);
          for (const auto& word : in_taken) words.erase(word);
          other = radius(*w->otherwise);
          for (auto& word : in_taken)
            if (words.insert(word).second) named.push_back(std::move(word));
        }
        r = sat_add(r, std::max(taken, other));
      } else if (const auto* d = std::get_if<ast::DoBlock>(&k)) {
        r = sat_add(r, radius(d->body));
      } else if (const auto* wl = std::get_if<ast::WhileLoop>(&k)) {
        ++repeated;
        r = sat_add(r, radius(wl->body));
        --repeated;
      } else if (const auto* e = std::get_if<ast::EachLoop>(&k)) {
        ++repeated;
        const std::uint64_t inner = radius(e->body);
        --repeated;
        r = sat_add(r, sat_mul(multiplier(e->collection), inner == 0 ? 1 : inner));
      } else if (const auto* t = std::get_if<ast::TryCatch>(&k)) {
        r = sat_add(r, sat_add(radius(t->try_body), radius(t->catch_body)));
      } else if (const auto* a = std::get_if<ast::DomainAction>(&k)) {
        std::uint64_t again = 0;
        const std::uint64_t n = written_targets(
            *a,
            [&](std::string_view word, std::uint64_t count) {
              if (limits && count > 1 && !wide_range) wide_range = limits->judge_range(word, count);
              if (repeated != 0) return;
              if (words.emplace(word).second)
                named.emplace_back(word);
              else
                again = sat_add(again, count);
            },
            known);
        r = sat_add(r, n > again ? n - again : 0);
      }
      total = sat_add(total, r);
    }
    return total;
  }

  void collect(const std::vector<ast::Statement>& body) {
    for (const auto& stmt : body) {
      for_each_call(stmt, [&](const ast::FunctionCall& c) {
        const auto* f = callee(c);
        if (f && collected.insert(f).second) collect(f->body);
      });
      // An action does not escape its intent by standing in a try or a loop.
      ast::for_each_nested_body(stmt, [&](const std::vector<ast::Statement>& b) { collect(b); });
      if (const auto* a = std::get_if<ast::DomainAction>(&stmt.kind)) {
        std::string module = facts::canonical_module(ast::display(a->module));
        if (seen.insert(action_name(module, a->verb)).second) actions.emplace_back(std::move(module), a->verb);
      }
    }
  }
};

FunctionSet functions_not_reaching(const Definitions& definitions,
                                   const std::function<bool(const ast::Statement&)>& marked) {
  // The functions that hold a marked statement themselves, then every
  // function that calls one of those: the rest cannot reach one.
  std::unordered_map<const ast::FunctionDef*, std::vector<const ast::FunctionDef*>> callers;
  FunctionSet reaches;
  std::vector<const ast::FunctionDef*> todo;
  for (const auto& [name, f] : definitions) {
    bool own = false;
    const std::function<void(const std::vector<ast::Statement>&)> walk = [&](const std::vector<ast::Statement>& body) {
      for (const auto& stmt : body) {
        if (marked(stmt)) {
          own = true;  // what it holds changes nothing: f reaches one already
          continue;
        }
        for_each_call(stmt, [&](const ast::FunctionCall& c) {
          if (auto it = definitions.find(c.name); it != definitions.end()) callers[it->second].push_back(f);
        });
        ast::for_each_nested_body(stmt, walk);
      }
    };
    walk(f->body);
    if (own && reaches.insert(f).second) todo.push_back(f);
  }
  while (!todo.empty()) {
    const auto* g = todo.back();
    todo.pop_back();
    for (const auto* caller : callers[g])
      if (reaches.insert(caller).second) todo.push_back(caller);
  }
  FunctionSet rest;
  for (const auto& [name, f] : definitions)
    if (!reaches.contains(f)) rest.insert(f);
  return rest;
}

FunctionSet inert_functions(const Definitions& definitions) {
  return functions_not_reaching(definitions, [](const ast::Statement& stmt) {
    return std::holds_alternative<ast::DomainAction>(stmt.kind) || std::holds_alternative<ast::EachLoop>(stmt.kind);
  });
}

std::uint64_t PhysicsEngine::simulate_blast_radius(const std::vector<ast::Statement>& body) const {
  Walk w{definitions_, known_};
  w.inert = inert_;
  return w.radius(body);
}

std::optional<PhysicsViolation> PhysicsEngine::judge_check(const CheckLimits& limits,
                                                           const std::vector<ast::Statement>& body) const {
  if (!limits.bounded()) return std::nullopt;
  Walk w{definitions_, known_};
  w.inert = inert_;
  return limits.judge_radius(w.radius(body));
}

std::expected<BlockSummary, PhysicsViolation> PhysicsEngine::validate_block(
    const CheckLimits& limits, const std::vector<ast::Statement>& block, bool radius) const {
  if (limits.intent && !limits.declared)
    return std::unexpected(PhysicsViolation{UndeclaredIntent{*limits.intent}});

  BlockSummary summary;
  {
    Walk r{definitions_, known_, &limits};
    r.inert = inert_;
    summary.radius = r.radius(block);
    if (r.wide_range) return std::unexpected(std::move(*r.wide_range));
  }
  if (radius)
    if (auto v = limits.judge_radius(summary.radius)) return std::unexpected(std::move(*v));

  Walk w{definitions_};

  w.inert = inert_;
  w.collect(block);
  // Every prohibited check before any allowed check.
  std::optional<PhysicsViolation> not_allowed;
  for (const auto& [module, verb] : w.actions) {
    auto v = limits.judge_action(module, verb);
    if (!v) continue;
    if (std::holds_alternative<Prohibited>(v->kind)) return std::unexpected(std::move(*v));
    if (!not_allowed) not_allowed = std::move(v);
  }
  if (not_allowed) return std::unexpected(std::move(*not_allowed));
  for (const auto& [module, verb] : w.actions) summary.actions.push_back(action_name(module, verb));
  return summary;
}

}  // namespace qorv::intent
