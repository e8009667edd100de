#pragma once
// Changes to one dependency of a manifest made in the text itself: the
// entry's own line or value is added, replaced or removed, and every other
// byte (the loader's keys, comments, layout) stays as it was, so the run
// pipeline reads the same configuration afterwards.
#include <expected>
#include <string>
#include <string_view>

namespace qorv::pkg {

// The text with `name` under `dependencies` set to the plain requirement
// `requirement`, whatever form the entry had; a missing `dependencies`
// table is added at the end.
std::expected<std::string, std::string> set_dependency(std::string_view text, std::string_view name,
                                                       std::string_view requirement);

// The text without the entry `name` under `dependencies`; the same text
// when there is none.
std::expected<std::string, std::string> drop_dependency(std::string_view text, std::string_view name);

}  // namespace qorv::pkg
