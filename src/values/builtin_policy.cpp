/*
 * Turns away builtin calls that would change a protected path. The protected paths are resolved
 * once, at construction, into path texts and device and inode pairs; a call's path is then matched
 * by name first and by file identity second. guard_rail_refusal takes the paths out of the
 * arguments as the table row marks them, and the first that reaches a protected path becomes the
 * refusal text. Relative arguments are read against the working directory at the time of the
 * check.
 */
#include "values/builtin_policy.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "gate/refusals.h"
#include "paths/paths.h"

namespace qorv::vm {
namespace {

namespace fs = std::filesystem;
using E = BuiltinEffect;

// A symbolic link's target is a path as well, read from the link's directory.
constexpr std::uint16_t kSymlinkId = facts::id_named("fs_symlink");
// Were the name gone from the table, the symbolic link branch of guard_rail_refusal would match no
// real builtin, so the build stops instead.
static_assert(kSymlinkId != facts::kNoBuiltin);

std::string working_dir() {
  std::error_code ec;
  auto p = fs::current_path(ec);
  return ec ? std::string() : p.string();
}

// `abs` resolved as far as it exists; by the letter where it cannot be.
// Each path is also taken with only its directory resolved: a link in its
// last place is itself what delete, move and link change.
std::string resolved_whole(const fs::path& abs) {
  auto full = paths::resolve(abs.native());
  return full ? std::move(*full) : paths::lexical(abs.native(), "/");
}

}  // namespace

ProtectedPaths::ProtectedPaths(std::span<const fs::path> paths) {
  const std::string cwd = working_dir();
  for (const auto& p : paths) {
    const fs::path abs = p.is_absolute() ? p : fs::path(cwd) / p;
    resolved_.push_back(resolved_whole(abs));
    // For a protected link /etc/a that leads to /srv/a both texts are kept, so removing the link
    // and writing the file behind it each match.
    const std::string named = ::qorv::paths::resolve_directory(abs.native());
    if (named != resolved_.back()) resolved_.push_back(named);
    struct stat st {};
    if (::stat(abs.c_str(), &st) == 0) nodes_.emplace_back(st.st_dev, st.st_ino);
  }
}

bool ProtectedPaths::reaches(std::string_view path, const fs::path& base, bool holder) const {
  if (resolved_.empty() || path.empty() || path.find('\0') != std::string_view::npos) return false;
  fs::path p{std::string(path)};
  if (p.is_relative()) p = (base.empty() ? fs::path(working_dir()) : base) / p;
  std::vector<std::string> forms{paths::resolve_directory(p.native())};
  if (auto full = paths::resolve(p.native())) forms.push_back(std::move(*full));
  // With /srv/rules protected, /srv/rules/x matches whatever holder is; /srv matches only with it.
  for (const auto& f : forms)
    for (const auto& r : resolved_)
      if (paths::within(f, r) || (holder && paths::within(r, f))) return true;
  // The same file under another name (a hard link made before the run).
  struct stat st {};
  // The first round looks at the entry itself, the second at what a link leads to. A failed call
  // is passed over by rc, so st left from the round before is not compared.
  for (int follow = 0; follow < 2; ++follow) {
    const int rc = follow ? ::stat(p.c_str(), &st) : ::lstat(p.c_str(), &st);
    if (rc == 0 && std::find(nodes_.begin(), nodes_.end(), std::pair{st.st_dev, st.st_ino}) != nodes_.end())
      return true;
  }
  return false;
}

std::string protected_path_message(std::string_view verb, std::string_view path) {
  std::string shown;
  // A newline is shown as \x0a and cannot split the message; bytes from 0x80 up pass unchanged,
  // which keeps UTF-8 names whole.
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F)
      shown += fmt::format("\\x{:02x}", u);
    else
      shown.push_back(c);
  }
  return gate::refusals::guard_rail(verb, shown);
}

std::string_view effect_verb(BuiltinEffect effect) {
  switch (effect) {
    case E::Move: return "move";
    case E::Delete: return "delete";
    case E::Link: return "link";
    case E::Chmod: return "chmod";
    default: return "write";
  }
}

bool is_file_change(BuiltinEffect effect) {
  switch (effect) {
    case E::Write:
    case E::Move:
    case E::Delete:
    case E::Link:
    case E::Chmod:
    case E::TempFile: return true;
    default: return false;
  }
}

bool permits(const BuiltinPolicy& policy, BuiltinEffect effect) {
  if (facts::changes_files(effect)) return policy.files;
  if (effect == E::Processes) return policy.processes;
  return true;
}

std::optional<std::string> guard_rail_refusal(const BuiltinEffectRow& row, std::span<const Value> args,
                                              const ProtectedPaths& paths) {
  if (paths.empty()) return std::nullopt;
  // A missing or non-text argument becomes an empty path, for which reaches answers false.
  auto text = [&](std::size_t i) -> std::string_view {
    if (i < args.size())
      if (const std::string* t = args[i].text()) return *t;
    return {};
  };
  const std::string_view verb = effect_verb(row.effect);
  const bool holder = row.effect == E::Move;
  for (std::size_t i = 0; i < 2; ++i)
    if ((row.path_args & (1u << i)) && paths.reaches(text(i), {}, holder)) return protected_path_message(verb, text(i));
  if (row.id == kSymlinkId) {
    // A symbolic link's target is read from the link's own directory.
    fs::path dir = fs::path(std::string(text(1))).parent_path();
    // A bare link name has an empty parent path, which counts as relative and so becomes the
    // working directory.
    if (dir.is_relative()) dir = fs::path(working_dir()) / dir;
    if (paths.reaches(text(0), dir, false)) return protected_path_message(verb, text(0));
  }
  if (row.effect == E::TempFile) {
    // The file is "<temp dir>/<prefix>_<uuid>"; a prefix may carry directories.
    const std::string prefix(text(0));
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = tmp ? fs::path(tmp) : fs::path("/tmp");
    // The uuid is not known here, so _x takes its place: prefix ../p under /tmp is checked as
    // /tmp/../p_x.
    const fs::path file = prefix.starts_with('/') ? fs::path(prefix + "_x") : dir / (prefix + "_x");
    if (paths.reaches(file.string(), {}, false)) return protected_path_message(verb, prefix);
  }
  return std::nullopt;
}

Value refused_value(BuiltinEffect effect) { return effect == E::TempFile ? Value() : Value(false); }

}  // namespace qorv::vm
