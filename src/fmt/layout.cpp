// Items, statements and the placement of comments.
#include <algorithm>
#include <variant>

#include "fmt/phrase.h"
#include "fmt/writer.h"
#include "lexer/lexer.h"
#include "support/overload.h"
#include "support/utf8.h"

namespace qorv::fmt {
namespace detail {
namespace {

// Turns parsed items and statements into indented source text and puts the comments back by source
// line. format_program runs a Writer over the program: begin() resets the state, top_item() writes
// one item at a time, finish() writes the comments left over, and they must run in that order.
// Statement lists go through body(), which calls statement() for each entry, and block statements
// come back to body() one level deeper. The methods share the output string, the indent, the
// comment cursor and the offset of the last outermost expression. body() uses such offsets to go
// back and edit text already written, where two neighbouring lines would read as one statement.
constexpr std::string_view kApproval[] = {"auto", "manual", "mfa"};

using support::Overload;

// Unicode White_Space code points (a comment may end in any of them).
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// The text without its trailing white space. Comments are valid UTF-8 (the
// lexer checked), so stepping back over continuation bytes finds each start.
std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    // Decodes just the last character by its byte length. For example C2 A0 gives (0x02 << 6) |
    // 0x20 = 0xA0, a no-break space, so both bytes are removed together.
    const std::size_t k = support::utf8_char_start(s, s.size() - 1);
    const auto* p = reinterpret_cast<const unsigned char*>(s.data() + k);
    const std::size_t len = s.size() - k;
    char32_t c = p[0];
    if (len == 2) c = ((p[0] & 0x1Fu) << 6) | (p[1] & 0x3Fu);
    else if (len == 3) c = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    else if (len == 4) c = 0x10000;  // no white space up there
    if (!is_white_space(c)) break;
    s.remove_suffix(len);
  }
  return s;
}

// The clause word a statement would still take from the start of the next
// line, or empty.
std::string_view clause_left_open(const ast::Statement& s) {
  if (const auto* w = std::get_if<ast::WebhookAction>(&s.kind)) return w->body.empty() ? "body" : "";
  // Details that are present but empty do not count as open, because details() writes `details {}`
  // for them. A webhook's empty body does, because webhook() then writes no clause at all.
  if (const auto* e = std::get_if<ast::EvidenceRecord>(&s.kind)) return e->details ? "" : "details";
  if (const auto* p = std::get_if<ast::ProofMake>(&s.kind)) return p->details ? "" : "details";
  if (const auto* a = std::get_if<ast::AuditLog>(&s.kind)) return a->details ? "" : "details";
  return "";
}

}  // namespace

void Writer::line_start() { out_.append(indent_ * 2, ' '); }

// The indent in force at the call sets the column, so a comment lines up with the statement or
// item it is written ahead of.
void Writer::comment_line(std::string_view text) {
  text = trim_end(text);
  if (text.empty()) return;
  line_start();
  out_ += text;
  line_end();
}

// The map is walked once with a cursor: lines are asked for in ascending
// order, so every comment line below the cursor has been written.
void Writer::flush_comments_before(std::uint64_t line) {
  const CommentMap& m = *comments_;
  // The comparison is strict: a comment on the same line as a statement stays in the map and comes
  // out on a line of its own, ahead of the next statement or item that starts further down, or in
  // finish().
  while (next_comment_ < m.size() && m[next_comment_].line < line) {
    for (const std::string& t : m[next_comment_].texts) comment_line(t);
    ++next_comment_;
  }
}

// Writes each statement, then checks its text against the one before it and patches either where
// the pair would read differently. The offsets kept here point into out_, so every insertion or
// replacement ahead of them has to shift them by the same amount.
void Writer::body(const std::vector<ast::Statement>& stmts) {
  ++indent_;
  // `stop` followed by the word `loop` reads as `stop loop`, a break: such a
  // stop is written in its phrase form, which reads nothing after it.
  constexpr std::string_view kStopPhrase = "should never happen";
  // Offset of the `stop` written by the statement just before, or npos when that statement was
  // something else.
  std::size_t stop_at = std::string::npos;
  // A webhook without a body, or a record without details, would take the
  // word `body` or `details` that starts the next line as its own clause.
  std::string_view open_clause;
  for (std::size_t i = 0; i < stmts.size(); ++i) {
    const ast::Statement& s = stmts[i];
    flush_comments_before(s.span.line);
    // Where the statement's first word will land: statement() starts with line_start(), which adds
    // two spaces per level. With 40 bytes written and indent 2, that is offset 44. It is taken
    // after the comments are flushed, so they are not counted.
    std::size_t at = out_.size() + indent_ * 2;
    // expr() sets this again when it starts an outermost expression, so npos afterwards means that
    // none was recorded for this statement.
    last_expr_at_ = std::string::npos;
    statement(s);
    if (stop_at != std::string::npos && first_word(std::string_view(out_).substr(at)) == "loop") {
      // The 4 is the length of `stop`. The phrase has 19 characters, so all that follows moves by
      // 15, and both offsets into the current statement move with it.
      out_.replace(stop_at, 4, kStopPhrase);
      at += kStopPhrase.size() - 4;
      if (last_expr_at_ != std::string::npos) last_expr_at_ += kStopPhrase.size() - 4;
    }
    stop_at = std::holds_alternative<ast::StopStmt>(s.kind) ? at : std::string::npos;
    // Example: after a webhook without a body, an expression statement whose text starts with
    // `body` becomes `for body...`, so the word no longer opens the line. The offset of its
    // expression then moves by the 4 bytes of `for `.
    if (!open_clause.empty() && std::holds_alternative<ast::ExprStmt>(s.kind) &&
        first_word(std::string_view(out_).substr(at)) == open_clause) {
      out_.insert(at, "for ");
      if (last_expr_at_ != std::string::npos) last_expr_at_ += 4;
    }
    open_clause = clause_left_open(s);
    // A phrase's words may go on over the line end: a statement ending in a
    // name that leads a phrase must not take the next line's words, nor
    // read the `end` after it as the start of its operand.
    if (last_expr_at_ != std::string::npos && last_expr_at_ < out_.size()) {
      // The end offset leaves out the line break, so a closing parenthesis lands before it. A name
      // that was already guarded ends in `)`, where no trailing name is found, so it is not
      // wrapped twice.
      guard_trailing_name(last_expr_at_, out_.size() - 1);
      // A whole expression statement put in parentheses needs its lead
      // word, or it would call a name at the end of the line before.
      if (out_[at] == '(') out_.insert(at, "for ");
    }
  }
  --indent_;
}

// Keeps absent and empty apart: no value writes nothing, an empty list writes ` details {}`, and
// entries give the form ` details { a: 1, b: 2 }`.
void Writer::details(const std::optional<ast::KeyValueList>& kv) {
  if (!kv) return;
  out_ += " details ";
  if (kv->empty()) {
    out_ += "{}";
    return;
  }
  out_ += "{ ";
  for (std::size_t i = 0; i < kv->size(); ++i) {
    if (i) out_ += ", ";
    out_ += (*kv)[i].first;
    out_ += ": ";
    expr((*kv)[i].second);
  }
  out_ += " }";
}

void Writer::domain(const ast::DomainAction& d) {
  // A true result means the phrase form is the whole statement, its line end included, since
  // nothing is added here. On false the general form is appended at the same place, so the call
  // must not have left any text behind.
  if (write_phrase_domain(*this, d)) return;
  out_ += ast::display(d.module);
  out_ += ' ';
  out_ += d.verb;
  // Positional and named arguments are counted together. Up to two stay on one line; from three
  // on, each named argument gets a line of its own, while the positional ones stay beside the verb
  // because argument_run() has to see them side by side.
  if (d.positional_args.size() + d.named_args.size() < 3) {
    argument_run(d.positional_args, true);
    for (const ast::NamedArg& a : d.named_args) {
      out_ += ' ';
      out_ += a.name;
      out_ += ' ';
      expr(a.value);
    }
    line_end();
    return;
  }
  argument_run(d.positional_args, true);
  line_end();
  std::size_t longest = 0;
  for (const ast::NamedArg& a : d.named_args) longest = std::max(longest, a.name.size());
  ++indent_;
  for (const ast::NamedArg& a : d.named_args) {
    line_start();
    out_ += a.name;
    // Pads names so that the values start in one column. With names of 2 and 7 characters, the
    // first gets 7 - 2 + 1 = 6 spaces and the second gets 1.
    out_.append(longest - a.name.size() + 1, ' ');
    expr(a.value);
    line_end();
  }
  --indent_;
}

// Called once body() has put the indent back, so `end` lines up with the line that opened the
// block.
void Writer::block_end() {
  line_start();
  out_ += "end\n";
}

void Writer::when_block(const ast::WhenBlock& s) {
  out_ += "when ";
  // The condition ends its line, and a final name that leads a phrase expression could take words
  // from the body below. guarded_expr() puts parentheses around just that name: `a and name`
  // becomes `a and (name)`.
  guarded_expr(s.condition);
  line_end();
  body(s.body);
  // An `otherwise` branch that is present but empty still gets its line, so it stays distinct from
  // having no branch.
  if (s.otherwise) {
    line_start();
    out_ += "otherwise\n";
    body(*s.otherwise);
  }
  block_end();
}

void Writer::each_loop(const ast::EachLoop& s) {
  out_ += "each ";
  out_ += s.item;
  out_ += " in ";
  guarded_expr(s.collection);
  line_end();
  body(s.body);
  block_end();
}

void Writer::while_loop(const ast::WhileLoop& s) {
  out_ += "while ";
  guarded_expr(s.condition);
  line_end();
  body(s.body);
  block_end();
}

void Writer::try_catch(const ast::TryCatch& s) {
  out_ += "try\n";
  body(s.try_body);
  // The try body has restored the indent by now, so `catch` is placed at the level of `try`.
  line_start();
  out_ += "catch";
  if (s.error_binding) {
    out_ += ' ';
    out_ += *s.error_binding;
  }
  line_end();
  body(s.catch_body);
  block_end();
}

void Writer::notify(const ast::NotifyAction& s) {
  out_ += "notify ";
  std::visit(Overload{
                 [&](const ast::platform::Slack&) { out_ += "slack"; },
                 [&](const ast::platform::Teams&) { out_ += "teams"; },
                 [&](const ast::platform::Email&) { out_ += "email"; },
                 [&](const ast::platform::Pager&) { out_ += "pager"; },
                 [&](const ast::platform::Webhook&) { out_ += "webhook"; },
                 [&](const ast::platform::Custom& c) { out_ += c.text; },
             },
             s.platform);
  out_ += s.target_kind == ast::TargetKind::Channel ? " channel " : " to ";
  // The target needs its guard here because ` message ` follows on the same line. The message ends
  // the statement, and body() guards that last expression itself.
  guarded_expr(s.target);
  out_ += " message ";
  expr(s.message);
  line_end();
}

void Writer::webhook(const ast::WebhookAction& s) {
  out_ += "webhook to ";
  // Guarded even when no body follows, as the next thing read is then the start of the next line.
  guarded_expr(s.url);
  if (!s.body.empty()) {
    out_ += " body { ";
    for (std::size_t i = 0; i < s.body.size(); ++i) {
      if (i) out_ += ", ";
      out_ += s.body[i].first;
      out_ += ": ";
      expr(s.body[i].second);
    }
    out_ += " }";
  }
  line_end();
}

void Writer::ticket(const ast::TicketAction& s) {
  out_ += "ticket open title ";
  guarded_expr(s.title);
  // The severity as its bare word, which ends the expression before
  // it without reading one of its own (after `severity` the value
  // would go on into a following `or x`). A field keyed by a word
  // that joins expressions (`and`, `or`, `is`) reads as a field only
  // right after such a word, so one goes before each; when the
  // ticket has no severity, a last `severity unset` clears it again.
  const std::string_view sev = s.severity ? ast::display(*s.severity) : "low";
  bool cleared = false;
  if (s.severity) {
    out_ += ' ';
    out_ += sev;
  }
  for (std::size_t i = 0; i < s.extra.size(); ++i) {
    const ast::NamedArg& a = s.extra[i];
    const auto k = lexer::keyword(a.name);
    if (k && (*k == lexer::TokenKind::And || *k == lexer::TokenKind::Or ||
              *k == lexer::TokenKind::Is)) {
      // The first field can rely on the severity word just written; later ones need it repeated.
      // For a severity word S, fields `and 1` and `or 2` give ` S and 1 S or 2`. Without a
      // severity, a single field `or 2` gives ` low or 2 severity unset`.
      if (i > 0 || !s.severity) {
        out_ += ' ';
        out_ += sev;
      }
      cleared = !s.severity;
    }
    out_ += ' ';
    out_ += a.name;
    out_ += ' ';
    guarded_expr(a.value);
  }
  if (cleared) out_ += " severity unset";
  line_end();
}

void Writer::nerith(const ast::NerithAction& s) {
  out_ += "nerith ";
  out_ += ast::display(s.verb);
  // Positional arguments go through argument_run(), which adds parentheses where neighbours would
  // merge. Named ones stay on the same line however many there are, unlike in domain().
  argument_run(s.args, true);
  for (const ast::NamedArg& a : s.named_args) {
    out_ += ' ';
    out_ += a.name;
    out_ += ' ';
    expr(a.value);
  }
  line_end();
}

// Writes one statement with its indent and its line end. body() computes the offset of the first
// word from this, so nothing may be written ahead of line_start(). The visitor has no catch-all
// branch, so a new statement kind needs its own branch here to compile.
void Writer::statement(const ast::Statement& st) {
  line_start();
  auto annotation = [&](const std::optional<ast::QorvType>& t) {
    if (!t) return;
    out_ += ": ";
    source_type(*t);
  };
  std::visit(
      Overload{
          [&](const ast::SetVar& s) {
            out_ += "set ";
            out_ += s.name;
            annotation(s.type_annotation);
            out_ += " = ";
            expr(s.value);
            line_end();
          },
          [&](const ast::ChangeVar& s) {
            out_ += "change ";
            out_ += s.name;
            out_ += " = ";
            expr(s.value);
            line_end();
          },
          [&](const ast::KeepConst& s) {
            out_ += "keep ";
            out_ += s.name;
            annotation(s.type_annotation);
            out_ += " = ";
            expr(s.value);
            line_end();
          },
          [&](const ast::WhenBlock& s) { when_block(s); },
          [&](const ast::DoBlock& s) {
            out_ += "do\n";
            body(s.body);
            block_end();
          },
          [&](const ast::EachLoop& s) { each_loop(s); },
          [&](const ast::WhileLoop& s) { while_loop(s); },
          [&](const ast::TryCatch& s) { try_catch(s); },
          [&](const ast::StopStmt&) { out_ += "stop\n"; },
          [&](const ast::WaitDuration& s) {
            out_ += "wait ";
            duration(s.duration);
            line_end();
          },
          [&](const ast::BreakStmt&) { out_ += "break\n"; },
          [&](const ast::ReturnStmt& s) {
            out_ += "return";
            if (s.value) {
              out_ += ' ';
              // An operand whose own first word is the filler is put in parentheses, so that
              // `value + 1` is written `return (value + 1)` and the word stays part of the
              // expression. The alert, hash and veltrix branches do the same with their own filler
              // words.
              operand_after(*s.value, "value");
            }
            line_end();
          },
          [&](const ast::AlertAction& s) {
            out_ += "alert ";
            out_ += ast::display(s.severity);
            out_ += ' ';
            operand_after(s.message, "message");
            line_end();
          },
          [&](const ast::NotifyAction& s) { notify(s); },
          [&](const ast::PagerAction& s) {
            out_ += "pager trigger message ";
            expr(s.message);
            line_end();
          },
          [&](const ast::WebhookAction& s) { webhook(s); },
          [&](const ast::TicketAction& s) { ticket(s); },
          [&](const ast::DomainAction& s) { domain(s); },
          [&](const ast::EvidenceRecord& s) {
            out_ += "evidence record ";
            guarded_expr(s.title);
            details(s.details);
            line_end();
          },
          [&](const ast::ProofMake& s) {
            out_ += "proof make type ";
            guarded_expr(s.proof_type);
            details(s.details);
            line_end();
          },
          [&](const ast::AuditLog& s) {
            out_ += "audit log ";
            guarded_expr(s.event);
            details(s.details);
            line_end();
          },
          [&](const ast::ExportReport& s) {
            out_ += "export report format ";
            guarded_expr(s.format);
            out_ += " to ";
            expr(s.path);
            line_end();
          },
          [&](const ast::HashVerify& s) {
            out_ += "hash verify ";
            // The start is taken before the operand because operand_after() may insert a
            // parenthesis there. If it did, the text ends in `)` and the second guard adds
            // nothing; otherwise a trailing phrase name is kept from reading on into `against`.
            const std::size_t from = out_.size();
            operand_after(s.file, "file");
            guard_trailing_name(from, out_.size());
            out_ += " against ";
            expr(s.expected_hash);
            line_end();
          },
          [&](const ast::SignArtifact& s) {
            out_ += "sign artifact ";
            expr(s.artifact);
            line_end();
          },
          [&](const ast::VeltrixAnchor& s) {
            out_ += "veltrix anchor ";
            operand_after(s.evidence_pack_id, "evidence_pack");
            line_end();
          },
          [&](const ast::VeltrixVerify& s) {
            out_ += "veltrix verify ";
            operand_after(s.file, "file");
            line_end();
          },
          [&](const ast::VeltrixNotarize& s) {
            out_ += "veltrix notarize ";
            operand_after(s.report, "report");
            line_end();
          },
          [&](const ast::NerithAction& s) { nerith(s); },
          [&](const ast::ExprStmt& s) {
            // The line end is added by this caller, whereas write_phrase_domain() has to write its
            // own.
            write_expression_statement(*this, s.expr);
            line_end();
          },
      },
      st.kind);
}

// Items are written at indent 0, which begin() sets and body() restores. That is why the closing
// `end` and the two-space field lines are plain text here and do not go through line_start().
void Writer::item(const ast::TopLevelItem& it) {
  std::visit(
      Overload{
          [&](const ast::CheckBlock& c) {
            out_ += "check ";
            out_ += c.name;
            if (c.intent) {
              out_ += " intent ";
              out_ += *c.intent;
            }
            line_end();
            body(c.body);
            out_ += "end\n";
          },
          [&](const ast::FunctionDef& f) {
            out_ += "define ";
            out_ += f.name;
            out_ += '(';
            for (std::size_t i = 0; i < f.params.size(); ++i) {
              if (i) out_ += ", ";
              out_ += f.params[i].name;
              out_ += ": ";
              source_type(f.params[i].param_type);
            }
            out_ += ')';
            if (f.return_type) {
              out_ += ": ";
              source_type(*f.return_type);
            }
            line_end();
            body(f.body);
            out_ += "end\n";
          },
          [&](const ast::IntentDecl& d) {
            out_ += "intent ";
            out_ += d.name;
            out_ += " {\n";
            // Constraints come out in the fixed order below, whatever order the source had, and
            // those not set get no line.
            const ast::IntentConstraints& c = d.constraints;
            // An empty list writes no line. Otherwise the items are quoted and escaped one by one,
            // as in `  allowed_actions: ["a", "b"]`.
            auto list = [&](std::string_view key, const std::vector<std::string>& items) {
              if (items.empty()) return;
              out_ += "  ";
              out_ += key;
              out_ += ": [";
              for (std::size_t i = 0; i < items.size(); ++i) {
                if (i) out_ += ", ";
                text_literal(items[i]);
              }
              out_ += "]\n";
            };
            if (c.max_targets) out_ += "  max_targets: " + std::to_string(*c.max_targets) + "\n";
            if (c.time_limit) {
              out_ += "  time_limit: ";
              duration(*c.time_limit);
              line_end();
            }
            list("allowed_actions", c.allowed_actions);
            list("prohibited_actions", c.prohibited_actions);
            if (c.requires_approval) {
              out_ += "  requires_approval: ";
              // The enum value is the index into kApproval, so the table must keep the enum's
              // order and needs a new entry for each new enumerator.
              out_ += kApproval[static_cast<std::size_t>(*c.requires_approval)];
              line_end();
            }
            list("exclude_scope", c.exclude_scope);
            if (c.risk_level) {
              out_ += "  risk_level: ";
              out_ += ast::display(*c.risk_level);
              line_end();
            }
            if (c.category) {
              out_ += "  category: ";
              text_literal(*c.category);
              line_end();
            }
            out_ += "}\n";
          },
          [&](const ast::RecordDef& r) {
            out_ += "record ";
            out_ += r.name;
            line_end();
            for (const ast::RecordField& f : r.fields) {
              out_ += "  ";
              out_ += f.name;
              if (f.optional) out_ += '?';
              out_ += ": ";
              source_type(f.field_type);
              line_end();
            }
            out_ += "end\n";
          },
          [&](const ast::ImportDecl& i) {
            out_ += "import ";
            text_literal(i.path);
            line_end();
          },
      },
      it);
}

// Keeps a pointer to the map, not a copy: the map must stay alive and unchanged until finish()
// returns. The output string is not cleared.
void Writer::begin(const CommentMap& comments) {
  comments_ = &comments;
  next_comment_ = 0;
  indent_ = 0;
  first_item_ = true;
}

// Returns the offset where the item's own text starts, after the blank line and the comments ahead
// of it, so a caller can pick out just that item. The blank line goes before the comments, which
// keeps them next to the item they precede.
std::size_t Writer::top_item(const ast::TopLevelItem& it) {
  if (!first_item_) line_end();  // one empty line between items
  first_item_ = false;
  flush_comments_before(std::visit([](const auto& x) { return x.span.line; }, it));
  const std::size_t at = out_.size();
  item(it);
  return at;
}

// Writes the comments that no later statement or item has claimed, such as those after the last
// statement. If there were neither items nor comments, the result is a single line break, not an
// empty text.
void Writer::finish() {
  const CommentMap& m = *comments_;
  for (; next_comment_ < m.size(); ++next_comment_)
    for (const std::string& t : m[next_comment_].texts) comment_line(t);
  if (out_.empty()) out_.push_back('\n');
}

void Writer::program(const ast::Program& p, const CommentMap& comments) {
  begin(comments);
  for (const ast::TopLevelItem& it : p.items) top_item(it);
  finish();
}

}  // namespace detail

CommentMap collect_comments(std::span<const lexer::Token> tokens) {
  CommentMap m;
  for (const lexer::Token& t : tokens) {
    if (t.kind != lexer::TokenKind::Comment) continue;
    if (m.empty() || m.back().line != t.span.line) m.push_back(CommentLine{t.span.line, {}});
    std::string text = "--";
    text += t.text;
    m.back().texts.push_back(std::move(text));
  }
  return m;
}

std::string format_program(const ast::Program& program, const CommentMap& comments) {
  // The reservation is only a starting capacity: a program whose span ends at 400 gets 400 + 100 +
  // 64 = 564 bytes, and longer output simply grows the string.
  std::string out;
  // About the size of the source: the program's span ends at its last byte.
  out.reserve(static_cast<std::size_t>(program.span.end) + program.span.end / 4 + 64);
  detail::Writer(out).program(program, comments);
  return out;
}

}  // namespace qorv::fmt
