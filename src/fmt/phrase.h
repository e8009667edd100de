#pragma once
// Statements whose plain layout would read back as another statement: the
// phrase forms the parser turns into domain actions on modules without a
// keyword, and expression statements that start like a statement word.
#include "ast/stmt.h"
#include "fmt/writer.h"

namespace qorv::fmt::detail {

// Writes a domain action on a module without a keyword in a phrase that
// reads back as it; false (nothing written) when the action has no such
// phrase or its module has a keyword.
bool write_phrase_domain(Writer& w, const ast::DomainAction& d);

// An expression statement, led by `for ` (which the parser drops) where the
// expression alone would start another statement.
void write_expression_statement(Writer& w, const ast::Expr& e);

// The statement written in `text` (one line) parses back as `st`.
bool reads_back(std::string_view text, const ast::Statement& st);

}  // namespace qorv::fmt::detail
