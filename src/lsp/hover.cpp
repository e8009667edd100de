#include "lsp/hover.h"

#include <array>
#include <utility>

#include "lsp/text.h"

namespace qorv::lsp {

namespace {

// A constant table: nothing to build at start or on first use, nothing to
// share between threads but read-only data.
constexpr std::pair<std::string_view, std::string_view> kDocs[] = {
#define QORV_HOVER_DOC(key, text) {key, text},
#include "lsp/hover_docs.def"
#undef QORV_HOVER_DOC
};

}  // namespace

std::optional<std::string_view> hover_doc(std::string_view key) {
  for (const auto& [k, text] : kDocs)
    if (k == key) return text;
  return std::nullopt;
}


std::optional<std::string_view> get_hover(std::string_view text, std::size_t line, std::size_t byte) {
  return get_hover(Lines(text), line, byte);
}

std::optional<std::string_view> get_hover(const Lines& lines, std::size_t line, std::size_t byte) {
  if (line >= lines.count()) return std::nullopt;
  const std::string_view l = lines.line(line);
  if (byte > l.size()) return std::nullopt;
  const std::string_view word = word_at(l, byte);
  if (word.empty()) return std::nullopt;
  return hover_doc(word);
}

}  // namespace qorv::lsp
