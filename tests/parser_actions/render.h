/*
 * Turns parsed statements and expressions into short strings, and runs the parser over test
 * sources, so that a case can compare text instead of walking a tree. `body_of` parses a whole
 * check block and `statement_of` a lone statement. The result goes to `render`, which visits the
 * variant with `StatementRenderer`, and that calls `render` again for the expressions inside,
 * handled by `ExprRenderer`. `body_of` and `statement_text` turn a failure into text starting with
 * "error: ", so good and bad input share one comparison.
 */
#pragma once
// Compact renderings of action statements for case tables, so an expected
// value reads like the statement it came from:
//   alert High "x"   notify Custom(pagerduty) To t m   ticket "t" none [owner: o]
//   domain firewall block(ip, a)   domain Other:logger rolling_file(l)
//   nerith Custom:classify(i)   expr move_into(x, y)
#include <string>
#include <string_view>
#include <variant>

#include "ast/ast.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "support/debug_writer.h"

namespace qorv::parser::actions_test {

// Declared ahead because `render_list` and `ExprRenderer` call it, while its definition needs
// `ExprRenderer` to be complete.
inline std::string render(const ast::Expr& e);

inline std::string render_list(const std::vector<ast::Expr>& xs) {
  std::string s;
  for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + render(xs[i]);
  return s;
}

// Children go back through `render`, so nesting works to any depth. An overload for the exact node
// type wins over the template, which takes the remaining kinds.
struct ExprRenderer {
  std::string operator()(const ast::Literal& l) const {
    if (auto* s = std::get_if<ast::lit::Str>(&l)) return support::quoted_text(s->value);
    if (auto* n = std::get_if<ast::lit::Number>(&l)) {
      std::string t;
      // Numbers pass through the float writer, which is why a source `1` is expected as `1.0`.
      support::append_float(t, n->value);
      return t;
    }
    if (auto* b = std::get_if<ast::lit::Bool>(&l)) return b->value ? "true" : "false";
    // Reached by a literal that is no string, number or bool. Its value is not shown, so two
    // different ones read alike.
    return "duration";
  }
  std::string operator()(const ast::Identifier& i) const { return i.name; }
  std::string operator()(const ast::DottedAccess& d) const {
    std::string s;
    for (std::size_t i = 0; i < d.parts.size(); ++i) s += (i ? "." : "") + d.parts[i];
    return s;
  }
  std::string operator()(const ast::BinaryOp& b) const {
    // Parentheses are written every time, so grouping stays visible: `"a" + b` gives `("a" Add
    // b)`. The enum value is the index, so `kBinOpNames` must keep the enum's order.
    return "(" + render(*b.lhs) + " " + std::string(ast::kBinOpNames[static_cast<int>(b.op)]) +
           " " + render(*b.rhs) + ")";
  }
  std::string operator()(const ast::FunctionCall& c) const {
    return c.name + "(" + render_list(c.args) + ")";
  }
  std::string operator()(const ast::ListLiteral& l) const { return "[" + render_list(l.items) + "]"; }
  template <class T>
  std::string operator()(const T&) const {
    return "<expr>";
  }
};

inline std::string render(const ast::Expr& e) { return std::visit(ExprRenderer{}, e.kind); }

inline std::string render_pairs(const ast::KeyValueList& kv) {
  // Pairs keep list order and repeated keys, as in `{a: 1.0, a: 2.0}`; an empty list gives `{}`.
  std::string s = "{";
  for (std::size_t i = 0; i < kv.size(); ++i)
    s += (i ? ", " : "") + kv[i].first + ": " + render(kv[i].second);
  return s + "}";
}

// Keeps an absent detail list (`none`) apart from an empty one (`{}`).
inline std::string render_details(const std::optional<ast::KeyValueList>& d) {
  return d ? render_pairs(*d) : "none";
}

struct StatementRenderer {
  std::string operator()(const ast::AlertAction& a) const {
    return "alert " + std::string(ast::kSeverityNames[static_cast<int>(a.severity)]) + " " +
           render(a.message);
  }
  std::string operator()(const ast::NotifyAction& n) const {
    // The variant index picks the name, so the table must follow the order of the platform
    // alternatives.
    std::string p(ast::kNotifyPlatformNames[n.platform.index()]);
    if (auto* c = std::get_if<ast::platform::Custom>(&n.platform)) p += "(" + c->text + ")";
    return "notify " + p + " " +
           std::string(ast::kTargetKindNames[static_cast<int>(n.target_kind)]) + " " +
           render(n.target) + " " + render(n.message);
  }
  std::string operator()(const ast::PagerAction& p) const { return "pager " + render(p.message); }
  std::string operator()(const ast::WebhookAction& w) const {
    return "webhook " + render(w.url) + " " + render_pairs(w.body);
  }
  std::string operator()(const ast::TicketAction& t) const {
    std::string s = "ticket " + render(t.title) + " " +
                    (t.severity ? std::string(ast::kSeverityNames[static_cast<int>(*t.severity)])
                                : std::string("none")) +
                    " [";
    // Fields appear in stored order and are not merged, so a repeated `owner` shows twice.
    for (std::size_t i = 0; i < t.extra.size(); ++i)
      s += (i ? ", " : "") + t.extra[i].name + ": " + render(t.extra[i].value);
    return s + "]";
  }
  std::string operator()(const ast::DomainAction& d) const {
    std::string m(ast::display(d.module));
    // The prefix keeps a module held as plain text from reading like a built-in one of the same
    // name.
    if (std::holds_alternative<ast::domain::Other>(d.module)) m = "Other:" + m;
    std::string s = "domain " + m + " " + d.verb + "(" + render_list(d.positional_args) + ")";
    // Only the presence of named arguments is shown; a case that cares about their names or values
    // has to inspect the tree.
    return d.named_args.empty() ? s : s + " +named";
  }
  std::string operator()(const ast::EvidenceRecord& e) const {
    return "evidence " + render(e.title) + " " + render_details(e.details);
  }
  std::string operator()(const ast::ProofMake& p) const {
    return "proof " + render(p.proof_type) + " " + render_details(p.details);
  }
  std::string operator()(const ast::AuditLog& a) const {
    return "audit " + render(a.event) + " " + render_details(a.details);
  }
  std::string operator()(const ast::ExportReport& e) const {
    return "export " + render(e.format) + " " + render(e.path);
  }
  std::string operator()(const ast::HashVerify& h) const {
    return "hash " + render(h.file) + " " + render(h.expected_hash);
  }
  std::string operator()(const ast::SignArtifact& s) const { return "sign " + render(s.artifact); }
  std::string operator()(const ast::VeltrixAnchor& v) const {
    return "veltrix-anchor " + render(v.evidence_pack_id);
  }
  std::string operator()(const ast::VeltrixVerify& v) const {
    return "veltrix-verify " + render(v.file);
  }
  std::string operator()(const ast::VeltrixNotarize& v) const {
    return "veltrix-notarize " + render(v.report);
  }
  std::string operator()(const ast::NerithAction& n) const {
    std::string v(ast::kNerithVerbNames[n.verb.index()]);
    if (auto* c = std::get_if<ast::nerith::Custom>(&n.verb)) v += ":" + c->text;
    std::string s = "nerith " + v + "(" + render_list(n.args) + ")";
    return n.named_args.empty() ? s : s + " +named";
  }
  std::string operator()(const ast::ExprStmt& e) const { return "expr " + render(e.expr); }
  template <class T>
  std::string operator()(const T&) const {
    // Statement kinds without an overload all give this same word.
    return "other";
  }
};

inline std::string render(const ast::Statement& st) {
  return std::visit(StatementRenderer{}, st.kind);
}

inline std::string render_body(const std::vector<ast::Statement>& body) {
  std::string s;
  for (std::size_t i = 0; i < body.size(); ++i) s += (i ? "; " : "") + render(body[i]);
  return s;
}

// The statements of one check block around `src`, or "error: " and the text.
inline std::string body_of(std::string_view src) {
  // The newline before `end` keeps it off the last line of `src`. A statement that runs out of
  // input here therefore meets the `End` token, not `Eof`.
  auto p = parse_source("check t\n" + std::string(src) + "\nend");
  if (!p) return "error: " + p.error().message();
  // Only the first item is rendered. `at` and `std::get` throw if there is none or it is not a
  // check block.
  return render_body(std::get<ast::CheckBlock>(p->items.at(0)).body);
}

// One statement parsed from `src` alone, so the input may end inside it.
inline PResult<ast::Statement> statement_of(std::string_view src) {
  auto tokens = lexer::lex(src);
  // A lexer error is wrapped as a parse error, so callers handle one error type.
  if (!tokens) return std::unexpected(ParseError{tokens.error()});
  Parser p(std::move(*tokens));
  // Stops after one statement; tokens left behind it are not reported.
  return p.parse_statement();
}

inline std::string statement_text(std::string_view src) {
  auto st = statement_of(src);
  return st ? render(*st) : "error: " + st.error().message();
}

}  // namespace qorv::parser::actions_test
