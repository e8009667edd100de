#pragma once
// Completion from the text of the cursor's line before the cursor: members
// after a module word and a dot, severities after `alert`, channels after
// `notify`, event fields inside braces, statement keywords otherwise.
#include <cstdint>
#include <string_view>
#include <vector>

#include "lsp/text.h"

namespace qorv::lsp {

// The protocol's completion-item kinds used here.
enum class ItemKind : std::uint8_t {
  Method = 2, Function = 3, Field = 5, Variable = 6, Class = 7, Interface = 8, Module = 9,
  Keyword = 14, EnumMember = 20, Constant = 21, Struct = 22, Event = 23,
};

struct CompletionItem {
  std::string_view label;
  ItemKind kind;
  std::string_view detail;       // empty: not sent
  bool insert_text = false;      // insertText equal to the label
  friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

// `line` is 0-based; `byte` is the cursor's byte offset in that line (the
// whole line when past its end).
std::vector<CompletionItem> get_completions(std::string_view text, std::size_t line, std::size_t byte);
std::vector<CompletionItem> get_completions(const Lines& lines, std::size_t line, std::size_t byte);

}  // namespace qorv::lsp
