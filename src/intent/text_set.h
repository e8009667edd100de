#pragma once
// A set of texts looked up by string_view without building a string. Kept
// apart from the registry so the machine's headers need nothing of the tree.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace qorv::intent {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

}  // namespace qorv::intent
