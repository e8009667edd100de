// What a body does that matters to the reading, found by a walk without
// values, and which bodies the reading follows.
#include "analysis/reader.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "ir/builtins.h"
#include "values/fold.h"

namespace qorv::analysis::reading {

// The walk behind body_shape: statements, then their expressions, with no
// allocation for a body that declares or changes few names.
struct Reader::ShapeWalk {
  const Defs* defs;
  bool first_sign;
  Shape shape{};
  std::vector<std::string_view> changed;
  // The last builtin called that changes no file: a body calls the same
  // few again and again (print after print), each looked up once in a row.
  std::string_view plain_builtin;
  // Where the names of the functions called go (every call, in order), if anywhere.
  std::vector<std::string_view>* names;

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
      shape.keeps.emplace_back(kc->name, stmt.span.start);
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
        if (names) names->push_back(c->name);
        if (defs)
          if (auto it = defs->find(c->name); it != defs->end()) shape.calls.push_back(it->second);
      }
    }
    ast::for_each_child(e, [&](const ast::Expr& child) { expr(child); });
  }
};

// The functions whose actions a check's cut reading may have missed: all
// it may call, or, where only a statement was given up, those it calls
// (the calls after it were read). None where the reading was given no calls.
std::vector<const ast::FunctionDef*> Reader::cut_calls(std::size_t i, const ast::Statement* only) {
  if (i >= calls_of_.size() || calls_of_[i].empty()) return {};
  if (!only) return calls_of_[i];
  ShapeWalk walk{defs_, false, {}, {}, {}, nullptr};
  walk.statement(*only);
  return std::move(walk.shape.calls);
}

// Each function of `calls` once, in the order first called.
template <class F>
void Reader::for_each_distinct(const std::vector<const ast::FunctionDef*>& calls, F&& f) {
  if (calls.size() <= 8) {
    for (std::size_t i = 0; i < calls.size(); ++i)
      if (std::find(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(i), calls[i]) ==
          calls.begin() + static_cast<std::ptrdiff_t>(i))
        f(calls[i]);
    return;
  }
  std::unordered_set<const ast::FunctionDef*> seen;
  for (const auto* c : calls)
    if (seen.insert(c).second) f(c);
}

// Whether the reading of a check can find anything in it or through it.
bool Reader::may_matter(const ast::CheckBlock& check) {
  const Shape shape = body_shape(check.body, nullptr, nullptr, true);
  return shape.acts || shape.writes_global || shape.calls_any;
}

Bearing Reader::bearing(const ast::CheckBlock& check, CheckShape* out) {
  if (out) out->calls.clear();  // a shape kept from check to check keeps its room
  const Shape shape = body_shape(check.body, nullptr, nullptr, false, out ? &out->calls : nullptr);
  if (out) {
    out->nodes = shape.nodes;
    out->acts = shape.acts;
    out->writes_global = shape.writes_global;
  }
  if (shape.writes_global) return Bearing::Whole;
  if (shape.calls_any) return Bearing::Calls;
  return shape.acts ? Bearing::Alone : Bearing::None;
}

Reader::Calls Reader::calls_of(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params) {
  Calls out;
  const Shape shape = body_shape(body, params, nullptr, false, &out.names);
  out.acts = shape.acts;
  out.writes_global = shape.writes_global;
  out.nodes = shape.nodes;
  return out;
}

// `defs` null: any call of a name that is not a builtin counts as a call
// (`calls_any`), as the functions are not known yet. `first_sign`: stop
// at the first thing that makes the body matter (acts, writes a global,
// calls), for a yes-or-no answer; `nodes` and `calls` are then partial.
Reader::Shape Reader::body_shape(const std::vector<ast::Statement>& body, const std::vector<ast::Param>* params,
                                 const Defs* defs,
                                 bool first_sign, std::vector<std::string_view>* names) {
  ShapeWalk walk{defs, first_sign, {}, {}, {}, names};
  walk.body(body);
  Shape& shape = walk.shape;
  if (walk.stopped() || walk.changed.empty()) return std::move(shape);  // moved out, not copied
  // Names a `change` writes that the body never declares are global,
  // wherever in the body the declaration stands. Few bodies change a
  // name, so the declarations are gathered only then.
  std::unordered_set<std::string_view> declared;
  if (params)
    for (const auto& p : *params) declared.insert(p.name);
  declarations(body, declared);
  for (auto name : walk.changed)
    if (!declared.contains(name)) shape.writes_global = true;
  return std::move(shape);
}

void Reader::declarations(const std::vector<ast::Statement>& body, std::unordered_set<std::string_view>& out) {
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

// Only bodies that can matter are read: those with an action or a global
// write, the functions they call (for their results) and the bodies that
// call a function read (for its parameters). A playbook without actions
// costs one walk.
void Reader::choose_bodies() {
  // Indexed as items_; an item that is neither check nor function has no shape.
  std::vector<Shape> shapes(items_.size());
  std::vector<char> chosen(items_.size(), 0);
  std::unordered_map<const ast::FunctionDef*, std::size_t> index_of_def;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const auto* item = items_[i];
    if (const auto* c = std::get_if<ast::CheckBlock>(item)) {
      shapes[i] = shape_of(c->body, nullptr);
    } else if (const auto* f = std::get_if<ast::FunctionDef>(item)) {
      shapes[i] = shape_of(f->body, &f->params);
      index_of_def[f] = i;
    }
  }
  // The bodies read: those that act or write a global, the functions they
  // call, and whatever calls a function read. A worklist over who calls
  // whom, so a long chain declared in any order costs one step a link.
  std::unordered_set<const ast::FunctionDef*> read_defs;
  std::unordered_map<const ast::FunctionDef*, std::vector<std::size_t>> callers;
  for (std::size_t i = 0; i < items_.size(); ++i)
    for (const auto* callee : shapes[i].calls) callers[callee].push_back(i);
  std::vector<std::size_t> newly_chosen;
  std::vector<const ast::FunctionDef*> newly_read;
  const auto read_def = [&](const ast::FunctionDef* f) {
    if (read_defs.insert(f).second) newly_read.push_back(f);
  };
  const auto choose = [&](std::size_t i) {
    if (chosen[i]) return;
    chosen[i] = 1;
    newly_chosen.push_back(i);
    if (const auto* f = std::get_if<ast::FunctionDef>(items_[i])) read_def(f);
  };
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (shapes[i].acts || shapes[i].writes_global) {
      learns_ |= shapes[i].writes_global;
      choose(i);
    }
  while (!newly_chosen.empty() || !newly_read.empty()) {
    if (!newly_chosen.empty()) {
      const std::size_t i = newly_chosen.back();
      newly_chosen.pop_back();
      for (const auto* callee : shapes[i].calls) read_def(callee);
    } else {
      const auto* f = newly_read.back();
      newly_read.pop_back();
      if (auto it = callers.find(f); it != callers.end())
        for (const std::size_t caller : it->second) choose(caller);
    }
  }
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (const auto* f = std::get_if<ast::FunctionDef>(items_[i]); f && read_defs.contains(f)) chosen[i] = 1;
  // Where each global is first kept: a name read before it is no global
  // of the compiled program.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const bool function = std::holds_alternative<ast::FunctionDef>(*items_[i]);
    for (const auto& [name, at] : shapes[i].keeps) {
      auto& first = first_keep_[std::string(name)];
      auto& where = function ? first.function : first.check;
      where = std::min(where, at);
    }
  }
  // Each body's allowance: its own nodes and those of every function it
  // may call (a call chain is read at each call with its own arguments).
  // Each callee once per body; never more than every function together
  // (a chain that fans out is no larger than the program).
  std::size_t all_functions = 0;
  for (const auto& [f, i] : index_of_def) all_functions += shapes[i].nodes;
  std::unordered_map<const ast::FunctionDef*, std::size_t> reach;
  const auto shape_of_def = [&](const ast::FunctionDef* f) -> const Shape* {
    auto at = index_of_def.find(f);
    return at == index_of_def.end() ? nullptr : &shapes[at->second];
  };
  // Callees before callers, on a stack of its own: a chain of helpers as
  // long as the program must not take the reader's stack.
  std::vector<std::pair<const ast::FunctionDef*, bool>> pending;  // function, callees pushed
  const auto reach_of = [&](const ast::FunctionDef* root) -> std::size_t {
    if (auto it = reach.find(root); it != reach.end()) return it->second;
    pending.assign(1, {root, false});
    while (!pending.empty()) {
      auto& [f, expanded] = pending.back();
      const Shape* sh = shape_of_def(f);
      if (!expanded) {
        // Known, or being summed (a cycle adds nothing more).
        if (!reach.try_emplace(f, 0).second) {
          pending.pop_back();
          continue;
        }
        expanded = true;
        if (sh)
          for (const auto* callee : sh->calls)
            if (!reach.contains(callee)) pending.emplace_back(callee, false);
        continue;
      }
      const ast::FunctionDef* done = f;
      pending.pop_back();
      std::size_t n = sh ? sh->nodes : 0;
      if (sh)
        for_each_distinct(sh->calls, [&](const ast::FunctionDef* callee) {
          n = std::min(all_functions, n + reach[callee]);
        });
      reach[done] = n;
    }
    return reach[root];
  };
  allowance_.assign(items_.size(), 0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!chosen[i]) continue;
    std::size_t nodes = 0;
    for_each_distinct(shapes[i].calls, [&](const ast::FunctionDef* callee) {
      nodes = std::min(all_functions, nodes + reach_of(callee));
    });
    nodes += shapes[i].nodes;
    const ast::Span span = std::visit(
        [](const auto& i) -> ast::Span {
          if constexpr (requires { i.span; })
            return i.span;
          else
            return {};
        },
        *items_[i]);
    allowance_[i] = allowance(nodes, span);
  }
  // Kept for a reading cut short, which marks what the calls reach.
  calls_of_.resize(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i) calls_of_[i] = std::move(shapes[i].calls);
  index_of_def_ = std::move(index_of_def);
}

}  // namespace qorv::analysis::reading
