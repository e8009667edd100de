#pragma once
// Path arithmetic on texts, with "/" as the only separator, and the one
// resolver and the one "within" that every judge of a path uses (the file
// rails, the gate's path reader, the guard-rail lists). Only
// resolve_path touches the filesystem.
#include <expected>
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

// Whether `path` is `dir` or lies below it, component by component; both
// absolute and in one standard form (as lexical_path or resolve_path give).
bool path_within(std::string_view path, std::string_view dir);
// The standard lexical form: `text` made absolute against `cwd` (itself
// absolute), "." dropped, ".." taken by the letter, repeated and trailing
// separators gone. Where the writer means a path to lead, whatever links
// on this machine lead elsewhere: the form a remote tool's path is judged in.
std::string lexical_path(std::string_view text, std::string_view cwd);
// The path as the kernel resolves it on this machine: each existing
// component followed through symbolic links (a link's own ".." steps up
// from where the link resolved), the rest appended as written with "."
// and ".." applied. `abs` is absolute. The error is the reason: longer than
// PATH_MAX, too many links, a link that cannot be read.
inline constexpr std::size_t kPathMax = 4096;
std::expected<std::string, std::string> resolve_path(std::string_view abs);

}  // namespace qorv::stdlib
