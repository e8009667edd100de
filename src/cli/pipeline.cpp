#include "cli/pipeline.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <cstdint>
#include <limits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "frontend/frontend.h"
#include "lexer/lexer.h"
#include "parser/parser.h"
#include "support/fd_io.h"
#include "support/heap.h"
#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::cli {

std::string path_text(const Path& path) { return support::lossy_utf8(path.native()); }

Result<> require_qor_extension(const Path& path) {
  // The extension of the last component: none for "..", "/", names without a
  // dot and names whose only dot leads (".qorv").
  const std::string& s = path.native();
  std::string_view last = s;
  while (last.size() > 1 && last.back() == '/') last.remove_suffix(1);
  if (auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
  std::string_view ext;
  bool has_ext = false;
  if (!last.empty() && last != "." && last != ".." && last != "/") {
    auto dot = last.rfind('.');
    if (dot != std::string_view::npos && dot != 0) {
      ext = last.substr(dot + 1);
      has_ext = true;
    }
  }
  if (has_ext && (ext == "qorv" || ext == "qo")) return {};
  return fail(::fmt::format("'{}' is not a recognised Qor source file (.qorv or .qo)", path_text(path)));
}

namespace {

// The tree, the module and the passes over them take under thirty bytes of
// heap per byte of source at their peak (`run`); what is reserved and never
// touched costs nothing.
constexpr std::size_t kHeapPerSourceByte = 32;
constexpr std::size_t kLargeSource = std::size_t{1} << 20;

}  // namespace

bool leave_to_exit(std::size_t source_bytes) {
  return source_bytes >= kLargeSource && support::native_heap();
}

void release_settings_at_exit(std::optional<frontend::LoadedConfig>& config) {
  if (config && support::native_heap()) [[maybe_unused]] auto* kept = new frontend::LoadedConfig(std::move(*config));
}

namespace {

// A playbook that cannot be read: one past the size bound says so.
std::unexpected<Report> unreadable(const Path& path, const support::FileError* why = nullptr) {
  if (why && why->code == EFBIG) return fail(::fmt::format("could not read '{}': {}", path_text(path), why->text));
  return fail(::fmt::format("could not read '{}'", path_text(path)));
}

}  // namespace

Result<std::string> read_source(const Path& path, Holds holds) {
  constexpr auto ready_heap = [](std::size_t bytes) {
    if (bytes >= kLargeSource) support::prepare_heap(bytes * kHeapPerSourceByte);
  };
  auto content = support::read_playbook_file(path, holds == Holds::Tree ? +ready_heap : nullptr);
  if (!content) return unreadable(path, &content.error());
  if (!support::is_valid_utf8(*content)) return unreadable(path);
  return std::move(*content);
}

namespace {

// Checked a window at a time, each let go once checked. A window ends where
// a character starts, so no character is split and the text is valid
// exactly when every window is.
bool valid_utf8_text(support::PlaybookText& text) {
  constexpr std::size_t kWindow = std::size_t{256} << 10;
  const std::string_view s = text.view();
  for (std::size_t at = 0; at < s.size();) {
    std::size_t end = std::min(s.size(), at + kWindow);
    for (int back = 0; end < s.size() && back < 3 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80; ++back)
      --end;
    if (!support::is_valid_utf8(s.substr(at, end - at))) return false;
    at = end;
    text.release_before(at);
  }
  text.read_again();
  return true;
}

}  // namespace

Result<support::PlaybookText> read_source_text(const Path& path) {
  auto content = support::map_playbook_file(path);
  if (!content) return unreadable(path, &content.error());
  if (!valid_utf8_text(*content)) return unreadable(path);
  return std::move(*content);
}

Result<> copy_source_text(const Path& path, support::PlaybookText& text) {
  if (auto copied = text.copy_out(); !copied) return unreadable(path, &copied.error());
  if (!support::is_valid_utf8(text.view())) return unreadable(path);
  return {};
}

Result<ast::Program> lex_and_parse(std::string_view source) {
  auto program = frontend::parse(source);
  if (!program) return fail(frontend::report(program.error()));
  return std::move(*program);
}

Result<> write_file_atomic(const Path& path, std::string_view content) {
  if (auto w = support::write_file_atomically(path, content); !w) return std::unexpected(Report::wrap(w.error().text));
  return {};
}

Result<frontend::Rules> reading_rules(const Context& ctx) {
  auto config = frontend::project_config(ctx.project, false);
  if (!config) return fail(config.error());
  frontend::Rules rules = frontend::project_rules(*config, ctx.project.root);
  rules.compile = frontend::Rules::Compile::Never;
  rules.keep_program = false;
  return rules;
}

}  // namespace qorv::cli
