/*
 * Turns parsed trees into one-line strings, and takes a test from source text to such a string in
 * one call. body_of puts statements inside a check block, parses them and passes the block's body
 * to render_body, which renders them in order; statements call render for their expressions and
 * types, and these call it again for their parts. error_of skips the rendering and gives `ok` or
 * the error message. The functions are inline because several test sources include them.
 */
#pragma once
// Compact renderings of trees for case tables: operators spelled out and
// grouped, so an expected value reads like the source it came from.
#include <string>
#include <variant>

#include "ast/ast.h"
#include "parser/parser.h"
#include "support/debug_writer.h"

namespace qorv::parser::test {

// Declared first because helpers call render before the overload they need is defined: render_args
// needs the one for expressions, render_body the one for statements.
inline std::string render(const ast::QorvType& t);
inline std::string render(const ast::Expr& e);
inline std::string render(const ast::Statement& s);

inline std::string render(const ast::QorvType& t) {
  namespace ty = ast::ty;
  if (auto* l = std::get_if<ty::List>(&t)) return "List(" + render(*l->element) + ")";
  if (auto* o = std::get_if<ty::Option>(&t)) return "Option(" + render(*o->inner) + ")";
  if (auto* r = std::get_if<ty::Result>(&t))
    return "Result(" + render(*r->ok) + ", " + render(*r->err) + ")";
  if (auto* r = std::get_if<ty::Record>(&t)) return "Record(" + r->name + ")";
  if (auto* r = std::get_if<ty::Tainted>(&t)) return "Tainted(" + render(*r->inner) + ")";
  // The remaining types take their name from a table indexed by variant position, so the table's
  // order has to follow the order of the variant's alternatives.
  return std::string(ast::kQorvTypeNames[t.index()]);
}

inline std::string render_args(const std::vector<ast::Expr>& args) {
  std::string s;
  for (std::size_t i = 0; i < args.size(); ++i) s += (i ? ", " : "") + render(args[i]);
  return s;
}

inline std::string render(const ast::Expr& e) {
  struct V {
    std::string operator()(const ast::Literal& l) const {
      if (auto* s = std::get_if<ast::lit::Str>(&l)) return support::quoted_text(s->value);
      if (auto* n = std::get_if<ast::lit::Number>(&l)) {
      std::string t;
      support::append_float(t, n->value);
      return t;
    }
      if (auto* b = std::get_if<ast::lit::Bool>(&l)) return b->value ? "true" : "false";
      // What is left must be a duration; std::get throws if it is not. `5 seconds` gives `5
      // Seconds`.
      auto d = std::get<ast::lit::Duration>(l).value;
      return std::to_string(d.value) + " " + std::string(ast::kDurationUnitNames[static_cast<int>(d.unit)]);
    }
    std::string operator()(const ast::Identifier& i) const { return i.name; }
    std::string operator()(const ast::DottedAccess& d) const {
      std::string s;
      for (std::size_t i = 0; i < d.parts.size(); ++i) s += (i ? "." : "") + d.parts[i];
      return "dot(" + s + ")";
    }
    std::string operator()(const ast::BinaryOp& b) const {
      // The parentheses show how the parser grouped the operands: `x + 1` gives `(x Add 1.0)`.
      return "(" + render(*b.lhs) + " " + std::string(ast::kBinOpNames[static_cast<int>(b.op)]) +
             " " + render(*b.rhs) + ")";
    }
    std::string operator()(const ast::UnaryOp& u) const {
      return "(" + std::string(ast::kUnOpNames[static_cast<int>(u.op)]) + " " +
             render(*u.operand) + ")";
    }
    std::string operator()(const ast::FunctionCall& c) const {
      return c.name + "(" + render_args(c.args) + ")";
    }
    std::string operator()(const ast::ObjectLiteral& o) const {
      std::string s = "{";
      for (std::size_t i = 0; i < o.fields.size(); ++i)
        s += (i ? ", " : "") + o.fields[i].key + ": " + render(o.fields[i].value);
      return s + "}";
    }
    std::string operator()(const ast::ListLiteral& l) const {
      return "[" + render_args(l.items) + "]";
    }
    std::string operator()(const ast::StringInterpolation& si) const {
      std::string s = "interp(";
      for (std::size_t i = 0; i < si.parts.size(); ++i) {
        s += i ? ", " : "";
        if (auto* l = std::get_if<ast::part::Literal>(&si.parts[i])) s += support::quoted_text(l->text);
        else s += "{" + render(*std::get<ast::part::Interpolated>(si.parts[i]).expr) + "}";
      }
      return s + ")";
    }
  };
  // V has no catch-all, so a new expression kind without an overload stops the build here.
  return std::visit(V{}, e.kind);
}

inline std::string render_body(const std::vector<ast::Statement>& body) {
  std::string s = "{";
  for (std::size_t i = 0; i < body.size(); ++i) s += (i ? "; " : "") + render(body[i]);
  return s + "}";
}

struct StatementRenderer {
  std::string typed(const std::string& n, const std::optional<ast::QorvType>& t) const {
    return t ? n + ": " + render(*t) : n;
  }
  std::string operator()(const ast::SetVar& v) const {
    return "set " + typed(v.name, v.type_annotation) + " = " + render(v.value);
  }
  std::string operator()(const ast::ChangeVar& v) const {
    return "change " + v.name + " = " + render(v.value);
  }
  std::string operator()(const ast::KeepConst& v) const {
    return "keep " + typed(v.name, v.type_annotation) + " = " + render(v.value);
  }
  std::string operator()(const ast::WhenBlock& w) const {
    std::string s = "when " + render(w.condition) + " " + render_body(w.body);
    // An empty `otherwise` branch still shows as `otherwise {}`, which keeps it apart from an
    // absent one.
    if (w.otherwise) s += " otherwise " + render_body(*w.otherwise);
    return s;
  }
  std::string operator()(const ast::DoBlock& d) const { return "do " + render_body(d.body); }
  std::string operator()(const ast::EachLoop& e) const {
    return "each " + e.item + " in " + render(e.collection) + " " + render_body(e.body);
  }
  std::string operator()(const ast::WhileLoop& w) const {
    return "while " + render(w.condition) + " " + render_body(w.body);
  }
  std::string operator()(const ast::TryCatch& t) const {
    return "try " + render_body(t.try_body) + " catch" +
           (t.error_binding ? " " + *t.error_binding : std::string()) + " " +
           render_body(t.catch_body);
  }
  std::string operator()(const ast::StopStmt&) const { return "stop"; }
  std::string operator()(const ast::BreakStmt&) const { return "break"; }
  std::string operator()(const ast::WaitDuration& w) const {
    return "wait " + std::to_string(w.duration.value) + " " +
           std::string(ast::kDurationUnitNames[static_cast<int>(w.duration.unit)]);
  }
  std::string operator()(const ast::ReturnStmt& r) const {
    return r.value ? "return " + render(*r.value) : "return";
  }
  std::string operator()(const ast::DomainAction& d) const {
    std::string m(ast::display(d.module));
    // The prefix marks a module held by the Other alternative: `set locale "fr"` gives `domain
    // Other:locale set("fr")`.
    if (std::holds_alternative<ast::domain::Other>(d.module)) m = "Other:" + m;
    return "domain " + m + " " + d.verb + "(" + render_args(d.positional_args) + ")";
  }
  std::string operator()(const ast::ExprStmt& e) const { return "expr " + render(e.expr); }
  // Gives `other` for a statement kind with no overload above, where the build would otherwise
  // stop; for the kinds listed, the plain overload wins over the template. A struct local to a
  // function cannot have member templates, so this visitor cannot move into render the way V sits
  // there.
  template <class T>
  std::string operator()(const T&) const {
    return "other";
  }
};

inline std::string render(const ast::Statement& st) { return std::visit(StatementRenderer{}, st.kind); }

// Source to the rendering of the one check block's body, or the error text.
inline std::string body_of(std::string_view src) {
  auto p = parse_source("check t\n" + std::string(src) + "\nend");
  if (!p) return "error: " + p.error().message();
  return render_body(std::get<ast::CheckBlock>(p->items.at(0)).body);
}

// Parses the source as it is, with no check block around it, so a bare statement is refused as an
// item.
inline std::string error_of(std::string_view src) {
  auto p = parse_source(src);
  return p ? "ok" : p.error().message();
}

}  // namespace qorv::parser::test
