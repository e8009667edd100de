/*
 * Does path arithmetic on the text alone, without asking the file system. path_comps does the
 * parsing, and the functions that look for a parent, a name or a shared beginning compare its
 * components, so repeated and trailing slashes do not change which one they pick. Components are
 * views into the caller's text, which must outlive them and the views returned here.
 */
#include "stdlib/paths.h"

#include "stdlib/codecs.h"

namespace qorv::stdlib {
namespace {

// The path up to the end of `c`. The offset comes from pointer subtraction, so `c` must have been
// parsed from this same `path`, not from an equal copy.
std::string_view end_of(std::string_view path, const PathComp& c) {
  return path.substr(0, static_cast<std::size_t>(c.text.data() - path.data()) + c.text.size());
}

}  // namespace

std::vector<PathComp> path_comps(std::string_view path) {
  std::vector<PathComp> out;
  std::size_t i = 0;
  if (path_is_absolute(path)) {
    out.push_back({PathCompKind::Root, path.substr(0, 1)});
    i = 1;
  } else if (path.starts_with('.') && (path.size() == 1 || path[1] == '/')) {
    out.push_back({PathCompKind::CurDir, path.substr(0, 1)});
    i = 1;
  }
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view seg = path.substr(i, end - i);
    // A "." reaching this point is dropped, so "./a/./b" gives the leading marker, "a" and "b".
    if (seg == "..") out.push_back({PathCompKind::ParentDir, seg});
    else if (seg != ".") out.push_back({PathCompKind::Normal, seg});
    i = end;
  }
  return out;
}

std::string path_join(std::string_view base, std::string_view part) {
  if (path_is_absolute(part)) return std::string(part);
  std::string out;
  out.reserve(base.size() + 1 + part.size());
  out.append(base);
  // An empty `part` still gets the separator: "a" joined with "" is "a/".
  if (!base.empty() && base.back() != '/') out.push_back('/');
  out.append(part);
  return out;
}

std::optional<std::string_view> path_parent(std::string_view path) {
  auto comps = path_comps(path);
  if (comps.empty() || comps.back().kind == PathCompKind::Root) return std::nullopt;
  // A lone name has an empty parent, which callers can tell from no parent at all.
  if (comps.size() == 1) return std::string_view();
  return end_of(path, comps[comps.size() - 2]);
}

std::optional<std::string_view> path_file_name(std::string_view path) {
  auto comps = path_comps(path);
  if (comps.empty() || comps.back().kind != PathCompKind::Normal) return std::nullopt;
  return comps.back().text;
}

std::optional<std::string_view> path_file_stem(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  // A dot in front does not start an extension: ".profile" is all stem, while "a.tar.gz" has the
  // stem "a.tar".
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // A name ending in a dot has an empty extension, not a missing one.
  return name->substr(dot + 1);
}

std::string path_clean(std::string_view path) {
  std::string out;
  std::vector<std::size_t> before;  // length of `out` before each kept name
  for (const PathComp& c : path_comps(path)) {
    switch (c.kind) {
      case PathCompKind::Root: out.assign(1, '/'); break;
      case PathCompKind::CurDir: break;
      case PathCompKind::ParentDir:
        if (!before.empty()) {
          // Cutting back to the saved length also removes the separator added with the name:
          // "/a/b/../c" shrinks from "/a/b" to "/a", then grows to "/a/c". With no name left to
          // remove, ".." is ignored, and the root stays.
          out.resize(before.back());
          before.pop_back();
        }
        break;
      case PathCompKind::Normal:
        before.push_back(out.size());
        if (!out.empty() && out.back() != '/') out.push_back('/');
        out.append(c.text);
        break;
    }
  }
  return out;
}

std::string_view path_relative(std::string_view base, std::string_view path) {
  auto b = path_comps(base);
  auto p = path_comps(path);
  // Also keeps the loop below from indexing past the end of `p`.
  if (b.size() > p.size()) return path;
  for (std::size_t k = 0; k < b.size(); ++k)
    if (b[k].kind != p[k].kind || b[k].text != p[k].text) return path;
  if (b.size() == p.size()) return {};
  const char* start = p[b.size()].text.data();
  // Ends at the last component, so trailing slashes go but inner text is kept as written: base
  // "/a" and path "/a/b//c/" give "b//c".
  std::string_view whole = end_of(path, p.back());
  return whole.substr(static_cast<std::size_t>(start - path.data()));
}

std::vector<std::string> path_component_texts(std::string_view path) {
  std::vector<std::string> out;
  for (const PathComp& c : path_comps(path))
    if (is_valid_utf8(c.text)) out.emplace_back(c.text);
  return out;
}

}  // namespace qorv::stdlib
