#include "parser/phrase_stmt.h"

namespace qorv::parser {

std::span<const PhraseStmtEntry> testing_phrase_stmts() { return {}; }

}  // namespace qorv::parser
