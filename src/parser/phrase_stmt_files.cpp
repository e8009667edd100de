#include "parser/phrase_stmt.h"

namespace qorv::parser {

std::span<const PhraseStmtEntry> files_phrase_stmts() { return {}; }

}  // namespace qorv::parser
