#pragma once
// Hover documentation: the word under the cursor looked up in a fixed table
// of the language's words, modules, verbs and types.
#include <cstddef>
#include <optional>
#include <string_view>

#include "lsp/text.h"

namespace qorv::lsp {

// Markdown text of the word around byte `byte` of line `line` (0-based), or
// nothing. A cursor just after a word still selects it.
std::optional<std::string_view> get_hover(std::string_view text, std::size_t line, std::size_t byte);
// The same on a document whose lines are known: one line is read.
std::optional<std::string_view> get_hover(const Lines& lines, std::size_t line, std::size_t byte);

// The table's text for one key (exact, case-sensitive).
std::optional<std::string_view> hover_doc(std::string_view key);


}  // namespace qorv::lsp
