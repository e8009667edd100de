#pragma once
// Helpers shared by the generator's translation units.
#include <cstdint>

#include "ast/types.h"

namespace qorv::rustgen {

// The literal's length in seconds; a length past 64 bits saturates.
std::uint64_t duration_seconds(const ast::DurationLit& d);

}  // namespace qorv::rustgen

#include <string>
#include <vector>

#include "ast/stmt.h"

namespace qorv::rustgen {

// The statements of a translated `define`, at two blanks; a returned value
// is converted to the function's declared type.
void emit_function_body(const std::vector<ast::Statement>& body, std::string& out);

}  // namespace qorv::rustgen
