#pragma once
// The builtin name registry: the contract between the compiler, which turns
// a call of a builtin name into BuiltinCall with its id, and the machine,
// whose dispatch is indexed by the same ids. The names, ids and arities are
// the facts table's (facts/builtins.def); this is their lookup by name.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qorv::ir {

// `print` is answered by the machine itself.
inline constexpr std::uint16_t kPrintId = 37;
// `join`, used by interpolated texts.
inline constexpr std::uint16_t kJoinId = 7;
// `base64_decode` has an id of its own after the last range, so it is not
// taken for `print` (which keeps 37).
inline constexpr std::uint16_t kBase64DecodeId = 305;
// Number of names the registry knows; `now` and `timestamp` share id 25.
inline constexpr std::size_t kBuiltinNameCount = 265;

// Exact, case-sensitive match of a whole name; none for any other text.
std::optional<std::uint16_t> builtin_id(std::string_view name);

// Canonical name of an id for listings ("now" for 25); empty when no name
// has that id.
std::string_view builtin_name(std::uint16_t id);

}  // namespace qorv::ir
