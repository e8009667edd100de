#include "vm/adapter.h"

#include "vm/guard_memory.h"
#include "values/file_rails.h"

#include "support/ascii.h"
#include "support/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "ir/module.h"
#include "values/builtins_fs_io.h"

namespace qorv::vm {

std::string_view module_name(std::uint8_t code) { return ir::module_name(code); }

namespace {

bool first_is_text(std::span<const Value> args) { return !args.empty() && args[0].text(); }

}  // namespace

Value AdapterRegistry::dispatch(const JudgedAction& judged) {
  const std::uint8_t module = judged.module();
  const std::string_view action = judged.verb();
  const std::span<const Value> args = judged.values();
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
      const std::string verb = support::ascii_lowered(action);
      for (auto v : kVerbs)
        if (verb == v) return first_is_text(args) ? Value("200 OK") : Value();
      return Value();
    }
    case kModuleFs:
      return filesystem(action, args, std::exchange(change_, nullptr));
    default:
      break;
  }
  if (action == "get") return Value("mock:" + joined);
  if (action == "scan") return Value::list({Value("mock-finding-001")});
  if (action == "list") return Value(List());
  if (action == "check" || action == "verify") return Value(true);
  return Value();
}

Value AdapterRegistry::filesystem(std::string_view action, std::span<const Value> args, const FileChange* change) {
  const bool is_read = action == "read";
  const bool changes = action == "write" || action == "append" || action == "delete";
  // Made at each return: a Value kept in a local and copied out reads to
  // g++ 12 as a copy of an alternative it cannot see being set.
  const auto fail = [is_read] { return is_read ? Value() : Value(false); };
  if (!is_read && !changes && action != "exists") return Value();

  const std::string* arg = first_is_text(args) ? args[0].text() : nullptr;
  if (changes) {
    // Whatever stops a change is said, so the record of the attempt is
    // followed by why it was not done.
    refused_.reset();
    failure_.reset();
    if (!file_changes_) return change_failed("file changes are not allowed in this run");
    if (!arg) return change_failed("the path is not a text");
    if (change) return file_change(action, args, *change);
    std::filesystem::path p(*arg);
    if (!fs_root_.empty() && p.is_relative()) p = fs_root_ / p;
    const FileChange own(rails_, action == "delete" ? ChangeKind::Delete : ChangeKind::Write, p.native());
    return file_change(action, args, own);
  }

  // An embedded NUL would cut the path short and name another file.
  if (!arg || arg->empty() || arg->find('\0') != std::string::npos) return fail();
  if (!file_reads_) return fail();
  std::filesystem::path p(*arg);
  if (!fs_root_.empty() && p.is_relative()) p = fs_root_ / p;

  if (is_read) {
    // One reader with the file builtins: a device without end, a FIFO fed
    // for ever or a huge sparse file is read no further than the bound.
    const stdlib::Context fallback;
    auto content = stdlib::read_file_text(p.native(), "fs.read", read_ctx_ ? *read_ctx_ : fallback);
    if (!content) return Value();
    return Value(std::move(*content));
  }
  struct stat st {};
  return Value(::stat(p.c_str(), &st) == 0);
}

Value AdapterRegistry::file_change(std::string_view action, std::span<const Value> args, const FileChange& change) {
  const auto settled = [this](const FileOutcome& o) {
    if (o.verdict == FileVerdict::Refused) refused_ = o.refusal;
    if (o.verdict == FileVerdict::Failed) failure_ = std::strerror(o.error);
    return o.verdict == FileVerdict::Done;
  };
  if (action == "delete") return Value(settled(change.remove()));
  const std::string* content = args.size() > 1 ? args[1].text() : nullptr;
  if (!content) return change_failed("the content is not a text");
  const FileOutcome o = change.open(O_WRONLY | O_CREAT | (action == "write" ? O_TRUNC : O_APPEND));
  if (!settled(o)) return Value(false);
  // A FIFO or a terminal that takes nothing holds the write no longer than
  // the run; a short write, a failed sync or close (a full disk) is a failure.
  const stdlib::Context fallback;
  const stdlib::Context& ctx = read_ctx_ ? *read_ctx_ : fallback;
  ctx.failure.reset();
  if (stdlib::finish_write(o.fd, *content, ctx)) return Value(true);
  return change_failed(std::exchange(ctx.failure, std::nullopt).value_or("the write did not complete"));
}

}  // namespace qorv::vm
