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

namespace qorv::cli {

bool is_utf8(std::string_view s) { return support::is_valid_utf8(s); }

std::string lossy_utf8(std::string_view s) { return support::lossy_utf8(s); }

std::string path_text(const Path& path) { return lossy_utf8(path.native()); }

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
  return fail(fmt::format("'{}' is not a recognised Qor source file (.qorv or .qo)", path_text(path)));
}

namespace {

// Reads a whole regular file of at most `max_bytes`, calling `sized(bytes)`
// once its size is known and before any buffer is allocated. A FIFO, a
// device or a directory fails at once (EINVAL, EISDIR) instead of hanging or
// reading without end; a larger file fails with EFBIG.
template <class Sized>
std::expected<std::string, int> read_whole_file(const Path& path, std::size_t max_bytes, Sized sized) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(errno);
  auto failed = [fd](int e) {
    ::close(fd);
    return std::unexpected(e);
  };
  struct stat st{};
  if (::fstat(fd, &st) != 0) return failed(errno);
  if (S_ISDIR(st.st_mode)) return failed(EISDIR);
  if (!S_ISREG(st.st_mode)) return failed(EINVAL);
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return failed(EFBIG);
  std::string content;
  // One byte past the expected size lets the end be seen without growing.
  if (st.st_size > 0) {
    sized(static_cast<std::size_t>(st.st_size));
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
  }
  std::size_t len = 0;
  for (;;) {
    if (len == content.size()) content.resize(std::max<std::size_t>(content.size() * 2, 4096));
    ssize_t n = ::read(fd, content.data() + len, content.size() - len);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failed(errno);
    if (n == 0) break;
    len += static_cast<std::size_t>(n);
    if (len > max_bytes) return failed(EFBIG);  // grew while being read
  }
  ::close(fd);
  content.resize(len);
  return content;
}

// Tokens, the tree and the passes over them take about a hundred bytes of
// heap per byte of source at their peak; reserving generously costs nothing
// until touched.
constexpr std::size_t kHeapPerSourceByte = 128;
constexpr std::size_t kLargeSource = std::size_t{1} << 20;
// Beyond this a playbook is a mistake; its tree alone would take gigabytes.
constexpr std::size_t kMaxSource = std::size_t{64} << 20;

}  // namespace

std::expected<std::string, int> read_file(const Path& path) {
  return read_whole_file(path, std::numeric_limits<std::size_t>::max(), [](std::size_t) {});
}

bool leave_to_exit(std::size_t source_bytes) {
  return source_bytes >= kLargeSource && support::native_heap();
}

Result<std::string> read_source(const Path& path) {
  auto content = read_whole_file(path, kMaxSource, [](std::size_t bytes) {
    if (bytes >= kLargeSource) support::prepare_heap(bytes * kHeapPerSourceByte);
  });
  if (!content || !is_utf8(*content)) return fail(fmt::format("could not read '{}'", path_text(path)));
  return std::move(*content);
}

Result<std::vector<lexer::Token>> lex_source(std::string_view source) {
  auto tokens = lexer::lex(source);
  if (!tokens) return fail(frontend::report({frontend::Stage::Lex, tokens.error().message()}));
  return std::move(*tokens);
}

Result<ast::Program> parse_tokens(std::vector<lexer::Token> tokens) {
  auto program = parser::parse(std::move(tokens));
  if (!program) return fail(frontend::report({frontend::Stage::Parse, program.error().message()}));
  return std::move(*program);
}

Result<ast::Program> lex_and_parse(std::string_view source) {
  auto program = frontend::parse(source);
  if (!program) return fail(frontend::report(program.error()));
  return std::move(*program);
}

Result<> write_file_atomic(const Path& path, std::string_view content) {
  const Path dir = path.parent_path().empty() ? Path(".") : path.parent_path();
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  // O_EXCL with the usual 0666 mode (the umask applies), a fresh name per try.
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    tmp = (dir / fmt::format(".{}.tmp-{}-{:08x}", path.filename().native(), ::getpid(), rd())).native();
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(Report::wrap(std::strerror(errno)));
  auto failed = [&](int e) {
    if (fd >= 0) ::close(fd);
    ::unlink(tmp.c_str());
    return std::unexpected(Report::wrap(std::strerror(e)));
  };
  if (!support::write_all(fd, content)) return failed(errno);
  int rc = ::close(fd);
  fd = -1;
  if (rc != 0) return failed(errno);
  if (std::rename(tmp.c_str(), path.c_str()) != 0) return failed(errno);
  return {};
}

}  // namespace qorv::cli
