#pragma once
// Go-to-definition by text: the first line that declares the word under the
// cursor with `set`, `keep`, `change`, `check`, `intent`, `define` or
// `record` (tried in that order), after the line's indentation and any
// emoji markers.
#include <cstddef>
#include <optional>
#include <string_view>

#include "lsp/text.h"

namespace qorv::lsp {

// Line and byte range of the declared word.
struct DefinitionSpot {
  std::size_t line = 0;
  std::size_t begin = 0;  // bytes within the line
  std::size_t end = 0;
  friend bool operator==(const DefinitionSpot&, const DefinitionSpot&) = default;
};

std::optional<DefinitionSpot> find_definition(std::string_view text, std::size_t line, std::size_t byte);
std::optional<DefinitionSpot> find_definition(const Lines& lines, std::size_t line, std::size_t byte);

}  // namespace qorv::lsp
