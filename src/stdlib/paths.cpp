#include "stdlib/paths.h"

#include <sys/stat.h>
#include <algorithm>
#include <unistd.h>

#include <fmt/format.h>

#include "stdlib/codecs.h"

namespace qorv::stdlib {
namespace {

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
  if (!base.empty() && base.back() != '/') out.push_back('/');
  out.append(part);
  return out;
}

std::optional<std::string_view> path_parent(std::string_view path) {
  auto comps = path_comps(path);
  if (comps.empty() || comps.back().kind == PathCompKind::Root) return std::nullopt;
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
  if (dot == std::string_view::npos || dot == 0) return name;
  return name->substr(0, dot);
}

std::optional<std::string_view> path_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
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
  if (b.size() > p.size()) return path;
  for (std::size_t k = 0; k < b.size(); ++k)
    if (b[k].kind != p[k].kind || b[k].text != p[k].text) return path;
  if (b.size() == p.size()) return {};
  const char* start = p[b.size()].text.data();
  std::string_view whole = end_of(path, p.back());
  return whole.substr(static_cast<std::size_t>(start - path.data()));
}

std::vector<std::string> path_component_texts(std::string_view path) {
  std::vector<std::string> out;
  for (const PathComp& c : path_comps(path))
    if (is_valid_utf8(c.text)) out.emplace_back(c.text);
  return out;
}

bool path_within(std::string_view path, std::string_view dir) {
  if (path == dir) return true;
  if (dir == "/") return !path.empty() && path.front() == '/';
  return path.size() > dir.size() && path.starts_with(dir) && path[dir.size()] == '/';
}

namespace {
// Appends the components of `s` to `parts`, "." dropped and ".." taking the last back.
void take_lexical(std::vector<std::string_view>& parts, std::string_view s) {
  while (!s.empty()) {
    const auto cut = s.find('/');
    const std::string_view part = s.substr(0, cut);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (cut == std::string_view::npos) break;
    s.remove_prefix(cut + 1);
  }
}
}  // namespace

std::string lexical_path(std::string_view text, std::string_view cwd) {
  std::vector<std::string_view> parts;
  if (!path_is_absolute(text)) take_lexical(parts, cwd);
  take_lexical(parts, text);
  std::string out;
  for (auto part : parts) {
    out.push_back('/');
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::expected<std::string, std::string> resolve_path(std::string_view abs) {
  constexpr int kMaxLinks = 40;  // the kernel's own bound before ELOOP
  if (abs.size() > kPathMax) return std::unexpected(fmt::format("is longer than {} bytes", kPathMax));
  std::vector<std::string> pending;  // a stack: next component last
  for (std::size_t end = abs.size(); end > 0;) {
    const auto cut = abs.rfind('/', end - 1);
    const std::size_t from = cut == std::string_view::npos ? 0 : cut + 1;
    if (end > from) pending.emplace_back(abs.substr(from, end - from));
    if (cut == std::string_view::npos) break;
    end = cut;
  }
  std::string done;  // "" is the root; never holds a link
  int links = 0;
  bool exists = true;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // `done` holds no link, so its parent is lexical.
      done.resize(done.rfind('/') == std::string::npos ? 0 : done.rfind('/'));
      continue;
    }
    // Appended in place (a long path costs no copy per component), taken
    // back when it is a link.
    const std::size_t before = done.size();
    done += '/';
    done += part;
    if (done.size() > kPathMax) return std::unexpected(fmt::format("is longer than {} bytes", kPathMax));
    if (!exists) continue;
    struct stat st {};
    if (::lstat(done.c_str(), &st) != 0) {
      exists = false;  // the rest does not exist yet: it is created or named as written
      continue;
    }
    if (!S_ISLNK(st.st_mode)) continue;
    if (++links > kMaxLinks) return std::unexpected("has too many symbolic links");
    std::string target(kPathMax, '\0');
    const ssize_t n = ::readlink(done.c_str(), target.data(), target.size());
    if (n < 0 || static_cast<std::size_t>(n) >= target.size())
      return std::unexpected("has a symbolic link that cannot be read");
    target.resize(static_cast<std::size_t>(n));
    done.resize(target.starts_with('/') ? 0 : before);
    std::vector<std::string> link_parts;
    for (std::size_t i = 0; i <= target.size();) {
      const auto end = std::min(target.find('/', i), target.size());
      if (end > i) link_parts.push_back(target.substr(i, end - i));
      i = end + 1;
    }
    for (auto it = link_parts.rbegin(); it != link_parts.rend(); ++it) pending.push_back(std::move(*it));
  }
  return done.empty() ? std::string("/") : done;
}

}  // namespace qorv::stdlib
