/*
 * Turns a syntax tree into pairs of check name and action key, then joins them with the control
 * catalogue. map_program runs collect_stmts over the body of each top-level check block, so the
 * actions of all checks share one list in source order; other top-level items add nothing. Each
 * control then takes at most one pair, while one pair may cover several controls.
 */
#include "compliance/engine.h"

#include <algorithm>

#include "facts/facts.h"

namespace qorv::compliance {

namespace {

// Nested bodies are bounded by the parser's nesting limit, so recursion is safe.
struct Collector {
  // Borrowed, like `out`, so a Collector must not outlive the call that makes it; add copies the
  // name into each pair.
  std::string_view check;
  ActionPairs& out;

  void add(std::string key) { out.emplace_back(std::string(check), std::move(key)); }

  void walk(const std::vector<ast::Statement>& stmts) {
    for (const ast::Statement& s : stmts) std::visit([this](const auto& k) { visit(k); }, s.kind);
  }

  // Both branches are collected whatever the condition says, so an action that may not run still
  // counts.
  void visit(const ast::WhenBlock& w) {
    walk(w.body);
    if (w.otherwise) walk(*w.otherwise);
  }
  void visit(const ast::DoBlock& d) { walk(d.body); }
  void visit(const ast::EachLoop& e) { walk(e.body); }
  void visit(const ast::WhileLoop& w) { walk(w.body); }
  void visit(const ast::TryCatch& t) {
    walk(t.try_body);
    walk(t.catch_body);
  }
  void visit(const ast::AlertAction&) { add("alert"); }
  // Every platform counts as the one notification key the catalogue knows.
  void visit(const ast::NotifyAction&) { add("notify.slack"); }
  // Both halves are normalised before joining, so has_key sees that form and not the playbook's
  // spelling: module `m` and verb `v` give `m.v`.
  void visit(const ast::DomainAction& d) {
    std::string key = facts::canonical_module(ast::display(d.module));
    key += '.';
    key += facts::fold_verb(d.verb);
    add(std::move(key));
  }
  void visit(const ast::EvidenceRecord&) { add("evidence"); }
  void visit(const ast::VeltrixAnchor&) { add("veltrix.anchor"); }
  void visit(const ast::VeltrixVerify&) { add("veltrix.verify"); }
  void visit(const ast::VeltrixNotarize&) { add("veltrix.notarize"); }
  // Catches the statement kinds without an overload above. A new kind with a nested body compiles
  // without one too, but its inner actions would then be missed.
  template <class Other>
  void visit(const Other&) {}
};

}  // namespace

void collect_stmts(std::string_view check, const std::vector<ast::Statement>& stmts, ActionPairs& out) {
  Collector{check, out}.walk(stmts);
}

MappingReport YcfEngine::map_program(const ast::Program& program) const {
  ActionPairs pairs;
  for (const ast::TopLevelItem& item : program.items)
    if (const auto* check = std::get_if<ast::CheckBlock>(&item)) collect_stmts(check->name, check->body, pairs);

  MappingReport report;
  for (const ComplianceControl& c : controls_) {
    // The earliest action in source order wins, whichever of the row's keys it is.
    auto hit = std::ranges::find_if(pairs, [&](const auto& p) { return c.has_key(p.second); });
    if (hit == pairs.end()) {
      report.uncovered.emplace_back(c.id);
      continue;
    }
    report.mappings.push_back(ControlMapping{std::string(c.id), std::string(display_name(c.framework)),
                                             std::string(c.title), hit->first, hit->second});
    const std::string_view fw = display_name(c.framework);
    // Reached by covered controls only. The search keeps first-seen order: covered controls of
    // frameworks A, A, B list A, B.
    if (std::ranges::find(report.frameworks, fw) == report.frameworks.end()) report.frameworks.emplace_back(fw);
  }
  return report;
}

}  // namespace qorv::compliance
