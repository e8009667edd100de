// Phrase statements of workflow and runtime control, ledger look-ups,
// vision, scanning and the camera, and the `repeat` prefix of the two loops.
#include "parser/phrase_stmt.h"
#include "parser/phrase_stmt_word_forms.h"

namespace qorv::parser {
namespace {

using lexer::TokenKind;
using word_forms::Second;
using word_forms::Shape;
using word_forms::WordForm;

constexpr auto R = Second::Required;
constexpr auto D = Shape::Domain;

// first, rule, second, third, shape, module, verb
constexpr std::array kWorkflowForms = {
    // workflow and runtime control
    WordForm{"retry", Second::None, "", "", D, "helper", "retry"},
    WordForm{"resume", Second::None, "", "", D, "workflow", "resume"},
    WordForm{"begin", R, "transaction", "", D, "db", "begin"},
    WordForm{"reload", R, "module", "", D, "dynamic", "reload"},
    WordForm{"unload", R, "module", "", D, "dynamic", "unload"},
    WordForm{"update", R, "notification", "", D, "notify", "update"},
    // ledger chain look-ups, tried in this order
    WordForm{"chain", R, "transaction", "", D, "chain", "tx_lookup"},
    WordForm{"chain", R, "account", "", D, "chain", "wallet_account"},
    WordForm{"chain", R, "balance", "", D, "chain", "get_balance"},
    // vision, scanning and camera
    WordForm{"match", Second::Optional, "image", "", D, "vision", "match"},
    WordForm{"track", Second::Optional, "object", "", D, "vision", "track"},
    WordForm{"scan", R, "layout", "", D, "scan", "layout analysis"},
    WordForm{"scan", R, "page", "", D, "scan", "page"},
    WordForm{"snap", R, "camera", "", D, "camera", "snapshot"},
};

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

constexpr auto kEntries = word_forms::join_entries(
    word_forms::word_form_entries<kWorkflowForms>(),
    std::array{PhraseStmtEntry{"repeat", &repeat_arm}});

}  // namespace

std::span<const PhraseStmtEntry> workflow_phrase_stmts() { return kEntries; }

}  // namespace qorv::parser
