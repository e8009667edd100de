#include "vm/adapter.h"

#include "vm/file_rails.h"
#include "vm/guard_memory.h"

#include "support/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>

#include "ir/module.h"
#include "vm/builtins_fs_io.h"

namespace qorv::vm {

std::string_view module_name(std::uint8_t code) { return ir::module_name(code); }

namespace {

bool first_is_text(std::span<const Value> args) { return !args.empty() && args[0].text(); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

class AdapterFd {
 public:
  explicit AdapterFd(int fd) : fd_(fd) {}
  AdapterFd(const AdapterFd&) = delete;
  AdapterFd& operator=(const AdapterFd&) = delete;
  ~AdapterFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  bool close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

}  // namespace

Value AdapterRegistry::dispatch(std::uint8_t module, std::string_view action,
                                std::span<const Value> args) {
  // An action is done and recorded whole or not at all, so the memory bound
  // never refuses one half-way (its text is bounded and was paid for before);
  // the file module's reads, whose results may be large, stay counted.
  const MemoryMeter::Attach whole(module == kModuleFs ? MemoryMeter::current() : nullptr);
  std::string joined;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) joined.push_back(' ');
    append_target_text(joined, args[i]);
  }
  std::string entry(action);
  if (!joined.empty()) {
    entry.push_back(' ');
    entry += joined;
  }
  actions_[module].push_back(std::move(entry));

  switch (module) {
    case kModuleDns:
      if (action == "sinkhole" || action == "block") return Value(first_is_text(args));
      return Value();
    case kModuleHttp: {
      static constexpr std::array<std::string_view, 8> kVerbs = {
          "get", "put", "post", "head", "patch", "trace", "delete", "options"};
      const std::string verb = ascii_lower(action);
      for (auto v : kVerbs)
        if (verb == v) return first_is_text(args) ? Value("200 OK") : Value();
      return Value();
    }
    case kModuleFs:
      return filesystem(action, args);
    default:
      break;
  }
  if (action == "get") return Value("mock:" + joined);
  if (action == "scan") return Value::list({Value("mock-finding-001")});
  if (action == "list") return Value(List());
  if (action == "check" || action == "verify") return Value(true);
  return Value();
}

Value AdapterRegistry::filesystem(std::string_view action, std::span<const Value> args) {
  const bool is_read = action == "read";
  // Made at each return: a Value kept in a local and copied out reads to
  // g++ 12 as a copy of an alternative it cannot see being set.
  const auto fail = [is_read] { return is_read ? Value() : Value(false); };
  if (!is_read && action != "write" && action != "append" && action != "exists" &&
      action != "delete")
    return Value();

  const std::string* arg = first_is_text(args) ? args[0].text() : nullptr;
  // An embedded NUL would cut the path short and name another file.
  if (!arg || arg->empty() || arg->find('\0') != std::string::npos) return fail();
  if (!file_reads_) return fail();
  std::filesystem::path p(*arg);
  if (!fs_root_.empty() && p.is_relative()) p = fs_root_ / p;
  const char* path = p.c_str();

  if (is_read) {
    // One reader with the file builtins: a device without end, a FIFO fed
    // for ever or a huge sparse file is read no further than the bound.
    const stdlib::Context fallback;
    auto content = stdlib::read_file_text(p.native(), "fs.read", read_ctx_ ? *read_ctx_ : fallback);
    if (!content) return Value();
    return Value(std::move(*content));
  }
  if (action == "exists") {
    struct stat st {};
    return Value(::stat(path, &st) == 0);
  }
  if (!file_changes_) return Value(false);
  // Changes judged on what is really opened or removed (file_rails.h).
  if (action == "delete") {
    const FileOutcome o = remove_file(rails_, p.native());
    refused_ = o.verdict == FileVerdict::Refused;
    return Value(o.verdict == FileVerdict::Done);
  }

  const std::string* content = args.size() > 1 ? args[1].text() : nullptr;
  if (!content) return Value(false);
  const FileOutcome o = open_for_change(rails_, p.native(), O_WRONLY | O_CREAT | (action == "write" ? O_TRUNC : O_APPEND));
  refused_ = o.verdict == FileVerdict::Refused;
  AdapterFd fd(o.fd);
  // A FIFO or a terminal that takes nothing holds the write no longer than the run.
  const stdlib::Context fallback;
  const stdlib::Context& ctx = read_ctx_ ? *read_ctx_ : fallback;
  if (action == "write") {
    if (!fd.ok()) return Value(false);
    const bool written = stdlib::write_bounded(fd.get(), *content, ctx);
    return Value(fd.close() && written);
  }
  // append: success once the file is open, as the log entry already says so.
  if (!fd.ok()) return Value(false);
  (void)stdlib::write_bounded(fd.get(), *content, ctx);
  return Value(true);
}

}  // namespace qorv::vm
