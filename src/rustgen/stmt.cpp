// Statement translation: each statement kind into complete Rust lines.
#include <fmt/format.h>

#include "rustgen/internal.h"
#include "rustgen/rustgen.h"

namespace qorv::rustgen {
namespace {

template <class... F>
struct Overload : F... {
  using F::operator()...;
};

using Body = std::vector<ast::Statement>;

struct Emitter {
  std::string& out;
  std::size_t indent;
  bool in_function;  // a translated `define`: values returned are converted to its type


  template <class... A>
  void line(fmt::format_string<A...> f, A&&... a) {
    out.append(indent, ' ');
    fmt::vformat_to(std::back_inserter(out), f, fmt::make_format_args(a...));
    out += '\n';
  }

  void body(const Body& stmts) const;
  void operator()(const ast::Statement& s);
};

std::string kv_vec(const ast::KeyValueList& list) {
  std::string out = "vec![";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += "(\"";
    append_escaped(out, list[i].first);
    out += "\".to_string(), " + emit_expr(list[i].second) + ".to_string())";
  }
  return out + "]";
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  return out + "\"";
}

// The argument after `word`, translated, or the default text.
std::string marked(const std::vector<ast::Expr>& args, std::string_view word, std::string_view fallback) {
  const ast::Expr* e = find_after_word(args, word);
  return e ? emit_expr(*e) : std::string(fallback);
}
std::string optional_of(const std::vector<ast::Expr>& args, std::string_view word) {
  const ast::Expr* e = find_after_word(args, word);
  return e ? "Some(" + emit_expr(*e) + ")" : "None";
}
bool leads_with(const std::vector<ast::Expr>& args, std::string_view word) {
  if (args.empty()) return false;
  const auto* id = std::get_if<ast::Identifier>(&args.front().kind);
  return id && id->name == word;
}

// Control flow that would leave a closure instead of the enclosing function
// or loop: such a try body is not wrapped in one.
bool has_jump(const Body& stmts) {
  for (const auto& s : stmts) {
    bool jump = std::visit(Overload{
                               [](const ast::StopStmt&) { return true; },
                               [](const ast::BreakStmt&) { return true; },
                               [](const ast::ReturnStmt&) { return true; },
                               [](const ast::WhenBlock& w) { return has_jump(w.body) || (w.otherwise && has_jump(*w.otherwise)); },
                               [](const ast::DoBlock& d) { return has_jump(d.body); },
                               [](const ast::EachLoop& e) { return has_jump(e.body); },
                               [](const ast::WhileLoop& w) { return has_jump(w.body); },
                               [](const ast::TryCatch& t) { return has_jump(t.try_body) || has_jump(t.catch_body); },
                               [](const auto&) { return false; },
                           },
                           s.kind);
    if (jump) return true;
  }
  return false;
}

void Emitter::body(const Body& stmts) const {
  Emitter inner{out, indent + 2, in_function};
  for (const auto& s : stmts) inner(s);
}

void domain(Emitter& e, const ast::DomainAction& a) {
  const std::string_view module = ast::display(a.module);
  const auto& args = a.positional_args;
  const std::string& verb = a.verb;
  auto is = [&](std::string_view m, std::string_view v) { return module == m && verb == v; };
  if (is("firewall", "block")) {
    std::string period = "None";
    for (const auto& n : a.named_args) {
      if (n.name != "for") continue;
      const auto* lit = std::get_if<ast::Literal>(&n.value.kind);
      const auto* d = lit ? std::get_if<ast::lit::Duration>(lit) : nullptr;
      if (d) period = fmt::format("Some(Duration::from_secs({}))", duration_seconds(d->value));
      break;
    }
    return e.line("firewall_block({}, {});", marked(args, "ip", "\"<cidr>\""), period);
  }
  if (is("firewall", "allow")) return e.line("firewall_allow({});", marked(args, "ip", "\"<cidr>\""));
  if (is("edr", "scan")) return e.line("edr_scan_host({});", marked(args, "host", "\"<host>\""));
  if (is("edr", "kill"))
    return e.line("edr_kill_process({}, {});", marked(args, "host", "\"<host>\""), marked(args, "pid", "0"));
  if (is("edr", "isolate")) return e.line("edr_isolate_host({});", marked(args, "host", "\"<host>\""));
  if (is("edr", "quarantine"))
    return e.line("edr_quarantine_path({}, {});", marked(args, "host", "\"<host>\""),
                  marked(args, "path", "\"<path>\""));
  if (is("iam", "lock")) return e.line("iam_lock_user({});", marked(args, "user", "\"<user>\""));
  if (is("iam", "unlock")) return e.line("iam_unlock_user({});", marked(args, "user", "\"<user>\""));
  if (is("iam", "revoke")) return e.line("iam_revoke_sessions({});", marked(args, "user", "\"<user>\""));
  if (is("iam", "enable")) return e.line("iam_enable_mfa({});", marked(args, "user", "\"<user>\""));
  if (is("aws", "block")) {
    if (!leads_with(args, "public")) return e.line("// TODO: aws block variant not handled");
    return e.line("aws_block_public_bucket({});", marked(args, "bucket", "\"<bucket>\""));
  }
  if (is("aws", "rotate")) return e.line("aws_rotate_keys({});", optional_of(args, "user"));
  if (is("aws", "revoke")) {
    if (!leads_with(args, "ingress")) return e.line("// TODO: aws revoke variant not handled");
    return e.line("aws_revoke_ingress({}, {});", marked(args, "sg", "\"<sg>\""), marked(args, "rule", "\"<rule>\""));
  }
  if (is("aws", "snapshot")) return e.line("aws_snapshot_instance({});", marked(args, "instance", "\"<id>\""));
  if (is("aws", "guardduty")) {
    if (!leads_with(args, "findings")) return e.line("// TODO: aws guardduty variant not handled");
    return e.line("aws_guardduty_findings({});", optional_of(args, "detector"));
  }
  if (is("aws", "cloudtrail"))
    return e.line("aws_cloudtrail_on({}, {});", leads_with(args, "on") ? "true" : "false", optional_of(args, "trail"));
  if (is("ycf", "drift")) return e.line("ycf_drift_check_baseline({});", marked(args, "baseline", "\"current\""));
  if (is("ycf", "gap")) return e.line("ycf_gap_report({});", marked(args, "output", "\"quiltar_report.html\""));
  if (is("ycf", "map")) return e.line("ycf_map_control({});", marked(args, "control", "\"<control>\""));
  if (is("quiltar", "generate")) return e.line("quiltar_generate_evidence_pack();");
  if (is("quiltar", "timeline"))
    return e.line("quiltar_timeline_add({}, {});", marked(args, "event", "\"<desc>\""), marked(args, "time", "\"now\""));
  if (is("quiltar", "export")) return e.line("quiltar_export_html({});", marked(args, "to", "\"quiltar_report.html\""));
  if (is("quiltar", "build")) {
    if (leads_with(args, "dashboard")) return e.line("quiltar_build_dashboard();");
    return e.line("// TODO: quiltar build variant not handled");
  }
  std::string list = "vec![";
  if (args.empty()) list += ' ';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) list += ", ";
    list += "format!(\"{}\", " + emit_expr(args[i]) + ")";
  }
  list += ']';
  e.line("domain_stub({}, {}, {});", quoted(module), quoted(verb), list);
}

void nerith(Emitter& e, const ast::NerithAction& a) {
  const std::string_view verb = ast::display(a.verb);
  const auto& args = a.args;
  auto subject = [&](std::string_view lead) -> const ast::Expr* {
    std::size_t at = leads_with(args, lead) ? 1 : 0;
    return at < args.size() ? &args[at] : nullptr;
  };
  if (verb == "ask" || verb == "risk_score" || verb == "generate_steps") {
    if (args.empty()) return e.line("// nerith {} missing arg", verb);
    return e.line("nerith_{}({});", verb, emit_expr(args.front()));
  }
  if (verb == "explain" || verb == "extract_ioc") {
    if (args.empty()) return e.line("// nerith {} missing arg", verb);
    const bool explain = verb == "explain";
    const ast::Expr* s = subject(explain ? "event" : "from");
    if (!s) return e.line("// nerith {} missing {}", verb, explain ? "event" : "text");
    return e.line("{}({});", explain ? "nerith_explain_event" : "nerith_extract_ioc", emit_expr(*s));
  }
  e.line("nerith_call({});", quoted(verb));
}

constexpr std::string_view kSeverity[] = {"\"critical\"", "\"high\"", "\"medium\"", "\"low\"", "\"low\""};

void Emitter::operator()(const ast::Statement& s) {
  std::visit(
      Overload{
          [&](const ast::SetVar& v) { line("let mut {} = {};", rust_ident(v.name), emit_expr(v.value)); },
          [&](const ast::ChangeVar& v) { line("{} = {};", rust_ident(v.name), emit_expr(v.value)); },
          [&](const ast::KeepConst& v) { line("let {} = {};", rust_ident(v.name), emit_expr(v.value)); },
          [&](const ast::WhenBlock& w) {
            line("if {} {{", emit_expr(w.condition));
            body(w.body);
            if (w.otherwise) {
              line("}} else {{");
              body(*w.otherwise);
            }
            line("}}");
          },
          [&](const ast::DoBlock& d) {
            line("{{ // do ... end");
            body(d.body);
            line("}}");
          },
          [&](const ast::EachLoop& l) {
            line("for {} in {} {{", rust_ident(l.item), emit_expr(l.collection));
            body(l.body);
            line("}}");
          },
          [&](const ast::WhileLoop& w) {
            line("while {} {{", emit_expr(w.condition));
            body(w.body);
            line("}}");
          },
          [&](const ast::TryCatch& t) {
            const std::string err = t.error_binding ? rust_ident(*t.error_binding) : "_";
            if (has_jump(t.try_body)) {
              // stop/break/return must keep their meaning: the try body runs
              // in place, and only a failure it cannot raise reaches the catch.
              line("{{ // try");
              body(t.try_body);
              line("}}");
              line("if false {{ // catch");
              Emitter{out, indent + 2, in_function}.line("let {}: String = String::new();", err);
              body(t.catch_body);
              line("}}");
              return;
            }
            line("if let Err(qorv_failure) = std::panic::catch_unwind(std::panic::AssertUnwindSafe(|| {{ // try");
            body(t.try_body);
            line("}})) {{ // catch");
            Emitter{out, indent + 2, in_function}.line("let {}: String = panic_text(&qorv_failure);", err);
            body(t.catch_body);
            line("}}");
          },
          [&](const ast::StopStmt&) { line("return;"); },
          [&](const ast::WaitDuration& w) {
            line("std::thread::sleep(Duration::from_secs({}));", duration_seconds(w.duration));
          },
          [&](const ast::BreakStmt&) { line("break;"); },
          [&](const ast::ReturnStmt& r) {
            if (!r.value) return line("return;");
            if (in_function) return line("return ({}).into();", emit_expr(*r.value));
            line("return {};", emit_expr(*r.value));
          },
          [&](const ast::AlertAction& a) {
            line("alert({}, {});", kSeverity[static_cast<std::size_t>(a.severity)], emit_expr(a.message));
          },
          [&](const ast::NotifyAction& n) {
            static constexpr std::string_view kWord[] = {"slack", "teams", "email", "pager", "webhook", "custom"};
            const std::string_view word = kWord[n.platform.index()];
            if (word == "pager" || word == "custom") return line("notify(\"{}\", {});", word, emit_expr(n.message));
            line("notify_{}({}, {});", word, emit_expr(n.target), emit_expr(n.message));
          },
          [&](const ast::PagerAction& p) { line("pager_trigger({});", emit_expr(p.message)); },
          [&](const ast::WebhookAction& w) { line("webhook_send({}, {});", emit_expr(w.url), kv_vec(w.body)); },
          [&](const ast::TicketAction&) { line("// TODO: statement not handled in phase 1"); },
          [&](const ast::DomainAction& a) { domain(*this, a); },
          [&](const ast::EvidenceRecord& r) {
            if (!r.details) return line("evidence_record({});", emit_expr(r.title));
            line("evidence_record_kv({}, {});", emit_expr(r.title), kv_vec(*r.details));
          },
          [&](const ast::ProofMake& p) {
            if (!p.details) return line("proof_make({});", emit_expr(p.proof_type));
            line("proof_make_kv({}, {});", emit_expr(p.proof_type), kv_vec(*p.details));
          },
          [&](const ast::AuditLog& a) {
            if (!a.details) return line("audit_log({});", emit_expr(a.event));
            line("audit_log_kv({}, {});", emit_expr(a.event), kv_vec(*a.details));
          },
          [&](const ast::ExportReport& x) { line("export_report({}, {});", emit_expr(x.format), emit_expr(x.path)); },
          [&](const ast::HashVerify&) { line("// TODO: statement not handled in phase 1"); },
          [&](const ast::SignArtifact&) { line("// TODO: statement not handled in phase 1"); },
          [&](const ast::VeltrixAnchor& v) { line("veltrix_anchor({});", emit_expr(v.evidence_pack_id)); },
          [&](const ast::VeltrixVerify& v) { line("veltrix_verify_file({});", emit_expr(v.file)); },
          [&](const ast::VeltrixNotarize& v) { line("veltrix_notarize_report({});", emit_expr(v.report)); },
          [&](const ast::NerithAction& a) { nerith(*this, a); },
          [&](const ast::ExprStmt& x) { line("let _ = {};", emit_expr(x.expr)); },
      },
      s.kind);
}

}  // namespace

void emit_stmt(const ast::Statement& stmt, std::string& out, std::size_t indent) {
  Emitter{out, indent, false}(stmt);
}

void emit_function_body(const std::vector<ast::Statement>& body, std::string& out) {
  Emitter e{out, 2, true};
  for (const auto& s : body) e(s);
}

}  // namespace qorv::rustgen
