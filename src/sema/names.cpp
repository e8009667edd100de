/*
 * Finds names that resolve to nothing, functions defined twice and statements that do nothing.
 * NameChecker takes one top-level item at a time, gathers the names it binds and walks its
 * expressions for calls. What a later item may still define is put off: end_item() settles bare
 * names against the item's own locals, and finish() settles the rest against the whole program and
 * sorts the findings by place. NameSet is the hash set behind the program-wide names, and
 * Rendering writes the short expression texts that the messages quote.
 */
#include "sema/names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <unordered_set>
#include <utility>
#include <variant>

#include "ir/builtins.h"
#include "sema/expr_kinds.h"
#include "support/name_hash.h"
#include "support/overload.h"
#include "support/stable_sort.h"

namespace qorv::sema {
namespace {

using support::Overload;

// A short rendering of an expression for a message: enough to find it on
// its line, never long, never a control character.
class Rendering {
 public:
  // One object serves one expression: cut_ is not reset, so a second take() could show an ellipsis
  // for a text that was whole. The ellipsis and the closing backquote are added past the limit, so
  // the result may run slightly over kMax.
  std::string take(const ast::Expr& e) {
    out_ = "`";
    expr(e, 0);
    if (cut_) out_ += "\u2026";
    out_ += '`';
    return std::move(out_);
  }

 private:
  // Counted in bytes, the opening backquote included. A character begun at byte 47 is still
  // written whole, so a four-byte one brings the text to 51.
  static constexpr std::size_t kMax = 48;
  // The root is at depth 0, so nodes at depths 0 to 5 are written and one at depth 6 becomes the
  // cut mark. This also bounds the recursion on a very deep tree.
  static constexpr unsigned kDepth = 6;

  // Asking is what records the cut. Callers ask when they have something left to write, so a text
  // that ends exactly at the limit gets no ellipsis.
  bool full() {
    if (out_.size() < kMax) return false;
    cut_ = true;
    return true;
  }
  void text(std::string_view s) {
    for (std::size_t i = 0; i < s.size() && !full(); ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      // Whole characters only: a cut never splits one.
      if (c >= 0x80) {
        // The lead byte gives the length in UTF-8: 0xC3 starts two bytes, 0xE2 three, 0xF0 four. A
        // stray continuation byte (0x80 to 0xBF) counts as one, so the loop still moves on.
        std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        // A sequence broken off at the end of the string must not be read past it.
        n = std::min(n, s.size() - i);
        out_.append(s.substr(i, n));
        // The loop's own ++i steps over the last byte of the character.
        i += n - 1;
        continue;
      }
      out_ += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
    }
  }
  void expr(const ast::Expr& e, unsigned depth) {
    if (full()) return;
    if (depth >= kDepth) {
      cut_ = true;
      return;
    }
    std::visit(Overload{
                   [&](const ast::Literal& l) { literal(l); },
                   [&](const ast::Identifier& id) { text(id.name); },
                   [&](const ast::DottedAccess& d) {
                     for (std::size_t i = 0; i < d.parts.size(); ++i) {
                       if (i) text(".");
                       text(d.parts[i]);
                     }
                   },
                   [&](const ast::BinaryOp& b) {
                     // Indexed by the operator's enum value, so the order here must follow that
                     // enum; an operator added there needs its entry at the same position.
                     static constexpr std::string_view kOps[] = {" + ",  " - ", " * ",  " / ",   " > ",   " < ",
                                                                 " >= ", " <= ", " == ", " != ", " and ", " or "};
                     expr(*b.lhs, depth + 1);
                     text(kOps[static_cast<std::size_t>(b.op)]);
                     expr(*b.rhs, depth + 1);
                   },
                   [&](const ast::UnaryOp& u) {
                     text(u.op == ast::UnOp::Not ? "not " : "-");
                     expr(*u.operand, depth + 1);
                   },
                   [&](const ast::FunctionCall& c) {
                     // Arguments are left out, whatever their number: a call shows as its name and
                     // an ellipsis in parentheses.
                     text(c.name);
                     text("(\u2026)");
                   },
                   [&](const ast::ObjectLiteral& o) { text(o.fields.empty() ? "{}" : "{ \u2026 }"); },
                   [&](const ast::ListLiteral& l) {
                     text("[");
                     // Stops as soon as the text is full, so a list of thousands of items costs no
                     // more than the few that are shown.
                     for (std::size_t i = 0; i < l.items.size() && !full(); ++i) {
                       if (i) text(", ");
                       expr(l.items[i], depth + 1);
                     }
                     text("]");
                   },
                   [&](const ast::StringInterpolation& s) {
                     text("\"");
                     for (const auto& p : s.parts) {
                       if (const auto* lit = std::get_if<ast::part::Literal>(&p)) {
                         text(lit->text);
                       } else {
                         text("{");
                         expr(*std::get<ast::part::Interpolated>(p).expr, depth + 1);
                         text("}");
                       }
                     }
                     text("\"");
                   },
               },
               e.kind);
  }
  void literal(const ast::Literal& l) {
    std::visit(Overload{
                   [&](const ast::lit::Str& s) {
                     text("\"");
                     text(s.value);
                     text("\"");
                   },
                   [&](const ast::lit::Number& n) {
                     char buf[32];
                     // Without a precision, to_chars writes the shortest form that reads back as
                     // the same value, so 0.1 shows as 0.1 in any locale. On an error the length
                     // is 0 and nothing is written.
                     const auto r = std::to_chars(buf, buf + sizeof buf, n.value);
                     text(std::string_view(buf, r.ec == std::errc() ? static_cast<std::size_t>(r.ptr - buf) : 0));
                   },
                   [&](const ast::lit::Bool& b) { text(b.value ? "true" : "false"); },
                   [&](const ast::lit::Duration& d) {
                     static constexpr std::string_view kUnits[] = {" seconds", " minutes", " hours", " days"};
                     text(std::to_string(d.value.value));
                     // The unit's enum value picks the word: 5 with unit 1 gives "5 minutes". A
                     // value outside the table falls back to the first entry rather than reading
                     // past the end.
                     const auto u = static_cast<std::size_t>(d.value.unit);
                     text(kUnits[u < 4 ? u : 0]);
                   },
               },
               l);
  }

  std::string out_;
  bool cut_ = false;
};

// The name an import brings: its path's last part without the extension.
std::string_view import_name(std::string_view path) {
  // Both separators count, and the cut is at the first dot: "lib/net.rules.x" gives "net". A
  // leading dot is no extension, so ".net" stays whole. A path that ends in a separator gives an
  // empty name, which the caller must skip. The result is a view into the path.
  if (const auto slash = path.find_last_of("/\\"); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  if (const auto dot = path.find('.'); dot != std::string_view::npos && dot > 0) path = path.substr(0, dot);
  return path;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The place of a function's name: its span starts at the `define` word.
ast::Span name_span(std::string_view source, const ast::FunctionDef& f) {
  ast::Span at = f.span;
  // The fallback is an empty span at the start of the definition, returned when there is no
  // source, the span does not fit it, or the name is not on the first line.
  at.end = at.start;
  if (source.empty() || f.span.end > source.size() || f.span.start > f.span.end) return at;
  const std::string_view text = source.substr(f.span.start, f.span.end - f.span.start);
  const std::size_t line_end = std::min(text.find('\n'), text.size());
  // Letters of the keyword may spell the name. For `define fine(x)` the first hit is at 2, inside
  // `define`, and is refused because no space precedes it; the next, at 7, has a space before and
  // `(` after, so the span starts 7 further on. A letter or digit after the hit means a longer
  // word, also refused.
  for (std::size_t from = 0;;) {
    const std::size_t hit = text.find(f.name, from);
    if (hit == std::string_view::npos || hit + f.name.size() > line_end) return at;
    const std::size_t after = hit + f.name.size();
    // The name itself, not the same letters inside the keyword.
    if (hit > 0 && is_space(text[hit - 1]) && (after == text.size() || !std::isalnum(static_cast<unsigned char>(text[after])) )) {
      at.start = f.span.start + static_cast<std::uint32_t>(hit);
      at.end = at.start + static_cast<std::uint32_t>(f.name.size());
      at.col += static_cast<std::uint32_t>(hit);  // the words before it are ASCII
      return at;
    }
    from = hit + 1;
  }
}

}  // namespace

// Linear probing: gives the slot that holds the name, or the empty one where it would go. There
// must be slots, their number a power of two for the mask to work, and at least one must be empty
// or the probe for an absent name would not end; insert() sees to this by growing first. A slot's
// name is its index plus one, 0 meaning empty.
std::size_t NameSet::slot_of(std::string_view name, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t s = hash & mask;
  // The hash is compared first: most probes then read no name.
  while (slots_[s].name != 0 && !(slots_[s].hash == hash && at(slots_[s].name - 1) == name))
    s = (s + 1) & mask;
  return s;
}

bool NameSet::contains(std::string_view name) const {
  return !slots_.empty() && slots_[slot_of(name, hash_of(name))].name != 0;
}

// For a caller that has the hash already. Its low 32 bits must equal what hash_of() gives for the
// name, since that is what the slots store; with another hash a name in the set would be reported
// as absent.
bool NameSet::contains(std::string_view name, std::uint64_t name_hash) const {
  return !slots_.empty() && slots_[slot_of(name, static_cast<std::uint32_t>(name_hash))].name != 0;
}

// Returns false, and stores nothing, when the name is already there; function() relies on this to
// spot a second definition.
bool NameSet::insert(std::string_view name) {
  // Must come before the slot is looked up, since growing moves the slots. With 16 slots and
  // starts_ one longer than the number of names, the ninth insert doubles them, which keeps the
  // table at most half full.
  if (2 * starts_.size() > slots_.size()) grow();
  const std::uint32_t hash = hash_of(name);
  const std::size_t s = slot_of(name, hash);
  if (slots_[s].name != 0) return false;
  bytes_.append(name);
  // The end of this name is also the start of the next, so one offset per name is enough. starts_
  // has to hold an entry before the first name: that name then gets number 1, and 0 stays free to
  // mean empty.
  starts_.push_back(static_cast<std::uint32_t>(bytes_.size()));
  slots_[s] = Slot{static_cast<std::uint32_t>(starts_.size() - 1), hash};
  return true;
}

// Starts at 16 and doubles, so the size stays a power of two. The stored hashes are enough to
// place the slots again; no name is read and the numbers in the slots stay as they are.
void NameSet::grow() {
  std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.empty() ? 16 : 2 * slots_.size()));
  const std::size_t mask = slots_.size() - 1;
  // The names are distinct: each goes to the first free slot from its hash.
  for (const Slot& slot : old) {
    if (slot.name == 0) continue;
    std::size_t s = slot.hash & mask;
    while (slots_[s].name != 0) s = (s + 1) & mask;
    slots_[s] = slot;
  }
}

bool is_run_time_name(std::string_view name) {
  // `args`: the script's arguments, which `run` stores before the first check.
  return name == "args";
}

// True when the expression holds no call at any depth. Uses a heap stack, so a deep tree cannot
// exhaust the call stack; the visiting order is free, since the answer is just yes or no.
bool only_a_value(const ast::Expr& root) {
  std::vector<const ast::Expr*> stack{&root};
  while (!stack.empty()) {
    const ast::Expr& e = *stack.back();
    stack.pop_back();
    // The numbers are positions in ast::ExprKind, whose order expr_kinds.h asserts at compile
    // time. Kinds 0 to 2 are leaves and fall to the default.
    switch (e.kind.index()) {
      case 3: {
        const auto& b = *std::get_if<ast::BinaryOp>(&e.kind);
        stack.push_back(&*b.lhs);
        stack.push_back(&*b.rhs);
        break;
      }
      case 4: stack.push_back(&*std::get_if<ast::UnaryOp>(&e.kind)->operand); break;
      case 5: return false;
      case 6:
        for (const auto& f : std::get_if<ast::ObjectLiteral>(&e.kind)->fields) stack.push_back(&f.value);
        break;
      case 7:
        for (const auto& i : std::get_if<ast::ListLiteral>(&e.kind)->items) stack.push_back(&i);
        break;
      case 8:
        for (const auto& p : std::get_if<ast::StringInterpolation>(&e.kind)->parts)
          if (const auto* i = std::get_if<ast::part::Interpolated>(&p)) stack.push_back(&*i->expr);
        break;
      default: break;
    }
  }
  return true;
}

void NameChecker::add(const ast::TopLevelItem& item) {
  std::visit(Overload{
                 [&](const ast::CheckBlock& c) {
                   // In the check that options_.shown_check names, a value standing alone as a
                   // direct statement is not reported as having no effect. An empty option matches
                   // no check, not even one with an empty name.
                   body(c.body, !options_.shown_check.empty() && c.name == options_.shown_check);
                   end_item();
                 },
                 [&](const ast::FunctionDef& f) {
                   // The function's name goes in before its body is walked, so a recursive call
                   // resolves at once.
                   function(f);
                   for (const auto& p : f.params) locals_.push_back(p.name);
                   body(f.body, false);
                   end_item();
                 },
                 [&](const ast::RecordDef& r) { declared_.insert(r.name); },
                 [&](const ast::ImportDecl& i) {
                   if (auto name = import_name(i.path); !name.empty()) declared_.insert(name);
                 },
                 [](const ast::IntentDecl&) {},
             },
             item);
}

// The first definition stands and the finding is placed at the later one. A function named like a
// builtin is not inserted, yet calls to it still resolve through builtin_id().
void NameChecker::function(const ast::FunctionDef& f) {
  if (ir::builtin_id(f.name) || !functions_.insert(f.name))
    found_.push_back(SemaError{DuplicateDefinition{f.name}, name_span(options_.source, f)});
}

// Asked by finish() for bare names, once all items are in. It is wider than the test for calls: a
// `keep` constant or the run-time name counts here but does not make a call resolve.
bool NameChecker::defined(std::string_view name) const {
  return kept_.contains(name) || declared_.contains(name) || functions_.contains(name) || ir::builtin_id(name) || is_run_time_name(name) ||
         (options_.road_defines && options_.road_defines(name));
}

void NameChecker::body(const std::vector<ast::Statement>& statements, bool shown) {
  for (const auto& s : statements) statement(s, shown);
}

void NameChecker::statement(const ast::Statement& s, bool shown) {
  std::visit(Overload{
                 [&](const ast::SetVar& v) {
                   // Locals are gathered for the whole item with no regard to block or order, so a
                   // bare name counts as local even if its `set` comes further down.
                   locals_.push_back(v.name);
                   calls(v.value);
                 },
                 [&](const ast::KeepConst& v) {
                   // Unlike locals_, kept_ is not cleared at the end of the item: a constant kept
                   // in one item is known in all the others.
                   kept_.insert(v.name);
                   calls(v.value);
                 },
                 [&](const ast::ChangeVar& v) { calls(v.value); },
                 [&](const ast::WhenBlock& w) {
                   calls(w.condition);
                   // Nested blocks get false: only the direct statements of the shown check are
                   // exempt.
                   body(w.body, false);
                   if (w.otherwise) body(*w.otherwise, false);
                 },
                 [&](const ast::DoBlock& d) { body(d.body, false); },
                 [&](const ast::EachLoop& e) {
                   calls(e.collection);
                   locals_.push_back(e.item);
                   body(e.body, false);
                 },
                 [&](const ast::WhileLoop& w) {
                   calls(w.condition);
                   body(w.body, false);
                 },
                 [&](const ast::TryCatch& t) {
                   body(t.try_body, false);
                   if (t.error_binding) locals_.push_back(*t.error_binding);
                   body(t.catch_body, false);
                 },
                 [&](const ast::ReturnStmt& r) {
                   if (r.value) calls(*r.value);
                 },
                 [&](const ast::AlertAction& a) { calls(a.message); },
                 [&](const ast::NotifyAction& n) {
                   calls(n.target);
                   calls(n.message);
                 },
                 [&](const ast::PagerAction& p) { calls(p.message); },
                 [&](const ast::WebhookAction& w) {
                   calls(w.url);
                   for (const auto& [k, v] : w.body) calls(v);
                 },
                 [&](const ast::TicketAction& t) {
                   calls(t.title);
                   for (const auto& a : t.extra) calls(a.value);
                 },
                 [&](const ast::DomainAction& d) {
                   for (const auto& a : d.positional_args) calls(a);
                   for (const auto& a : d.named_args) calls(a.value);
                 },
                 [&](const ast::EvidenceRecord& e) {
                   calls(e.title);
                   if (e.details)
                     for (const auto& [k, v] : *e.details) calls(v);
                 },
                 [&](const ast::ProofMake& p) {
                   calls(p.proof_type);
                   if (p.details)
                     for (const auto& [k, v] : *p.details) calls(v);
                 },
                 [&](const ast::AuditLog& a) {
                   calls(a.event);
                   if (a.details)
                     for (const auto& [k, v] : *a.details) calls(v);
                 },
                 [&](const ast::ExportReport& e) {
                   calls(e.format);
                   calls(e.path);
                 },
                 [&](const ast::HashVerify& h) {
                   calls(h.file);
                   calls(h.expected_hash);
                 },
                 [&](const ast::SignArtifact& a) { calls(a.artifact); },
                 [&](const ast::VeltrixAnchor& a) { calls(a.evidence_pack_id); },
                 [&](const ast::VeltrixVerify& v) { calls(v.file); },
                 [&](const ast::VeltrixNotarize& n) { calls(n.report); },
                 [&](const ast::NerithAction& n) {
                   for (const auto& a : n.args) calls(a);
                   for (const auto& a : n.named_args) calls(a.value);
                 },
                 [&](const ast::ExprStmt& e) {
                   // The walk runs first for its answer as well as its findings: a statement with
                   // a call anywhere inside may act, so it is not reported here.
                   if (calls(e.expr)) return;
                   // Nothing in it can act: its only outcome is a value, dropped.
                   if (const auto* id = std::get_if<ast::Identifier>(&e.expr.kind)) {
                     // Whether this is an undefined name or a useless one depends on definitions
                     // not yet read, so it waits for end_item().
                     item_bare_.push_back(Pending{id->name, e.expr.span, shown});
                     return;
                   }
                   // A lone `x == 3` is reported as having no effect, with the expression quoted
                   // in backquotes.
                   if (!shown) found_.push_back(SemaError{NoEffect{Rendering{}.take(e.expr)}, s.span});
                 },
                 [](const auto&) {},
             },
             s.kind);
}

// Passes every call in the expression to call() and tells whether there was one. stack_ is a
// member so that its memory is reused from one expression to the next, which works because call()
// does not come back into this method.
bool NameChecker::calls(const ast::Expr& root) {
  // Leaves hold no call: most values are one, and they never go on the stack.
  if (root.kind.index() < kinds::kFirstInner) return false;
  bool any = false;
  stack_.clear();
  stack_.push_back({&root, nullptr});
  // `text` is the outermost interpolated string around the expression, or null. It travels with
  // each entry so that a call inside the braces can be reported at that string's place.
  const auto push = [&](const ast::Expr& e, const ast::Expr* text) {
    if (e.kind.index() >= kinds::kFirstInner) stack_.push_back({&e, text});
  };
  while (!stack_.empty()) {
    // Copied out before the pop, since the pushes below may overwrite or move the entry.
    const auto [at, text] = stack_.back();
    const ast::Expr& e = *at;
    stack_.pop_back();
    switch (e.kind.index()) {
      case 3: {
        const auto& b = *std::get_if<ast::BinaryOp>(&e.kind);
        // Last in, first out: the right side goes on first so that the left is walked first. Call
        // arguments are pushed in reverse for the same reason.
        push(*b.rhs, text);
        push(*b.lhs, text);
        break;
      }
      case 4: push(*std::get_if<ast::UnaryOp>(&e.kind)->operand, text); break;
      case 5: {
        const auto& c = *std::get_if<ast::FunctionCall>(&e.kind);
        any = true;
        call(c, e.span, text);
        for (auto it = c.args.rbegin(); it != c.args.rend(); ++it) push(*it, text);
        break;
      }
      case 6:
        for (const auto& f : std::get_if<ast::ObjectLiteral>(&e.kind)->fields) push(f.value, text);
        break;
      case 7:
        for (const auto& i : std::get_if<ast::ListLiteral>(&e.kind)->items) push(i, text);
        break;
      case 8:
        // The parts' places are counted within the text: what they find is
        // shown at the text's own.
        for (const auto& p : std::get_if<ast::StringInterpolation>(&e.kind)->parts)
          if (const auto* i = std::get_if<ast::part::Interpolated>(&p)) push(*i->expr, text ? text : &e);
        break;
      default: break;
    }
  }
  return any;
}

void NameChecker::call(const ast::FunctionCall& c, ast::Span at, const ast::Expr* text) {
  // A short name found to resolve before resolves still: definitions are
  // only ever added.
  const support::NameKey key = support::name_key(c.name);
  const std::uint64_t hash = key.hash();
  // A small cache of names that resolved: the top five bits of the 64-bit hash pick one of 32
  // places. Only a key that stands for the whole name may enter, otherwise two names could pass
  // for each other. A name that lands on a taken place replaces the old one, which costs a
  // repeated lookup and nothing else.
  support::NameKey* known = key.exact() && key.size != 0 ? &resolved_[hash >> 59] : nullptr;
  if (known && *known == key) return;
  // Functions are those read so far. Records and imports are not asked here; a call to one waits
  // in unresolved_ and is dropped by finish().
  if (ir::builtin_id(c.name) || functions_.contains(c.name, hash) ||
      (options_.road_defines && options_.road_defines(c.name))) {
    if (known) *known = key;
    return;
  }
  // The span of such a call counts within the string, so it cannot be compared with the source
  // below and is replaced by the string's own.
  if (text) {
    // Inside a text's braces only what was written stands.
    unresolved_.push_back(Pending{c.name, text->span, false});
    return;
  }
  // Only a call the text shows as written: `name` at its place, then `(`.
  const std::string_view src = options_.source;
  if (!src.empty()) {
    // A span that does not read exactly as the name means the call was not written in that form,
    // so it is passed over. With no source at hand this test is skipped and the call is kept.
    if (at.end > src.size() || at.start > at.end || src.substr(at.start, at.end - at.start) != c.name) return;
    // Space before the parenthesis is allowed: `ping (x)` is a call too.
    std::size_t next = at.end;
    while (next < src.size() && is_space(src[next])) ++next;
    if (next == src.size() || src[next] != '(') return;
  }
  unresolved_.push_back(Pending{c.name, at, false});
}

void NameChecker::end_item() {
  if (!item_bare_.empty()) {
    // Built only when the item has a bare name to settle; other items skip the cost.
    std::unordered_set<std::string_view> locals(locals_.begin(), locals_.end());
    for (auto& p : item_bare_) {
      if (locals.contains(p.name)) {
        // Known and local, so its value is simply dropped; in the shown check that is accepted.
        if (!p.shown) found_.push_back(SemaError{NoEffect{"`" + p.name + "`"}, p.span});
      } else {
        // A `keep` or `define` further on may still name it.
        bare_.push_back(std::move(p));
      }
    }
    item_bare_.clear();
  }
  // Without this, a local of one item would make the same bare name look defined in the next.
  locals_.clear();
}

// Call once, after the last item: the findings are moved out. An undefined bare name is reported
// even in the shown check, which is exempt only from the no-effect finding.
std::vector<SemaError> NameChecker::finish() {
  for (auto& p : bare_) {
    if (!defined(p.name))
      found_.push_back(SemaError{UndefinedName{std::move(p.name)}, p.span});
    else if (!p.shown)
      found_.push_back(SemaError{NoEffect{"`" + p.name + "`"}, p.span});
  }
  // Builtins and road_defines were asked when the call was met; what can have changed since are
  // the functions and declared names of later items.
  for (auto& p : unresolved_)
    if (!functions_.contains(p.name) && !declared_.contains(p.name))
      found_.push_back(SemaError{UndefinedName{std::move(p.name)}, p.span});
  bare_.clear();
  unresolved_.clear();
  // Findings were added partly during the walk and partly here, so they are out of source order.
  // The sort is stable: those that share a start keep the order in which they were found.
  support::stable_sort(found_, [](const SemaError& a, const SemaError& b) { return a.span.start < b.span.start; });
  return std::move(found_);
}

}  // namespace qorv::sema
