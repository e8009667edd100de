// Agent phrase: `ai word named` is the agent action that `nerith` starts.
#include <array>

#include "parser/phrase_stmt_forms.h"

namespace qorv::parser {
namespace {

// Every statement that begins with the identifier ai is an agent action.
PResult<ast::Statement> ai_arm(Parser& p, const ast::Span& s) { return p.parse_agent_action(s); }

constexpr std::array<PhraseStmtEntry, 1> kAgentEntries = {{{"ai", &arm_of<&ai_arm>}}};

}  // namespace

std::span<const PhraseStmtEntry> agent_phrase_stmts() { return kAgentEntries; }
std::span<const forms::Form> forms::agent_phrase_stmts_forms() { return {}; }

}  // namespace qorv::parser
