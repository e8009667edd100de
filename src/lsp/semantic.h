#pragma once
// Semantic highlighting: the document's tokens by their role in the
// language, in the protocol's relative five-number encoding.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lsp/text.h"
#include "lsp/wire.h"

namespace qorv::lsp {

inline constexpr std::array<std::string_view, 11> kTokenTypes{
    "keyword", "kineticVerb", "domainModule", "string", "comment", "emoji",
    "evidenceKeyword", "severityLevel", "number", "operator", "type"};
inline constexpr std::array<std::string_view, 2> kTokenModifiers{"documentation", "deprecated"};

// The reply to a full request, {"data":[...]}, written as the tokens are
// read: the numbers never exist as a list. False when the text does not
// lex: what was written is void then, and the answer is an empty list.
bool write_semantic_tokens(const Lines& lines, JsonWriter& w);

}  // namespace qorv::lsp
