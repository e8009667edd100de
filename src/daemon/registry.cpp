/*
 * Turns playbook files into entries in a map keyed by file stem, and keeps that map in step with
 * the disk. load_directory and load_file go through read_entry, which reads the text, checks that
 * it is UTF-8, takes triggers and priority from the header lines and compiles. reload_changed
 * compares the modification times kept in the entries with the files, then scans the directories
 * load_directory recorded, so a directory has to be loaded once before its new files are noticed.
 * Entries are replaced, not edited, so a pointer handed out by get_matching keeps showing the
 * entry as it was.
 */
#include "daemon/registry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::daemon {

namespace {

constexpr std::size_t kHeaderLines = 20;
constexpr std::string_view kPriorityMarker = "-- @priority:";
constexpr std::string_view kTriggersMarker = "-- @triggers:";

// The set goes beyond ASCII: a no-break space (U+00A0) around a header value is trimmed too, while
// a zero-width space (U+200B) stays, as it lies just past the 0x2000 to 0x200A range.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The result is a view into the same bytes, so it must not outlive the text passed in. An invalid
// sequence at either end stops the trimming there.
std::string_view trim(std::string_view s) {
  while (!s.empty()) {
    const auto d = support::decode_utf8(s, 0);
    if (!d.valid || !is_unicode_space(d.cp)) break;
    s.remove_prefix(d.length);
  }
  while (!s.empty()) {
    // The start of the last character: step back over continuation bytes.
    const std::size_t k = support::utf8_char_start(s, s.size() - 1);
    const auto d = support::decode_utf8(s, k);
    // The character found has to finish exactly where the text does; otherwise the tail holds
    // stray bytes, and cutting d.length of them would remove the wrong ones.
    if (!d.valid || k + d.length != s.size() || !is_unicode_space(d.cp)) break;
    s.remove_suffix(d.length);
  }
  return s;
}

// Calls `f(value)` with the rest of each of the first 20 lines that starts
// with `marker` once trimmed, until `f` returns true.
template <class F>
void each_header(std::string_view text, std::string_view marker, F f) {
  for (std::size_t n = 0; n < kHeaderLines && !text.empty(); ++n) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.starts_with(marker) && f(line.substr(marker.size()))) return;
  }
}

std::string os_error(int e) { return fmt::format("{} (os error {})", std::strerror(e), e); }

RegistryError io_error(int e) { return RegistryError{RegistryError::Kind::Io, os_error(e)}; }

// A whole regular file; a FIFO or a device fails at once instead of hanging.
std::expected<std::string, RegistryError> read_file(const Path& path) {
  auto text = support::read_playbook_file(path);
  // For a file that is too large the helper's own text is kept; other failures are worded from the
  // error code.
  if (!text && text.error().code == EFBIG)
    return std::unexpected(RegistryError{RegistryError::Kind::Io, std::move(text.error().text)});
  if (!text) return std::unexpected(io_error(text.error().code));
  return std::move(*text);
}

// The file's modification time with links followed; none when it cannot be read.
std::optional<FileTime> modified_time(const Path& path, int* error = nullptr) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) {
    if (error) *error = errno;
    return std::nullopt;
  }
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

// The match is exact: "a.QORV" is left out, and so is a file named just ".qorv", since
// std::filesystem gives such a name no extension.
bool has_playbook_extension(const Path& path) { return path.extension() == ".qorv"; }

std::string name_of(const Path& path) {
  std::string stem = path.stem().native();
  if (stem.empty() || !support::is_valid_utf8(stem)) return "unknown";
  return stem;
}

// The directory's top-level entries, in listing order; none when it cannot
// be listed.
std::expected<std::vector<Path>, RegistryError> list_dir(const Path& dir) {
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(io_error(ec.value()));
  std::vector<Path> out;
  const std::filesystem::directory_iterator end{};
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(io_error(ec.value()));
    out.push_back(it->path());
  }
  // A failed increment turns the iterator into the end one, so the loop stops as if the listing
  // were complete; this check tells the two apart.
  if (ec) return std::unexpected(io_error(ec.value()));
  return out;
}

}  // namespace

std::string RegistryError::message() const {
  return kind == Kind::NotADirectory ? "not a directory: " + detail : "io: " + detail;
}

std::uint32_t parse_priority(std::string_view text) {
  std::uint32_t priority = 5;
  each_header(text, kPriorityMarker, [&](std::string_view value) {
    value = trim(value);
    if (value.starts_with('+')) value.remove_prefix(1);
    // from_chars stops at the first non-digit and would read "7x" as 7, so the whole value must be
    // digits. A refused value lets the search go on: with "high" on one marker line and "+12" on
    // the next, the result is 12.
    if (value.empty() || !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
    std::uint32_t n = 0;
    const auto r = std::from_chars(value.data(), value.data() + value.size(), n);
    // A number past 32 bits, such as 4294967296, is refused the same way, and 5 stands unless a
    // later line gives a usable one.
    if (r.ec != std::errc{}) return false;
    priority = n;
    return true;
  });
  return priority;
}

std::vector<EventType> parse_triggers(std::string_view text) {
  std::vector<EventType> out;
  each_header(text, kTriggersMarker, [&](std::string_view value) {
    // The first marker line decides, even if others follow. "a, b" is cut into "a" and " b", each
    // trimmed before conversion; an empty piece, as in "a,,b", is converted too.
    for (;;) {
      const auto comma = value.find(',');
      out.push_back(EventType::from_str(trim(value.substr(0, comma))));
      if (comma == std::string_view::npos) break;
      value.remove_prefix(comma + 1);
    }
    return true;
  });
  return out;
}

PlaybookRegistry::PlaybookRegistry(Compiler compile, Notices notices)
    : compile_(std::move(compile)), notices_(std::move(notices)) {}

// Builds a fresh entry without touching the map, so a failure here leaves any entry already held
// under that name. The compiler's result is stored without a look at its failure text.
std::expected<std::shared_ptr<PlaybookEntry>, RegistryError> PlaybookRegistry::read_entry(const Path& path) const {
  auto text = read_file(path);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!support::is_valid_utf8(*text))
    return std::unexpected(RegistryError{RegistryError::Kind::Io, "stream did not contain valid UTF-8"});
  auto entry = std::make_shared<PlaybookEntry>();
  entry->modified = modified_time(path);
  entry->name = name_of(path);
  entry->path = path;
  entry->triggers = parse_triggers(*text);
  entry->priority = parse_priority(*text);
  entry->source = std::move(*text);
  if (compile_) entry->compiled = compile_(entry->name, entry->source);
  return entry;
}

std::expected<void, RegistryError> PlaybookRegistry::load_file(const Path& path) {
  auto entry = read_entry(path);
  if (!entry) return std::unexpected(entry.error());
  std::string name = (*entry)->name;
  // A file with the same stem as one already loaded, even from another directory, replaces it.
  playbooks_.insert_or_assign(std::move(name), std::move(*entry));
  return {};
}

std::expected<std::size_t, RegistryError> PlaybookRegistry::load_directory(const Path& dir) {
  std::error_code ec;
  // A missing directory also ends here, and is not watched.
  if (!std::filesystem::is_directory(dir, ec))
    return std::unexpected(RegistryError{RegistryError::Kind::NotADirectory, dir.native()});
  // Recorded before the listing starts, so a directory that fails to list now is still scanned by
  // later reloads.
  watched_dirs_.push_back(dir);
  std::size_t count = 0;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::unexpected(io_error(ec.value()));
  const std::filesystem::directory_iterator end{};
  for (; it != end; it.increment(ec)) {
    if (ec) return std::unexpected(io_error(ec.value()));
    const Path path = it->path();
    if (!has_playbook_extension(path)) continue;
    if (auto r = load_file(path); r)
      ++count;
    else
      notices_.failure(fmt::format("[ostrel] warn: skipping {}: {}\n", path.native(), r.error().message()));
  }
  if (ec) return std::unexpected(io_error(ec.value()));
  return count;
}

std::size_t PlaybookRegistry::reload_changed() {
  std::size_t count = 0;
  // Changed and vanished files.
  std::vector<std::shared_ptr<const PlaybookEntry>> current;
  current.reserve(playbooks_.size());
  // The loop below erases and replaces map entries, so it walks this copy instead of the map. The
  // shared pointers also keep an erased entry alive for the notice that names it.
  for (const auto& [name, entry] : playbooks_) current.push_back(entry);
  for (const auto& entry : current) {
    int error = 0;
    const auto now = modified_time(entry->path, &error);
    if (!now) {
      // A file that is gone takes its playbook with it (a renamed file comes
      // back under its new name below); one that cannot be read for another
      // reason keeps running as it was.
      if (error == ENOENT || error == ENOTDIR) {
        playbooks_.erase(entry->name);
        notices_.notice(fmt::format("[ostrel] removed playbook: {}\n", entry->name));
      }
      continue;
    }
    // Times are compared for equality, not for being newer, so restoring an older file counts as a
    // change. An entry without a known time is read again at each reload.
    if (entry->modified && *entry->modified == *now) continue;
    auto fresh = read_entry(entry->path);
    // The old entry keeps running with its old time, so the next reload tries the file again.
    if (!fresh) {
      notices_.failure(fmt::format("[ostrel] reload error for {}: {}\n", entry->name, fresh.error().message()));
      continue;
    }
    playbooks_.insert_or_assign((*fresh)->name, std::move(*fresh));
    notices_.notice(fmt::format("[ostrel] reloaded playbook: {}\n", entry->name));
    ++count;
  }
  // New files of the watched directories.
  const std::vector<Path> dirs = watched_dirs_;
  for (const Path& dir : dirs) {
    auto paths = list_dir(dir);
    if (!paths) continue;
    for (const Path& path : *paths) {
      // A name in use is not taken over by a new file. Vanished files were dropped above, so one
      // moved between two watched directories is removed and loaded again within the same call.
      if (!has_playbook_extension(path) || playbooks_.contains(name_of(path))) continue;
      if (!load_file(path)) continue;  // tried again at the next reload
      notices_.notice(fmt::format("[ostrel] loaded new playbook: {}\n", name_of(path)));
      ++count;
    }
  }
  return count;
}

std::vector<std::shared_ptr<const PlaybookEntry>> PlaybookRegistry::get_matching(const EventType& kind) const {
  std::vector<std::shared_ptr<const PlaybookEntry>> out;
  for (const auto& [name, entry] : playbooks_)
    if (entry->triggers.empty() || std::find(entry->triggers.begin(), entry->triggers.end(), kind) != entry->triggers.end())
      out.push_back(entry);
  // Equal priorities keep no defined order (the map has none).
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->priority > b->priority; });
  return out;
}

std::vector<std::string> PlaybookRegistry::all_names() const {
  std::vector<std::string> out;
  out.reserve(playbooks_.size());
  for (const auto& [name, entry] : playbooks_) out.push_back(name);
  std::sort(out.begin(), out.end());
  return out;
}

void PlaybookRegistry::recompile(Compiler compile) {
  compile_ = std::move(compile);
  for (auto& [name, entry] : playbooks_) {
    // Other holders may share the entry, so the new compiled form goes into a copy. Source and
    // modification time carry over: no file is read, and the next reload sees no change.
    auto next = std::make_shared<PlaybookEntry>(*entry);
    next->compiled = compile_ ? compile_(next->name, next->source) : nullptr;
    entry = std::move(next);
  }
}

}  // namespace qorv::daemon
