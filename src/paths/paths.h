#pragma once
// The one path library: the standard lexical form of a path, the one
// resolver through this machine's file system, and the one "within". The
// gate's path reader judges a path by its lexical form (a remote tool
// resolves it through its own host's links); the file rails and the
// guard-rail lists judge a path a tool of this machine acts on by what it
// resolves to here. Both hold paths against each other with `within`.
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace qorv::paths {

// The longest path the kernel takes, in bytes.
inline constexpr std::size_t kPathMax = 4096;

// Whether `path` is `dir` or lies below it, component by component; both
// absolute and in one standard form (as `lexical` or `resolve` give).
bool within(std::string_view path, std::string_view dir);

// The standard lexical form: `text` made absolute against `cwd` (itself
// absolute), "." dropped, ".." taken by the letter, repeated and trailing
// separators gone. Where the writer means a path to lead, whatever links
// on this machine lead elsewhere: the form a remote tool's path is judged in.
std::string lexical(std::string_view text, std::string_view cwd);
// The same against the working directory; empty when that is unknown.
std::string lexical_here(std::string_view text);

// The path as the kernel resolves it on this machine: each existing
// component followed through symbolic links (a link's own ".." steps up
// from where the link resolved), the rest appended as written with "."
// and ".." applied. `abs` is absolute. The error is the reason: longer than
// kPathMax, too many links, a link that cannot be read.
std::expected<std::string, std::string> resolve(std::string_view abs);
// `abs` (absolute) with its directory resolved and its last name kept as
// written: a final link is itself what delete, move and link change. A
// path that ends in "." or ".." is resolved whole; a directory that does
// not resolve is taken in its lexical form.
std::string resolve_directory(std::string_view abs);

// The working directory as the kernel names it (no links on the way);
// empty when unknown.
std::string current_dir();
// The path the kernel knows for an open descriptor; empty when unknown (an
// unlinked directory, or no /proc).
std::string descriptor_path(int fd);

}  // namespace qorv::paths
