#include "parser/phrase_stmt.h"

namespace qorv::parser {

std::span<const PhraseStmtEntry> build_phrase_stmts() { return {}; }

}  // namespace qorv::parser
