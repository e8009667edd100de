#pragma once
// Checks the `do` blocks of every check that names an intent against it.
#include <expected>
#include <vector>

#include "ast/item.h"
#include "intent/error.h"

namespace qorv::intent {

// The bodies of the `do` blocks in a statement list, in source order. A `do`
// block is one entry with everything nested in it.
std::vector<const std::vector<ast::Statement>*> collect_do_bodies(
    const std::vector<ast::Statement>& body);

class IntentValidator {
 public:
  // All findings, at most one per `do` block; nothing when the program passes.
  std::expected<void, std::vector<IntentError>> validate(const ast::Program& program) const;
};

std::expected<void, std::vector<IntentError>> validate(const ast::Program& program);

}  // namespace qorv::intent
