// Statement translation: each statement kind into complete Rust lines.
#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "ast/action_words.h"
#include "ast/walk.h"
#include "facts/facts.h"
#include "rustgen/internal.h"
#include "rustgen/rustgen.h"
#include "rustgen/templates.h"
#include "support/overload.h"

namespace qorv::rustgen {
namespace {

using support::Overload;

using Body = std::vector<ast::Statement>;

struct Emitter {
  std::string& out;
  std::size_t indent;
  Ctx& ctx;
  bool in_define;
  Ty ret;
  std::uint32_t line_no = 0;
  int loops = 0;  // loops around the statement: a break outside one does nothing, as in a run

  template <class... A>
  void line(fmt::format_string<A...> f, A&&... a) {
    out.append(indent, ' ');
    fmt::vformat_to(std::back_inserter(out), f, fmt::make_format_args(a...));
    if (comment_line) fmt::format_to(std::back_inserter(out), " // line {}", std::exchange(comment_line, 0));
    out += '\n';
  }
  Typed ex(const ast::Expr& e) { return emit_typed(e, ctx); }
  std::string text(const ast::Expr& e) { return text_of(ex(e)); }
  Emitter nested() const { return Emitter{out, indent + 2, ctx, in_define, ret, line_no, loops}; }

  void body(const Body& stmts, int more_loops = 0) {
    ctx.scopes.emplace_back();
    Emitter inner = nested();
    inner.loops += more_loops;
    ctx.path.push_back({&stmts, 0, current});
    for (std::size_t i = 0; i < stmts.size(); ++i) {
      ctx.path.back().index = i;
      inner(stmts[i]);
    }
    ctx.path.pop_back();
    ctx.scopes.pop_back();
  }
  void untranslated(std::string_view what) {
    ctx.warn(line_no, what);
    std::string quoted;
    append_escaped(quoted, what);
    line("untranslated(\"{}\");", quoted);
  }
  void assign(const std::string& name, const ast::Expr& value, bool constant, bool change = false);
  void mark_movable(const ast::Expr& value, const std::string* target);
  bool in_place(const std::string& name, const ast::Expr& value);
  void each_loop(const ast::EachLoop& l);
  void try_catch(const ast::TryCatch& t);
  void return_stmt(const ast::ReturnStmt& r);
  void operator()(const ast::Statement& s);

  // The playbook line still to be named on the statement's first Rust line
  // (last, so that positional initialisers above are unaffected).
  std::uint32_t comment_line = 0;
  // The statement being translated: the owner of the bodies it holds.
  const ast::Statement* current = nullptr;
};

// How a statement list treats a variable's value from some point on: it
// may read it, give it a new value before any read, or leave it alone.
// Anything this does not follow closely (actions, alerts, breaks, ...)
// counts as a read.
enum class Use { Clear, Read, Killed };

void count_name(const ast::Expr& e, std::string_view name, int& n);

void count_parts(const ast::StringInterpolation& s, std::string_view name, int& n) {
  for (const auto& part : s.parts)
    if (const auto* x = std::get_if<ast::part::Interpolated>(&part)) count_name(*x->expr, name, n);
}

void count_name(const ast::Expr& e, std::string_view name, int& n) {
  std::visit(Overload{
                 [](const ast::Literal&) {},
                 [&](const ast::Identifier& id) { n += id.name == name; },
                 [&](const ast::DottedAccess& d) { n += !d.parts.empty() && d.parts.front() == name; },
                 [&](const ast::BinaryOp& b) {
                   count_name(*b.lhs, name, n);
                   count_name(*b.rhs, name, n);
                 },
                 [&](const ast::UnaryOp& u) { count_name(*u.operand, name, n); },
                 [&](const ast::FunctionCall& c) {
                   for (const auto& a : c.args) count_name(a, name, n);
                 },
                 [&](const ast::ObjectLiteral& o) {
                   for (const auto& f : o.fields) count_name(f.value, name, n);
                 },
                 [&](const ast::ListLiteral& l) {
                   for (const auto& i : l.items) count_name(i, name, n);
                 },
                 [&](const ast::StringInterpolation& s) { count_parts(s, name, n); },
             },
             e.kind);
}

// Every name an expression reads.
void names_in(const ast::Expr& e, std::set<std::string_view>& out) {
  std::visit(Overload{
                 [](const ast::Literal&) {},
                 [&](const ast::Identifier& id) { out.insert(id.name); },
                 [&](const ast::DottedAccess& d) {
                   if (!d.parts.empty()) out.insert(d.parts.front());
                 },
                 [&](const ast::BinaryOp& b) {
                   names_in(*b.lhs, out);
                   names_in(*b.rhs, out);
                 },
                 [&](const ast::UnaryOp& u) { names_in(*u.operand, out); },
                 [&](const ast::FunctionCall& c) {
                   for (const auto& a : c.args) names_in(a, out);
                 },
                 [&](const ast::ObjectLiteral& o) {
                   for (const auto& f : o.fields) names_in(f.value, out);
                 },
                 [&](const ast::ListLiteral& l) {
                   for (const auto& i : l.items) names_in(i, out);
                 },
                 [&](const ast::StringInterpolation& s) {
                   for (const auto& part : s.parts)
                     if (const auto* x = std::get_if<ast::part::Interpolated>(&part)) names_in(*x->expr, out);
                 },
             },
             e.kind);
}

bool mentions(const ast::Expr& e, std::string_view name) {
  int n = 0;
  count_name(e, name, n);
  return n > 0;
}

Use use_in(const Body& stmts, std::size_t from, std::size_t to, std::string_view name);

// Any use at all inside a nested body counts as a read: its statements
// may not run, or run more than once.
bool touches(const Body& stmts, std::string_view name) { return use_in(stmts, 0, stmts.size(), name) != Use::Clear; }

Use use_of(const ast::Statement& s, std::string_view name) {
  return std::visit(
      Overload{
          [&](const ast::SetVar& v) { return mentions(v.value, name) ? Use::Read : v.name == name ? Use::Killed : Use::Clear; },
          [&](const ast::ChangeVar& v) { return mentions(v.value, name) ? Use::Read : v.name == name ? Use::Killed : Use::Clear; },
          [&](const ast::KeepConst& v) { return mentions(v.value, name) || v.name == name ? Use::Read : Use::Clear; },
          [&](const ast::WhenBlock& w) {
            const bool read = mentions(w.condition, name) || touches(w.body, name) || (w.otherwise && touches(*w.otherwise, name));
            return read ? Use::Read : Use::Clear;
          },
          [&](const ast::DoBlock& d) { return touches(d.body, name) ? Use::Read : Use::Clear; },
          [&](const ast::EachLoop& l) {
            // The loop's name takes each item: inside, the old value is not read.
            if (mentions(l.collection, name)) return Use::Read;
            return l.item != name && touches(l.body, name) ? Use::Read : Use::Clear;
          },
          [&](const ast::WhileLoop& w) { return mentions(w.condition, name) || touches(w.body, name) ? Use::Read : Use::Clear; },
          [&](const ast::TryCatch& t) {
            const bool read = touches(t.try_body, name) || touches(t.catch_body, name) || t.error_binding == name;
            return read ? Use::Read : Use::Clear;
          },
          [&](const ast::ReturnStmt& r) { return r.value && mentions(*r.value, name) ? Use::Read : Use::Clear; },
          [&](const ast::ExprStmt& x) { return mentions(x.expr, name) ? Use::Read : Use::Clear; },
          [&](const ast::StopStmt&) { return Use::Clear; },
          [&](const auto&) { return Use::Read; },
      },
      s.kind);
}

Use use_in(const Body& stmts, std::size_t from, std::size_t to, std::string_view name) {
  for (std::size_t i = from; i < to && i < stmts.size(); ++i)
    if (const Use u = use_of(stmts[i], name); u != Use::Clear) return u;
  return Use::Clear;
}

// Whether no path from the statement being translated reads `name` before
// giving it a new value (or leaving the function).
bool in_try(const Ctx& ctx) {
  for (const auto& f : ctx.path)
    if (f.owner && std::holds_alternative<ast::TryCatch>(f.owner->kind)) return true;
  return false;
}

bool dead_after(const Ctx& ctx, std::string_view name) {
  // Inside a try a failure after the move leads to the catch, which may read it.
  if (in_try(ctx)) return false;
  for (std::size_t level = ctx.path.size(); level-- > 0;) {
    const Ctx::Frame& f = ctx.path[level];
    if (const Use u = use_in(*f.body, f.index + 1, f.body->size(), name); u != Use::Clear) return u == Use::Killed;
    if (!f.owner) return true;  // the end of the function
    if (const auto* w = std::get_if<ast::WhileLoop>(&f.owner->kind)) {
      // The next turn: the condition, then the body up to here again.
      if (mentions(w->condition, name) || use_in(*f.body, 0, f.index + 1, name) != Use::Killed) return false;
    } else if (const auto* e = std::get_if<ast::EachLoop>(&f.owner->kind)) {
      if (e->item != name && use_in(*f.body, 0, f.index + 1, name) != Use::Killed) return false;
    } else if (!std::holds_alternative<ast::WhenBlock>(f.owner->kind) && !std::holds_alternative<ast::DoBlock>(f.owner->kind)) {
      return false;  // a try's body may fail part way, and its catch go on
    }
    // After the loop or block: on in the list that holds it.
  }
  return false;
}

std::string kv_vec(const ast::KeyValueList& list, Emitter& e) {
  std::string out = "vec![";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += "(\"";
    append_escaped(out, list[i].first);
    out += "\".to_string(), " + convert(e.ex(list[i].second), Ty::Text) + ")";
  }
  return out + "]";
}

std::string quoted(std::string_view text) {
  std::string out = "\"";
  append_escaped(out, text);
  return out + "\"";
}

bool is_word(const ast::Expr& e, std::string_view word) {
  const auto* id = std::get_if<ast::Identifier>(&e.kind);
  return id && id->name == word;
}
bool leads_with(const std::vector<ast::Expr>& args, std::string_view word) {
  return !args.empty() && is_word(args.front(), word);
}

// The arguments of a phrase action, filled by marker word: the argument
// after "host", "ip", ... when the marker is written, else the next
// argument that is no marker word (as `edr isolate infected` writes it).
// A name that holds a value (`iam lock account user` with a variable
// `user`) is that value, never a marker.
struct Fillers {
  const std::vector<ast::Expr>& args;
  std::vector<std::string_view> words;
  const Ctx& ctx;
  std::vector<bool> used;

  Fillers(const std::vector<ast::Expr>& a, std::vector<std::string_view> w, const Ctx& c)
      : args(a), words(std::move(w)), ctx(c), used(a.size(), false) {
    for (std::size_t i = 0; i < args.size(); ++i)
      for (auto word : words)
        if (marker(i, word)) used[i] = true;
  }
  bool marker(std::size_t i, std::string_view word) const {
    return is_word(args[i], word) && !ctx.is_value(word);
  }
  // Only the argument after the marker `word`.
  const ast::Expr* marked(std::string_view word) {
    for (std::size_t i = 0; i < args.size(); ++i)
      if (marker(i, word)) {
        if (i + 1 < args.size() && !used[i + 1]) {
          used[i + 1] = true;
          return &args[i + 1];
        }
        return nullptr;
      }
    return nullptr;
  }
  const ast::Expr* next() {
    for (std::size_t i = 0; i < args.size(); ++i)
      if (!used[i]) {
        used[i] = true;
        return &args[i];
      }
    return nullptr;
  }
  const ast::Expr* get(std::string_view word) {
    for (std::size_t i = 0; i < args.size(); ++i)
      if (marker(i, word)) return marked(word);
    return next();
  }
};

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

// The action's site as the gate reads it, from the facts table: the
// module's one name, the verb, the kind of its targets without a marker,
// what the source fixes of each argument (ast::action_forms, with a
// duration literal marked as the option it is: generated values have no
// duration kind of their own), whether its targets are judged and whether
// it is kinetic. gate_classify reads the forms as facts::classify does.
std::string gate_site_value(const ast::DomainAction& a) {
  const std::string_view word = ast::display(a.module);
  const facts::ModuleFacts* m = facts::find_module(word);
  const std::string_view module = m ? m->name : std::string_view("unknown");
  std::string forms = ast::action_forms(a);
  for (std::size_t i = 0; i < a.positional_args.size(); ++i)
    if (ast::is_duration_literal(a.positional_args[i])) forms[i] = static_cast<char>(0xFF);
  std::string bytes;
  for (std::size_t i = 0; i < forms.size(); ++i)
    bytes += fmt::format("{}{}", i ? ", " : "", static_cast<unsigned>(static_cast<unsigned char>(forms[i])));
  const bool judged = module != "fs" && facts::is_restricting_verb(module, a.verb);
  return fmt::format(
      "GateSite {{ module: {}, verb: {}, folded: {}, kind: {}, forms: &[{}], judged: {}, kinetic: {} }}",
      quoted(module), quoted(a.verb), quoted(facts::fold_verb(a.verb)),
      static_cast<int>(m ? m->kind : facts::TargetKind::Name), bytes, judged, facts::is_kinetic_verb(module, a.verb));
}

std::string gate_site(const ast::DomainAction& a) { return "static QORV_SITE: GateSite = " + gate_site_value(a) + ";"; }

// The action's entry of qorv_fixed(): its site and what the source fixes of
// its arguments.
void gather_fixed(const ast::DomainAction& a) {
  FixedSink* sink = tl_fixed;
  if (!sink || !sink->fixed) return;
  const auto it = sink->fixed->actions.find(a.span.start);
  if (it == sink->fixed->actions.end() || !sink->done.insert(a.span.start).second) return;
  std::string& out = sink->text;
  out += "    (" + gate_site_value(a) + ", vec![";
  for (const auto& [index, v] : it->second) {
    out += "(" + std::to_string(index) + ", ";
    if (v.number)
      out += fmt::format("QValue::Number({}f64)", *v.number);
    else
      out += "qstr(" + quoted(v.text) + ".to_string())";
    out += "), ";
  }
  out += "]),\n";
}

void domain(Emitter& e, const ast::DomainAction& a) {
  gather_fixed(a);
  // The module's one name and the verb folded, as the machine reads them.
  const std::string module = facts::canonical_module(ast::display(a.module));
  const auto& args = a.positional_args;
  const std::string verb = facts::fold_verb(a.verb);
  auto is = [&](std::string_view m, std::string_view v) { return module == m && verb == v; };
  // Every argument is worked out once, in order, then judged by the gate,
  // which leaves each target in its canonical form: what is shown and done
  // below is what was judged.
  std::string list = "vec![";
  for (std::size_t i = 0; i < args.size(); ++i) list += (i ? ", " : "") + convert(e.ex(args[i]), Ty::Val);
  for (const auto& n : a.named_args) list += (list.size() > 5 ? ", " : "") + convert(e.ex(n.value), Ty::Val);
  list += "]";
  e.line("{{ {}", gate_site(a));
  Emitter in = e.nested();
  in.line("let mut qa: Vec<QValue> = {};", list);
  in.line("gate_action(&QORV_SITE, &mut qa);");
  // The fs module changes real files: judged as the file it would change.
  if (module == "fs" && (verb == "write" || verb == "append" || verb == "delete") && !args.empty())
    in.line("if let QValue::String(p) = &qa[0] {{ gate_file({}, p, {}); }}",
            verb == "delete" ? "\"delete\"" : "\"write\"", verb == "delete");
  // The value of an argument, by its place.
  auto at = [&](const ast::Expr* x) {
    const std::size_t i = static_cast<std::size_t>(x - args.data());
    return Typed{"qa[" + std::to_string(i) + "]", Ty::Val, true, false};
  };
  // The things acted on: every argument before the options that is not a
  // marker word holding nothing, as the run hands them to the adapter.
  const std::string targets = "&gate_targets(&QORV_SITE, &qa)";
  auto plain = [&](const ast::Expr* x, std::string_view fallback) {
    return x ? text_of(at(x)) : std::string(fallback);
  };
  auto optional = [&](const ast::Expr* x) {
    if (!x) return std::string("None");
    return "Some(q_text(" + pass(at(x), 'V') + ").as_str())";
  };
  auto done = [&](std::string call) {
    in.line("{}", call);
    e.line("}}");
  };
  auto untranslated = [&](std::string_view what) {
    e.ctx.warn(e.line_no, what);
    done("untranslated(" + quoted(what) + ");");
  };
  if (is("firewall", "block") || is("firewall", "allow")) {
    if (is("firewall", "allow")) return done("firewall_allow(" + targets + ");");
    // The period: a `for` clause however the parser kept it, or a duration
    // given among the arguments.
    std::string period = "None";
    for (std::size_t k = 0; k < a.named_args.size(); ++k)
      if (a.named_args[k].name == "for" && period == "None")
        period = "Some(" + convert(Typed{"qa[" + std::to_string(args.size() + k) + "]", Ty::Val, true, false}, Ty::Dur) + ")";
    for (std::size_t i = 0; i < args.size() && period == "None"; ++i)
      if (is_word(args[i], "for") && i + 1 < args.size()) period = "Some(" + convert(at(&args[i + 1]), Ty::Dur) + ")";
    for (std::size_t i = 0; i < args.size() && period == "None"; ++i)
      if (const auto* lit = std::get_if<ast::Literal>(&args[i].kind); lit && std::holds_alternative<ast::lit::Duration>(*lit))
        period = "Some(" + convert(e.ex(args[i]), Ty::Dur) + ")";
    return done("firewall_block(" + targets + ", " + period + ");");
  }
  struct Simple {
    std::string_view module, verb, fn;
  };
  static constexpr Simple kSimple[] = {
      {"edr", "scan", "edr_scan_host"},         {"edr", "isolate", "edr_isolate_host"},
      {"iam", "lock", "iam_lock_user"},         {"iam", "unlock", "iam_unlock_user"},
      {"iam", "revoke", "iam_revoke_sessions"}, {"iam", "enable", "iam_enable_mfa"},
      {"aws", "snapshot", "aws_snapshot_instance"},
  };
  for (const auto& s : kSimple)
    if (is(s.module, s.verb)) return done(std::string(s.fn) + "(" + targets + ");");
  // The second role is filled first when its marker is written, so that
  // `edr kill process 4242` or `edr quarantine file "x"` do not put the one
  // argument in the host's place.
  if (is("edr", "kill") || is("edr", "quarantine")) {
    const bool kill = is("edr", "kill");
    Fillers f(args, kill ? std::vector<std::string_view>{"host", "pid", "process"}
                         : std::vector<std::string_view>{"host", "path", "file"},
              e.ctx);
    const ast::Expr* second = kill ? f.marked("pid") : f.marked("path");
    if (!second) second = kill ? f.marked("process") : f.marked("file");
    const ast::Expr* host = f.marked("host");
    if (!host) host = f.next();
    if (!second) second = f.next();
    const std::string role = host ? "q_text(&" + at(host).code + ")" : "String::new()";
    const std::string other = second ? "q_text(&" + at(second).code + ")" : kill ? "String::new()" : "String::new()";
    return done(std::string(kill ? "edr_kill_process" : "edr_quarantine_path") + "(" + role + ", " + other + ");");
  }
  if (is("aws", "block")) {
    if (!leads_with(args, "public")) return untranslated("aws block without 'public'");
    return done("aws_block_public_bucket(" + targets + ");");
  }
  if (is("aws", "rotate")) return done("aws_rotate_keys(" + optional(Fillers(args, {"keys", "user"}, e.ctx).get("user")) + ");");
  if (is("aws", "revoke")) {
    if (!leads_with(args, "ingress")) return untranslated("aws revoke without 'ingress'");
    Fillers f(args, {"ingress", "sg", "rule"}, e.ctx);
    const ast::Expr* sg = f.get("sg");
    const ast::Expr* rule = f.get("rule");
    return done("aws_revoke_ingress(" + plain(sg, "\"\"") + ", " + plain(rule, "\"\"") + ");");
  }
  if (is("aws", "guardduty")) {
    if (!leads_with(args, "findings")) return untranslated("aws guardduty without 'findings'");
    return done("aws_guardduty_findings(" + optional(Fillers(args, {"findings", "detector"}, e.ctx).get("detector")) + ");");
  }
  if (is("aws", "cloudtrail"))
    return done(std::string("aws_cloudtrail_on(") + (leads_with(args, "on") ? "true" : "false") + ", " +
                optional(Fillers(args, {"on", "off", "trail"}, e.ctx).get("trail")) + ");");
  if (is("ycf", "drift"))
    return done("ycf_drift_check_baseline(" + plain(Fillers(args, {"check", "baseline"}, e.ctx).get("baseline"), "\"current\"") + ");");
  if (is("ycf", "gap"))
    return done("ycf_gap_report(" + plain(Fillers(args, {"report", "output"}, e.ctx).get("output"), "\"quiltar_report.html\"") + ");");
  if (is("ycf", "map")) return done("ycf_map_control(" + targets + ");");
  if (is("quiltar", "generate")) return done("quiltar_generate_evidence_pack();");
  if (is("quiltar", "timeline")) {
    Fillers f(args, {"add", "event", "time"}, e.ctx);
    const ast::Expr* event = f.get("event");
    const ast::Expr* time = f.get("time");
    return done("quiltar_timeline_add(" + plain(event, "\"\"") + ", " + plain(time, "\"now\"") + ");");
  }
  if (is("quiltar", "export"))
    return done("quiltar_export_html(" + plain(Fillers(args, {"html", "to"}, e.ctx).get("to"), "\"quiltar_report.html\"") + ");");
  if (is("quiltar", "build")) {
    if (leads_with(args, "dashboard")) return done("quiltar_build_dashboard();");
    return untranslated("quiltar build without 'dashboard'");
  }
  // Any other action: what `qorv run` records, every argument as its text.
  done("domain_stub(" + quoted(module) + ", " + quoted(a.verb) + ", qa.iter().map(q_text).collect());");
}

void nerith(Emitter& e, const ast::NerithAction& a) {
  const std::string_view verb = ast::display(a.verb);
  const auto& args = a.args;
  auto subject = [&](std::string_view lead) -> const ast::Expr* {
    std::size_t at = leads_with(args, lead) ? 1 : 0;
    return at < args.size() ? &args[at] : nullptr;
  };
  if (verb == "ask" || verb == "risk_score" || verb == "generate_steps") {
    if (args.empty()) return e.untranslated(fmt::format("nerith {} without an argument", verb));
    return e.line("nerith_{}({});", verb, pass(e.ex(args.front()), 'V'));
  }
  if (verb == "explain" || verb == "extract_ioc") {
    const bool explain = verb == "explain";
    const ast::Expr* s = subject(explain ? "event" : "from");
    if (!s) return e.untranslated(fmt::format("nerith {} without an argument", verb));
    return e.line("{}({});", explain ? "nerith_explain_event" : "nerith_extract_ioc", pass(e.ex(*s), 'V'));
  }
  e.line("nerith_call({});", quoted(verb));
}

constexpr std::string_view kSeverity[] = {"\"critical\"", "\"high\"", "\"medium\"", "\"low\"", "\"low\""};

// `set m = map_put(m, k, v)`, `map_remove(m, k)`, `append(l, x)` and
// `set s = "{s}..."` of the variable itself change it in place: the value a
// copy would give, without copying the whole map, list or text on every turn
// of a loop that builds one.
bool Emitter::in_place(const std::string& name, const ast::Expr& value) {
  // `set s = "{s}..."`: the rest of the text is worked out, then appended.
  if (const auto* text = std::get_if<ast::StringInterpolation>(&value.kind); text && !text->parts.empty()) {
    const auto* head = std::get_if<ast::part::Interpolated>(&text->parts.front());
    const auto* id = head ? std::get_if<ast::Identifier>(&head->expr->kind) : nullptr;
    const Var* var = id && id->name == name && ctx.in_reach(name) && !ctx.reads_kept(name) ? ctx.lookup(name) : nullptr;
    if (!var || var->ty != Ty::Text) return false;
    ctx.assign_count[name]++;
    ctx.assigned[name].insert(Ty::Text);
    const ast::Expr rest{ast::StringInterpolation{{text->parts.begin() + 1, text->parts.end()}}, value.span};
    const std::string tail = ex(rest).code;
    // A rest that does not read the text itself is written straight onto
    // it: its values are all worked out first, and no text of its own is
    // made per turn.
    if (constexpr std::string_view call = "format!("; !mentions(rest, name) && tail.starts_with(call))
      line("{{ let _ = std::fmt::Write::write_fmt(&mut {}, format_args!({}); }}", var->rust_name, tail.substr(call.size()));
    else
      line("{{ let qorv_tail = {}; {}.push_str(&qorv_tail); }}", tail, var->rust_name);
    if (ctx.kept_here.contains(name))
      line("keep_set({}, {});", quoted(name), pass(Typed{var->rust_name, var->ty, true}, 'V'));
    return true;
  }
  const auto* call = std::get_if<ast::FunctionCall>(&value.kind);
  if (!call || call->args.empty()) return false;
  const auto* id = std::get_if<ast::Identifier>(&call->args[0].kind);
  if (!id || id->name != name || !ctx.in_reach(name) || ctx.reads_kept(name)) return false;
  const Var* var = ctx.lookup(name);
  if (!var) return false;
  const std::size_t n = call->args.size();
  const bool put = call->name == "map_put" && n == 3 && var->ty == Ty::Val;
  const bool remove = call->name == "map_remove" && n == 2 && var->ty == Ty::Val;
  const bool add = call->name == "append" && n == 2 && var->ty == Ty::List;
  if (!put && !remove && !add) return false;
  ctx.assign_count[name]++;
  ctx.assigned[name].insert(var->ty);
  // The arguments are worked out first, from the variable's old value.
  const std::string second = pass(ex(call->args[1]), 'V');
  if (put)
    line("{{ let qorv_key = q_text({}); let qorv_value = q({}); q_map_put_in(&mut {}, qorv_key, qorv_value); }}", second,
         pass(ex(call->args[2]), 'V'), var->rust_name);
  else if (remove)
    line("{{ let qorv_key = q_text({}); q_map_remove_in(&mut {}, qorv_key); }}", second, var->rust_name);
  else
    line("{{ let qorv_value = q({}); q_append_in(&mut {}, qorv_value); }}", second, var->rust_name);
  if (ctx.kept_here.contains(name))
    line("keep_set({}, {});", quoted(name), pass(Typed{var->rust_name, var->ty, true}, 'V'));
  return true;
}

// Whether a stop, break or return in `s` may leave the list it stands in.
bool leaves(const ast::Statement& s) {
  if (std::holds_alternative<ast::StopStmt>(s.kind) || std::holds_alternative<ast::BreakStmt>(s.kind) ||
      std::holds_alternative<ast::ReturnStmt>(s.kind))
    return true;
  bool inner = false;
  ast::for_each_nested_body(s, [&](const Body& b) {
    for (const auto& x : b) inner = inner || leaves(x);
  });
  return inner;
}

// Whether an `each` in `s` takes `name` for its items.
bool rebinds(const ast::Statement& s, std::string_view name) {
  if (const auto* e = std::get_if<ast::EachLoop>(&s.kind); e && e->item == name) return true;
  bool inner = false;
  ast::for_each_nested_body(s, [&](const Body& b) {
    for (const auto& x : b) inner = inner || rebinds(x, name);
  });
  return inner;
}

const std::string* ident_of(const ast::Expr& e) {
  const auto* id = std::get_if<ast::Identifier>(&e.kind);
  return id ? &id->name : nullptr;
}

// `set x = map_get(m, k)` whose entry is replaced by `change m = map_put(m, k, v)`
// (or `return map_put(m, k, v)`) later in the same list, with nothing in
// between (v included) that reads m, changes k or may leave the list: the
// entry can be lent out of m instead of copied.
// Returns the map's variable.
const Var* lent_entry(const Ctx& ctx, const std::string& target, const ast::Expr& value) {
  const auto* get = std::get_if<ast::FunctionCall>(&value.kind);
  if (!get || get->name != "map_get" || get->args.size() != 2 || ctx.path.empty()) return nullptr;
  const std::string* m = ident_of(get->args[0]);
  const std::string* k = ident_of(get->args[1]);
  if (!m || !k || *m == *k || *m == target || *k == target || ctx.is_kept(*m) || ctx.kept_here.contains(*m)) return nullptr;
  const Var* map = ctx.in_reach(*m) ? ctx.lookup(*m) : nullptr;
  if (!map || map->ty != Ty::Val || !ctx.in_reach(*k) || !ctx.lookup(*k)) return nullptr;
  for (const auto& f : ctx.path)
    if (f.owner && std::holds_alternative<ast::TryCatch>(f.owner->kind)) return nullptr;
  const Ctx::Frame& here = ctx.path.back();
  for (std::size_t j = here.index + 1; j < here.body->size(); ++j) {
    const ast::Statement& s = (*here.body)[j];
    if (use_of(s, *m) == Use::Clear) {
      if (use_of(s, *k) != Use::Clear || rebinds(s, *k) || leaves(s)) return nullptr;
      continue;
    }
    // Put back into the variable, or handed back by a return.
    const ast::FunctionCall* put = nullptr;
    if (const auto* c = std::get_if<ast::ChangeVar>(&s.kind); c && c->name == *m)
      put = std::get_if<ast::FunctionCall>(&c->value.kind);
    else if (const auto* r = std::get_if<ast::ReturnStmt>(&s.kind); r && r->value)
      put = std::get_if<ast::FunctionCall>(&r->value->kind);
    if (!put || put->name != "map_put" || put->args.size() != 3) return nullptr;
    // The entry's old value is replaced whatever goes back, so long as that
    // does not read the map.
    const std::string* pm = ident_of(put->args[0]);
    const std::string* pk = ident_of(put->args[1]);
    return pm && pk && *pm == *m && *pk == *k && !mentions(put->args[2], *m) ? map : nullptr;
  }
  return nullptr;
}

// The names `value` reads once and no path reads again before a new value
// (the variable the statement gives its value to included: it is read
// before it is replaced) become movable while `value` is translated.
void Emitter::mark_movable(const ast::Expr& value, const std::string* target) {
  std::set<std::string_view> names;
  names_in(value, names);
  for (std::string_view n : names) {
    int count = 0;
    count_name(value, n, count);
    if (count != 1 || ctx.is_kept(n) || ctx.kept_here.contains(n)) continue;
    if ((target && n == *target) ? !in_try(ctx) : dead_after(ctx, n)) ctx.movable.emplace(n);
  }
}

void Emitter::assign(const std::string& name, const ast::Expr& value, bool constant, bool change) {
  // Names read once here and never again before a new value: moved, not copied.
  struct Movable {
    Ctx& ctx;
    ~Movable() { ctx.movable.clear(); }
  } movable{ctx};
  if (!constant && !ctx.path.empty()) mark_movable(value, &name);
  if (!constant && in_place(name, value)) return;
  const Var* lender = !constant ? lent_entry(ctx, name, value) : nullptr;
  Typed v = lender ? Typed{"q_map_lend(&mut " + lender->rust_name + ", " +
                               pass(ex(std::get<ast::FunctionCall>(value.kind).args[1]), 'V') + ")",
                           Ty::Val, false, false}
                   : ex(value);
  ctx.assign_count[name]++;
  // A kept name is the program's: each new value is handed on to it.
  auto hand_on = [&](const std::string& rust) {
    if (ctx.kept_here.contains(name)) line("keep_set({}, {});", quoted(name), pass(Typed{rust, ctx.lookup(name)->ty, true}, 'V'));
  };
  if (change && !ctx.in_reach(name)) {
    // `change` of a name nothing holds yet: the run works the value out and
    // keeps it nowhere, unless a `keep` of the program holds the name.
    if (ctx.is_kept(name)) return line("keep_set({}, {});", quoted(name), pass(v, 'V'));
    return line("let _ = {};", pass(v, 'V'));
  }
  ctx.seen.insert(name);
  if (constant) ctx.kept_here.insert(name);
  if (const Var* var = ctx.lookup(name)) {
    ctx.assigned[name].insert(v.ty);
    line("{} = {};", var->rust_name, convert(v, var->ty));
    return hand_on(var->rust_name);
  }
  if (change) return line("let _ = {};", pass(v, 'V'));  // declared, out of reach
  auto d = ctx.decided.find(name);
  const Ty ty = d != ctx.decided.end() ? d->second : v.ty;
  ctx.assigned[name].insert(v.ty);
  const std::string rust = var_ident(name, ctx);
  ctx.declared.emplace(name, ty);
  if (ctx.scopes.size() > 1) ctx.nested_declared.insert(name);
  const bool mut = !constant || ctx.assign_count_prev(name) > 1;
  line("let {}{}: {} = {};", mut ? "mut " : "", rust, rust_type_name(ty), convert(v, ty));
  ctx.scopes.back().emplace(name, Var{rust, ty});
  hand_on(rust);
}

void Emitter::each_loop(const ast::EachLoop& l) {
  // A list the loop's body leaves alone is walked where it is, or
  // moved when nothing reads it after the loop.
  const std::string* own = ident_of(l.collection);
  const bool alone = own && *own != l.item && !touches(l.body, *own) && !ctx.is_kept(*own) &&
                     !ctx.kept_here.contains(*own);
  if (alone && dead_after(ctx, *own)) ctx.movable.emplace(*own);
  const Typed coll = ex(l.collection);
  ctx.movable.clear();
  const std::string list = coll.ty == Ty::List && !coll.var ? coll.code
                           : coll.ty == Ty::List && alone  ? coll.code + ".iter().cloned()"
                                                           : "q_list(" + pass(coll, 'V') + ")";
  ctx.assign_count[l.item] += 2;
  ctx.assigned[l.item].insert(Ty::Val);
  ctx.seen.insert(l.item);
  // The loop's name is an ordinary variable of the function: an
  // outer one of that name takes each item, and keeps the last.
  if (const Var* outer = ctx.lookup(l.item)) {
    line("for qorv_item in {} {{", list);
    const Typed item{"qorv_item", Ty::Val, false, false};
    nested().line("{} = {};", outer->rust_name, convert(item, outer->ty));
    if (ctx.kept_here.contains(l.item))
      nested().line("keep_set({}, {});", quoted(l.item), pass(Typed{outer->rust_name, outer->ty, true}, 'V'));
    body(l.body, 1);
    line("}}");
    return;
  }
  const std::string item = var_ident(l.item, ctx);
  ctx.declared.emplace(l.item, Ty::Val);
  ctx.nested_declared.insert(l.item);
  line("for mut {} in {} {{", item, list);
  ctx.scopes.emplace_back();
  ctx.scopes.back().emplace(l.item, Var{item, Ty::Val});
  body(l.body, 1);
  ctx.scopes.pop_back();
  line("}}");
}

void Emitter::try_catch(const ast::TryCatch& t) {
  auto catch_part = [&](std::string_view failure) {
    ctx.scopes.emplace_back();
    if (t.error_binding) {
      // The failure's name is a variable of the function, as the
      // loop's is: it is still there after the catch.
      const std::string& name = *t.error_binding;
      ctx.seen.insert(name);
      ctx.assign_count[name] += 2;
      ctx.assigned[name].insert(Ty::Text);
      if (const Var* outer = ctx.lookup(name)) {
        nested().line("{} = {};", outer->rust_name, convert(Typed{std::string(failure), Ty::Text}, outer->ty));
      } else {
        const std::string err = var_ident(name, ctx);
        nested().line("let mut {}: String = {};", err, failure);
        ctx.scopes.back().emplace(name, Var{err, Ty::Text});
        ctx.declared.emplace(name, Ty::Text);
        ctx.nested_declared.insert(name);
      }
    } else {
      nested().line("let _ = {};", failure);
    }
    body(t.catch_body);
    ctx.scopes.pop_back();
  };
  if (has_jump(t.try_body)) {
    // stop/break/return must keep their meaning: the try body runs
    // in place, and only a failure it cannot raise reaches the catch.
    line("{{ // try");
    body(t.try_body);
    line("}}");
    line("if false {{ // catch");
    catch_part("String::new()");
    line("}}");
    return;
  }
  line("if let Some(qorv_failure) = attempt(|| {{ // try");
  body(t.try_body);
  line("}}) {{ // catch");
  catch_part("qorv_failure");
  line("}}");
}

void Emitter::return_stmt(const ast::ReturnStmt& r) {
  if (!r.value) {
    if (in_define && ret != Ty::Unit) return line("return Default::default();");
    return line("return;");
  }
  if (in_define && ret != Ty::Unit) {
    // The function ends here: what the value reads last can move.
    if (!in_try(ctx)) {
      std::set<std::string_view> names;
      names_in(*r.value, names);
      for (std::string_view n : names) {
        int count = 0;
        count_name(*r.value, n, count);
        if (count == 1 && !ctx.is_kept(n) && !ctx.kept_here.contains(n)) ctx.movable.emplace(n);
      }
    }
    const std::string value = convert(ex(*r.value), ret);
    ctx.movable.clear();
    return line("return {};", value);
  }
  line("let _ = {};", pass(ex(*r.value), 'V'));
  line("return;");
}

void Emitter::operator()(const ast::Statement& s) {
  current = &s;
  line_no = s.span.line;
  comment_line = ctx.line_comments ? s.span.line : 0;
  std::visit(
      Overload{
          [&](const ast::SetVar& v) { assign(v.name, v.value, false); },
          [&](const ast::ChangeVar& v) { assign(v.name, v.value, false, true); },
          [&](const ast::KeepConst& v) { assign(v.name, v.value, true); },
          [&](const ast::WhenBlock& w) {
            line("if {} {{", convert(ex(w.condition), Ty::Bool));
            body(w.body);
            if (w.otherwise) {
              line("}} else {{");
              body(*w.otherwise);
            }
            line("}}");
          },
          [&](const ast::DoBlock& d) {
            line("{{ // do ... end");
            // Actions stand inside the block only while it is open.
            nested().line("let qorv_do = gate_do();");
            body(d.body);
            line("}}");
          },
          [&](const ast::EachLoop& l) { each_loop(l); },
          [&](const ast::WhileLoop& w) {
            line("while {} {{", convert(ex(w.condition), Ty::Bool));
            body(w.body, 1);
            line("}}");
          },
          [&](const ast::TryCatch& t) { try_catch(t); },
          [&](const ast::StopStmt&) {
            // `stop` ends the run: from a define it unwinds to the check.
            if (in_define) return line("run_stop_unwind();");
            line("run_stop();");
            line("return;");
          },
          [&](const ast::WaitDuration& w) {
            line("std::thread::sleep(Duration::from_secs({}));", duration_seconds(w.duration));
          },
          [&](const ast::BreakStmt&) {
            if (loops == 0) return line("// break outside a loop: nothing to leave");
            line("break;");
          },
          [&](const ast::ReturnStmt& r) { return_stmt(r); },
          [&](const ast::AlertAction& a) {
            line("alert({}, {});", kSeverity[static_cast<std::size_t>(a.severity)], text(a.message));
          },
          [&](const ast::NotifyAction& n) {
            static constexpr std::string_view kWord[] = {"slack", "teams", "email", "pager", "webhook", "custom"};
            const std::string_view word = kWord[n.platform.index()];
            if (word == "pager" || word == "custom") return line("notify(\"{}\", {});", word, text(n.message));
            line("notify_{}({}, {});", word, text(n.target), text(n.message));
          },
          [&](const ast::PagerAction& p) { line("pager_trigger({});", text(p.message)); },
          [&](const ast::WebhookAction& w) { line("webhook_send({}, {});", text(w.url), kv_vec(w.body, *this)); },
          [&](const ast::TicketAction&) { untranslated("ticket"); },
          [&](const ast::DomainAction& a) { domain(*this, a); },
          [&](const ast::EvidenceRecord& r) {
            if (!r.details) return line("evidence_record({});", text(r.title));
            line("evidence_record_kv({}, {});", text(r.title), kv_vec(*r.details, *this));
          },
          [&](const ast::ProofMake& p) {
            if (!p.details) return line("proof_make({});", text(p.proof_type));
            line("proof_make_kv({}, {});", text(p.proof_type), kv_vec(*p.details, *this));
          },
          [&](const ast::AuditLog& a) {
            if (!a.details) return line("audit_log({});", text(a.event));
            line("audit_log_kv({}, {});", text(a.event), kv_vec(*a.details, *this));
          },
          [&](const ast::ExportReport& x) { line("export_report({}, {});", text(x.format), text(x.path)); },
          [&](const ast::HashVerify&) { untranslated("hash verify"); },
          [&](const ast::SignArtifact&) { untranslated("sign"); },
          [&](const ast::VeltrixAnchor& v) { line("veltrix_anchor({});", text(v.evidence_pack_id)); },
          [&](const ast::VeltrixVerify& v) { line("veltrix_verify_file({});", text(v.file)); },
          [&](const ast::VeltrixNotarize& v) { line("veltrix_notarize_report({});", text(v.report)); },
          [&](const ast::NerithAction& a) { nerith(*this, a); },
          [&](const ast::ExprStmt& x) { line("let _ = {};", ex(x.expr).code); },
      },
      s.kind);
}

}  // namespace

const Var* Ctx::lookup(std::string_view name) const {
  for (auto it = scopes.rbegin(); it != scopes.rend(); ++it)
    if (auto v = it->find(name); v != it->end()) return &v->second;
  return nullptr;
}

void Ctx::warn(std::uint32_t line, std::string_view what) const {
  if (warnings) warnings->push_back(fmt::format("line {}: {} has no Rust translation", line, what));
}

int Ctx::assign_count_prev(std::string_view name) const {
  auto it = prev_assign_count.find(name);
  return it == prev_assign_count.end() ? 0 : it->second;
}

std::string var_ident(std::string_view name, const Ctx& ctx) {
  std::string id = rust_ident(name);
  const bool taken = prelude_defines(id) || (ctx.defines && ctx.defines->contains(name)) ||
                     id == "q" || id == "obj" || id == "field" || id == "target" || id == "attempt" ||
                     // the gate's functions, constants and statics
                     id.starts_with("gate_") || id.starts_with("GK_") || id.starts_with("G_") || id.starts_with("GATE") ||
                     id.starts_with("QORV_") || id == "qa";
  return taken ? id + "_v" : id;
}

void emit_body(const std::vector<ast::Statement>& body, std::string& out, Ctx& ctx, bool in_define, Ty ret) {
  Emitter e{out, 2, ctx, in_define, ret};
  ctx.path.push_back({&body, 0, nullptr});
  for (std::size_t i = 0; i < body.size(); ++i) {
    ctx.path.back().index = i;
    e(body[i]);
  }
  ctx.path.pop_back();
}

}  // namespace qorv::rustgen
