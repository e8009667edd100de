// Phrase statements of workflow and runtime control, ledger look-ups,
// vision, scanning and the camera, and the `repeat` prefix of the two loops.
#include <array>

#include "parser/phrase_stmt_forms.h"

namespace qorv::parser {
namespace {

using lexer::TokenKind;
using namespace forms;
using enum Shape;

constexpr auto kWorkflowForms = std::to_array<Form>({
    // workflow and runtime control
    {"retry", "", Domain, "helper", "retry"},
    {"resume", "", Domain, "workflow", "resume"},
    {"begin", "transaction", Domain, "db", "begin"},
    {"reload", "module", Domain, "dynamic", "reload"},
    {"unload", "module", Domain, "dynamic", "unload"},
    {"update", "notification", Domain, "notify", "update"},
    // ledger chain look-ups, tried in this order
    {"chain", "transaction", Domain, "chain", "tx_lookup"},
    {"chain", "account", Domain, "chain", "wallet_account"},
    {"chain", "balance", Domain, "chain", "get_balance"},
    // vision, scanning and camera
    {"match", "[image]", Domain, "vision", "match"},
    {"track", "[object]", Domain, "vision", "track"},
    {"scan", "layout", Domain, "scan", "layout analysis"},
    {"scan", "page", Domain, "scan", "page"},
    {"snap", "camera", Domain, "camera", "snapshot"},
});

PResult<ast::Statement> with_span(PResult<ast::StatementKind> k, const ast::Span& s) {
  if (!k) return std::unexpected(std::move(k.error()));
  return ast::Statement{std::move(*k), s};
}

// repeat while ... end, repeat for each ... end: the loops of the keyword
// forms, carrying the span of `repeat`.
PResult<ast::Statement> repeat_arm(Parser& p, const ast::Span& s) {
  p.advance();
  if (p.at(TokenKind::While)) return with_span(p.parse_while_loop(), s);
  if (p.at(TokenKind::For)) {
    p.advance();
    if (p.at(TokenKind::Each)) return with_span(p.parse_each_loop(), s);
  }
  return expression_fallback(p, s);
}

constexpr std::array kWorkflowIrregular = {PhraseStmtEntry{"repeat", &arm_of<&repeat_arm>}};
constexpr auto kWorkflowEntries = FormTable<kWorkflowForms>::entries<kWorkflowIrregular>();

}  // namespace

std::span<const PhraseStmtEntry> workflow_phrase_stmts() { return kWorkflowEntries; }
std::span<const forms::Form> forms::workflow_phrase_stmts_forms() { return kWorkflowForms; }

}  // namespace qorv::parser
