#include "shell/line_reader.h"

#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <histedit.h>

#include "shell/input.h"
#include "support/utf8.h"
#include "support/whole_file.h"

namespace qorv::shell {

namespace {

// Ctrl+C while a line is read: the handler only notes it, and the read it
// interrupts returns (no SA_RESTART), so the reader reports it.
std::atomic<int> g_sigint{0};
extern "C" void on_sigint(int) { g_sigint.store(1, std::memory_order_relaxed); }

class SigintScope {
 public:
  SigintScope() {
    g_sigint.store(0, std::memory_order_relaxed);
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(SIGINT, &sa, &old_);
  }
  ~SigintScope() { sigaction(SIGINT, &old_, nullptr); }
  SigintScope(const SigintScope&) = delete;
  SigintScope& operator=(const SigintScope&) = delete;
  static bool fired() { return g_sigint.load(std::memory_order_relaxed) != 0; }

 private:
  struct sigaction old_ {};
};

// libedit's history list, also behind the plain reader so a piped session
// keeps the same history file.
class HistoryList {
 public:
  HistoryList() : h_(history_init()) {
    if (h_) history(h_, &ev_, H_SETSIZE, kHistoryLimit);
  }
  ~HistoryList() {
    if (h_) history_end(h_);
  }
  HistoryList(const HistoryList&) = delete;
  HistoryList& operator=(const HistoryList&) = delete;
  History* get() { return h_; }

  void add(const std::string& line) {
    if (h_) history(h_, &ev_, H_ENTER, line.c_str());
  }
  void load(const std::filesystem::path& path) {
    if (h_) history(h_, &ev_, H_LOAD, path.c_str());
  }
  void save(const std::filesystem::path& path) {
    if (!h_) return;
    // The editor writes the history to a stream backed by a descriptor (it
    // sets the stream's mode): an anonymous file, read back and staged.
    const int fd = ::memfd_create("qorv-history", MFD_CLOEXEC);
    if (fd < 0) return;
    FILE* f = ::fdopen(fd, "w+");
    if (!f) {
      ::close(fd);
      return;
    }
    std::string content;
    bool written = history(h_, &ev_, H_SAVE_FP, f) >= 0 && std::fflush(f) == 0 && std::fseek(f, 0, SEEK_SET) == 0;
    char buf[8192];
    for (std::size_t n; written && (n = std::fread(buf, 1, sizeof buf, f)) > 0;) content.append(buf, n);
    written = written && !std::ferror(f);
    std::fclose(f);
    if (!written) return;
    support::StagedFile file;  // mode 0600: history may hold secrets
    if (file.open(path, 0600) && file.write(content)) (void)file.commit();
  }

 private:
  History* h_;
  HistEvent ev_{};
};

class PlainReader final : public LineReader {
 public:
  explicit PlainReader(int fd) : fd_(fd) {}

  ReadResult read_line(const std::string&) override {
    SigintScope sigint;
    for (;;) {
      if (const std::size_t nl = buf_.find('\n', scanned_); nl != std::string::npos) {
        std::string line = buf_.substr(0, nl);
        buf_.erase(0, nl + 1);
        scanned_ = 0;
        return line;
      }
      scanned_ = buf_.size();
      if (eof_) {
        if (buf_.empty()) return EndOfInput{};
        std::string line = std::move(buf_);
        buf_.clear();
        scanned_ = 0;
        return line;
      }
      char chunk[4096];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) {
        if (SigintScope::fired()) {
          buf_.clear();
          scanned_ = 0;
          return Interrupted{};
        }
        continue;
      }
      if (n < 0) return ReadFailure{std::strerror(errno)};
      if (n == 0)
        eof_ = true;
      else
        buf_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  void add_history(const std::string& line) override { history_.add(line); }
  void load_history(const std::filesystem::path& path) override { history_.load(path); }
  void save_history(const std::filesystem::path& path) override { history_.save(path); }

 private:
  int fd_;
  std::string buf_;
  std::size_t scanned_ = 0;  // bytes of buf_ known to hold no line break
  bool eof_ = false;
  HistoryList history_;
};

class EditReader final : public LineReader {
 public:
  EditReader() = default;
  ~EditReader() override {
    if (el_) el_end(el_);
  }

  std::string init() {
    if (!history_.get()) return "cannot create the history list";
    // Lines are UTF-8 whatever the user's locale: libedit draws and returns
    // characters through the C library's multibyte functions.
    std::setlocale(LC_CTYPE, "C.UTF-8");
    errno = 0;
    el_ = el_init("qorv", stdin, stdout, stderr);
    if (!el_) return errno ? std::strerror(errno) : "cannot set up the terminal";
    el_set(el_, EL_CLIENTDATA, this);
    el_set(el_, EL_EDITOR, "emacs");
    el_set(el_, EL_HIST, history, history_.get());
    el_set(el_, EL_PROMPT_ESC, &EditReader::prompt_of, '\1');
    // The wide form: the narrow one copies both names and never frees them.
    el_wset(el_, EL_ADDFN, L"qorv-complete", L"complete a word", &EditReader::complete_word);
    el_set(el_, EL_BIND, "^I", "qorv-complete", nullptr);
    el_set(el_, EL_BIND, "^R", "em-inc-search-prev", nullptr);
    el_set(el_, EL_GETCFN, &EditReader::read_char);
    return {};
  }

  ReadResult read_line(const std::string& prompt) override {
    prompt_ = mark_escapes(prompt);
    SigintScope sigint;
    // libedit writes the prompt before it leaves cooked mode: a key sent as
    // soon as the prompt shows would meet the line discipline (Ctrl+D there
    // turns into a NUL byte), so the terminal goes raw first.
    el_set(el_, EL_PREP_TERM, 1);
    int count = 0;
    errno = 0;
    const char* line = el_gets(el_, &count);
    const int e = errno;
    if (SigintScope::fired()) {
      std::fputs("\n", stdout);
      std::fflush(stdout);
      return Interrupted{};
    }
    if (!line || count <= 0) {
      if (count == 0 || e == 0) return EndOfInput{};
      return ReadFailure{std::strerror(e)};
    }
    std::string text(line, static_cast<std::size_t>(count));
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }
  void add_history(const std::string& line) override { history_.add(line); }
  void load_history(const std::filesystem::path& path) override { history_.load(path); }
  void save_history(const std::filesystem::path& path) override { history_.save(path); }

 private:
  // libedit counts every byte of the prompt as a column unless the escape
  // sequences sit between two marks.
  static std::string mark_escapes(std::string_view prompt) {
    std::string out;
    for (std::size_t i = 0; i < prompt.size();) {
      if (prompt[i] == '\x1b') {
        const std::size_t m = prompt.find('m', i);
        const std::size_t end = m == std::string_view::npos ? prompt.size() : m + 1;
        out += '\1';
        out.append(prompt.substr(i, end - i));
        out += '\1';
        i = end;
      } else {
        out += prompt[i++];
      }
    }
    return out;
  }

  static EditReader* self(EditLine* el) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return static_cast<EditReader*>(data);
  }

  static char* prompt_of(EditLine* el) { return self(el)->prompt_.data(); }

  // One key as a character. SIGINT stays blocked except inside ppoll, so a
  // Ctrl+C that lands before the wait still ends it instead of being lost.
  static int read_char(EditLine*, wchar_t* out) {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGINT);
    pthread_sigmask(SIG_BLOCK, &block, &old);
    int ready = 0;
    for (;;) {
      if (SigintScope::fired()) break;
      pollfd p{STDIN_FILENO, POLLIN, 0};
      ready = ::ppoll(&p, 1, nullptr, &old);
      if (ready > 0 || errno != EINTR) break;
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (ready <= 0) {
      if (SigintScope::fired()) errno = EINTR;
      *out = L'\0';
      return -1;
    }
    unsigned char b = 0;
    if (const int r = read_byte(b); r <= 0) return r;
    // The lead byte tells how many bytes the key has; a sequence that breaks
    // off reads as the replacement character, as everywhere else.
    std::string key(1, static_cast<char>(b));
    const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    while (key.size() < want && read_byte(b) > 0 && (b & 0xC0u) == 0x80u) key += static_cast<char>(b);
    *out = static_cast<wchar_t>(support::decode_utf8(key, 0).cp);
    return 1;
  }

  static int read_byte(unsigned char& b) {
    for (;;) {
      const ssize_t n = ::read(STDIN_FILENO, &b, 1);
      if (n >= 0) return static_cast<int>(n);
      if (errno != EINTR || SigintScope::fired()) return -1;
    }
  }

  static unsigned char complete_word(EditLine* el, int) {
    const LineInfo* info = el_line(el);
    const std::string_view line(info->buffer, static_cast<std::size_t>(info->lastchar - info->buffer));
    const auto cursor = static_cast<std::size_t>(info->cursor - info->buffer);
    auto [start, found] = complete(line, cursor);
    if (found.empty()) return CC_REFRESH_BEEP;
    // The longest prefix all candidates share replaces the word.
    std::string_view common = found.front();
    for (std::string_view w : found) {
      std::size_t n = 0;
      while (n < common.size() && n < w.size() && common[n] == w[n]) ++n;
      common = common.substr(0, n);
    }
    const std::size_t typed = cursor - start;
    if (common.size() > typed || found.size() == 1) {
      el_deletestr(el, static_cast<int>(typed));
      el_insertstr(el, std::string(common).c_str());
      return CC_REFRESH;
    }
    std::string list = "\n";
    for (std::string_view w : found) {
      list += w;
      list += "  ";
    }
    list += "\n";
    std::fputs(list.c_str(), stdout);
    std::fflush(stdout);
    return CC_REDISPLAY;
  }

  EditLine* el_ = nullptr;
  HistoryList history_;
  std::string prompt_;
};

}  // namespace

std::expected<std::unique_ptr<LineReader>, std::string> terminal_reader() {
  auto reader = std::make_unique<EditReader>();
  if (std::string error = reader->init(); !error.empty()) return std::unexpected(std::move(error));
  return reader;
}

std::unique_ptr<LineReader> plain_reader(int fd) { return std::make_unique<PlainReader>(fd); }

}  // namespace qorv::shell
