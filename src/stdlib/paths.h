#pragma once
// Path arithmetic on texts, with "/" as the only separator, for the path
// builtins. What judges a path (its standard form, the resolver, "within")
// is the path library's (paths/paths.h).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qorv::stdlib {

enum class PathCompKind { Root, CurDir, ParentDir, Normal };

struct PathComp {
  PathCompKind kind;
  std::string_view text;  // a view into the parsed path
};

// Components: the root, a leading "." marker, ".." markers and names;
// repeated and trailing separators and inner "." are not components.
std::vector<PathComp> path_comps(std::string_view path);

// `part` alone when absolute; otherwise base + "/" (unless base is empty or
// ends with "/") + part.
std::string path_join(std::string_view base, std::string_view part);
// The path without its last component; nothing for "/" and "".
std::optional<std::string_view> path_parent(std::string_view path);
// The last component when it is a name.
std::optional<std::string_view> path_file_name(std::string_view path);
std::optional<std::string_view> path_file_stem(std::string_view path);
std::optional<std::string_view> path_extension(std::string_view path);
// Rebuilt from its components, "." dropped and ".." applied.
std::string path_clean(std::string_view path);
// `path` with the leading components of `base` removed; `path` when base is
// not a leading sequence of its components.
std::string_view path_relative(std::string_view base, std::string_view path);
// Component texts ("/" for the root); components that are not UTF-8 are left out.
std::vector<std::string> path_component_texts(std::string_view path);
inline bool path_is_absolute(std::string_view path) { return !path.empty() && path[0] == '/'; }

}  // namespace qorv::stdlib
