#include "paths/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

namespace qorv::paths {

bool within(std::string_view path, std::string_view dir) {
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

std::string lexical(std::string_view text, std::string_view cwd) {
  std::vector<std::string_view> parts;
  if (text.empty() || text.front() != '/') take_lexical(parts, cwd);
  take_lexical(parts, text);
  std::string out;
  for (auto part : parts) {
    out.push_back('/');
    out += part;
  }
  return out.empty() ? "/" : out;
}

std::string lexical_here(std::string_view text) {
  std::string base;
  if (text.empty() || text.front() != '/') {
    base = current_dir();
    if (base.empty()) return {};
  }
  return lexical(text, base);
}

std::expected<std::string, std::string> resolve(std::string_view abs) {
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

std::string resolve_directory(std::string_view abs) {
  const auto whole = [](std::string_view p) {
    auto r = resolve(p);
    return r ? std::move(*r) : lexical(p, "/");
  };
  const auto cut = abs.rfind('/');
  if (cut == std::string_view::npos) return whole(abs);
  const std::string_view name = abs.substr(cut + 1);
  if (name.empty() || name == "." || name == "..") return whole(abs);
  std::string out = whole(abs.substr(0, cut == 0 ? 1 : cut));
  if (out.back() != '/') out.push_back('/');
  out += name;
  return out;
}

std::string current_dir() {
  // Sized by the C library: a working directory may be longer than kPathMax.
  char* cwd = ::getcwd(nullptr, 0);
  if (!cwd) return {};
  std::string out(cwd);
  std::free(cwd);
  return out;
}

std::string descriptor_path(int fd) {
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      // An unlinked directory, or a path the kernel cannot show.
      if (buf.empty() || buf.front() != '/' || buf.ends_with(" (deleted)")) return {};
      return buf;
    }
    if (buf.size() > (1u << 16)) return {};
    buf.resize(buf.size() * 2);
  }
}

}  // namespace qorv::paths
