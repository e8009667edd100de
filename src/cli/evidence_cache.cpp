#include "cli/evidence_cache.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "frontend/project.h"
#include "evidence/cache_seal.h"
#include "evidence/digest.h"
#include "evidence/journal.h"
#include "evidence/run_log.h"
#include "support/json_text.h"
#include "support/utf8.h"
#include "vm/file_rails.h"

namespace qorv::cli {

namespace {

std::uint64_t now_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// A JSON string as the pretty form writes it: each ill-formed piece of
// text that is not UTF-8 replaced by one U+FFFD (the rule caches written
// so far were made with).
void append_string(std::string& out, std::string_view s) {
  if (!support::is_valid_utf8(s)) {
    support::append_json_string(out, support::lossy_utf8(s));
    return;
  }
  support::append_json_string(out, s);
}

// A text as the cache holds it once read back.
std::string as_written(std::string_view s) { return support::is_valid_utf8(s) ? std::string(s) : support::lossy_utf8(s); }

// The cache text, written piece by piece into `buf`; `flush(buf)` empties it
// whenever it has grown past a chunk, so a run of a million entries never
// holds its whole cache text at once.
template <class Flush>
void write_cache(std::string& buf, Flush&& flush, std::string_view source_name, std::uint64_t run_at_ms,
                 const vm::VmOutput& output) {
  constexpr std::size_t kChunk = 1 << 16;
  buf += "{\n  \"source_file\": ";
  append_string(buf, source_name);
  buf += ",\n  \"run_at\": ";
  evidence::append_decimal(buf, run_at_ms);
  buf += ",\n  \"evidence_records\": [";

  // The guard's link hashes, or, for an output put together by hand, the
  // chain rebuilt from its entries: the same hashes.
  const bool have_hashes = output.link_hashes.size() == output.evidence.size();
  evidence::Sha256 hasher;
  std::string scratch;
  evidence::Digest link{};
  for (std::size_t i = 0; i < output.evidence.size(); ++i) {
    const auto& e = output.evidence[i];
    link = have_hashes ? output.link_hashes[i]
                       : evidence::next_custom_link_hash(hasher, scratch, i, e.timestamp_ms, e.tag, e.detail, link);
    buf += i == 0 ? "\n    {\n      \"tag\": " : ",\n    {\n      \"tag\": ";
    append_string(buf, e.tag);
    buf += ",\n      \"detail\": ";
    append_string(buf, e.detail);
    buf += ",\n      \"timestamp_ms\": ";
    evidence::append_decimal(buf, e.timestamp_ms);
    buf += ",\n      \"hash\": \"";
    evidence::append_hex(buf, link);
    buf += "\"\n    }";
    if (buf.size() >= kChunk) flush(buf);
  }
  buf += output.evidence.empty() ? "],\n  \"adapter_logs\": {" : "\n  ],\n  \"adapter_logs\": {";
  // The head binds the last link to every other member as it is written.
  evidence::CacheSeal seal;
  bool first_module = true;
  for (const auto& [module, actions] : output.actions) {
    buf += first_module ? "\n    " : ",\n    ";
    first_module = false;
    append_string(buf, module);
    buf += ": [";
    evidence::ActionLogDigest digest;
    for (std::size_t i = 0; i < actions.size(); ++i) {
      buf += i == 0 ? "\n      " : ",\n      ";
      append_string(buf, actions[i]);
      digest.add(support::is_valid_utf8(actions[i]) ? actions[i] : as_written(actions[i]));
      if (buf.size() >= kChunk) flush(buf);
    }
    seal.module(as_written(module), digest.finish());
    buf += actions.empty() ? "]" : "\n    ]";
  }
  buf += output.actions.empty() ? "},\n  \"chain_length\": " : "\n  },\n  \"chain_length\": ";
  evidence::append_decimal(buf, output.chain_len);
  buf += ",\n  \"chain_head\": \"";
  evidence::append_hex(buf, seal.head(as_written(source_name), run_at_ms, output.chain_len,
                                      output.evidence.empty() ? evidence::Digest{} : link));
  buf += "\"\n}";
}

}  // namespace

std::string render_evidence_cache(std::string_view source_name, std::uint64_t run_at_ms, const vm::VmOutput& output) {
  std::string text;
  write_cache(text, [](std::string&) {}, source_name, run_at_ms, output);
  return text;
}

Result<> save_evidence(std::string_view source_name, const vm::VmOutput& output, bool durable) {
  const auto failed = [] { return fail(::fmt::format("could not write '{}'", kEvidenceCacheName)); };
  try {
    StagedFile file;
    if (!file.open(Path(kEvidenceCacheName))) return failed();
    std::string buf;
    bool written = true;
    write_cache(
        buf,
        [&](std::string& b) {
          if (written) written = file.write(b).has_value();
          b.clear();
        },
        source_name, now_ms(), output);
    if (written) written = file.write(buf).has_value();
    if (!written || !file.commit(durable)) return failed();
  } catch (const std::exception&) {  // out of memory while writing: the run's own error stands
    return failed();
  }
  return {};
}

namespace {

const std::string kJournal(kEvidenceJournalName);

// Keeps the journal of an earlier run that was never sealed under a name of
// its own. Called with the recorder lock held, so no other run renames or
// creates meanwhile; still never renamed over a name that is there.
Result<> keep_unfinished() {
  struct stat st {};
  if (::lstat(kJournal.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  if (const int fd = ::open(kJournal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK); fd >= 0) {
    const bool live = evidence::journal_in_use(fd);
    ::close(fd);
    if (live) return fail(::fmt::format("another run in this directory is still recording its evidence ('{}')", kJournal));
  }
  // A journal of nothing (a run ended before its first line was whole) holds no record.
  if (st.st_size == 0) {
    ::unlink(kJournal.c_str());
    return {};
  }
  const std::uint64_t ms = now_ms();
  for (unsigned n = 0; n < 100; ++n) {
    const std::string kept = n == 0 ? ::fmt::format("{}{}.journal", kUnfinishedJournalPrefix, ms)
                                    : ::fmt::format("{}{}-{}.journal", kUnfinishedJournalPrefix, ms, n);
    if (::renameat2(AT_FDCWD, kJournal.c_str(), AT_FDCWD, kept.c_str(), RENAME_NOREPLACE) == 0) {
      err("note: an earlier run did not finish; its evidence journal is kept as '{}'\n", kept);
      return {};
    }
    if (errno != EEXIST) break;
  }
  return fail(::fmt::format("could not keep the journal of an earlier run that did not finish ('{}'): {}", kJournal,
                            std::strerror(errno)));
}

}  // namespace

Result<std::unique_ptr<RunJournal>> RunJournal::start(std::string_view source_name, Empty empty) {
  // The lock first, atomically: of two runs started together one holds it
  // and the other is refused before it renames, writes or acts.
  const std::string lock_name(kEvidenceLockName);
  const int lock = ::open(lock_name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
  struct stat st {};
  if (lock < 0 || ::fstat(lock, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int why = lock < 0 ? errno : EINVAL;
    if (lock >= 0) ::close(lock);
    return fail(::fmt::format("could not write '{}': {}", lock_name, std::strerror(why)));
  }
  while (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    const int why = errno;
    ::close(lock);
    if (why == EWOULDBLOCK)
      return fail(::fmt::format("another run in this directory is still recording its evidence ('{}')", kJournal));
    return fail(::fmt::format("could not write '{}': {}", lock_name, std::strerror(why)));
  }
  std::unique_ptr<RunJournal> r(new RunJournal());
  r->lock_fd_ = lock;  // released with the recorder
  r->source_name_ = std::string(source_name);
  r->empty_ = empty;
  if (auto kept = keep_unfinished(); !kept) return std::unexpected(kept.error());
  r->journal_ = evidence::Journal::deferred(kJournal, source_name, now_ms(),
                                            [](int fd) { InterruptScope::watch_journal(fd); });
  return r;
}

RunJournal::~RunJournal() {
  if (journal_.started()) InterruptScope::watch_journal(-1);
  journal_.close();
  if (lock_fd_ >= 0) ::close(lock_fd_);
}

std::expected<void, std::string> RunJournal::seal(const run::Result& result) {
  const vm::VmOutput& output = result.output;
  const bool started = journal_.started();
  // Removed only while the name is still this run's journal.
  const auto remove_journal = [&] {
    struct stat mine {}, named {};
    if (::fstat(journal_.fd(), &mine) == 0 && ::lstat(kJournal.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino)
      ::unlink(kJournal.c_str());
  };
  if (started) InterruptScope::watch_journal(-1);
  // A run that recorded nothing did nothing to keep: the cache stays as it
  // was when it failed (or when the road keeps it).
  if (output.evidence.empty() && (!result.ok() || empty_ == Empty::Keep)) {
    if (started) remove_journal();
    journal_.close();
    return {};
  }
  // A journal never made (its pieces all held) has nothing to remove: the
  // cache need not reach the disk before a removal, and is written as any file.
  auto saved = save_evidence(source_name_, output, started);
  if (!saved) {
    // The journal stays as the run's record, with what it held, saying why
    // it was not sealed.
    if (started || journal_.unwritten() != 0) {
      (void)journal_.end("the evidence cache could not be written");
      (void)journal_.sync();
    }
    journal_.close();
    return std::unexpected(saved.error().message);
  }
  if (started) remove_journal();
  journal_.close();
  return {};
}

Result<> cmd_export(const Context& ctx, const ExportEvidence& action) {
  if (action.format != "json")
    return fail(::fmt::format("Only JSON format is supported (got: '{}'). HTML and PDF support is coming soon.",
                            action.format));
  // A journal still there is the last run, which did not finish: it comes
  // before the cache of an earlier one.
  bool journal = true;
  int fd = ::open(std::string(kEvidenceJournalName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  struct stat st {};
  // A journal of nothing (a run ended before its first line was whole)
  // holds no record: the last sealed cache is what there is to show.
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0)) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    journal = false;
    // The cache is read as a stream: opened once, never waited on (a FIFO, a
    // device) and never held whole.
    fd = ::open(std::string(kEvidenceCacheName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      return fail("No evidence cache found. Run `qorv run <file.qorv>` first.");
    }
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  std::string status;
  const auto exporter = [&](const ExportSink& sink) {
    return journal ? export_journal(fd, sink, status) : export_cache(fd, sink);
  };
  const auto warn = [&] {
    if (!status.empty()) err("{} {}\n", ctx.colors.paint("warning:", Tint::Yellow, true), status);
  };
  if (!action.output) {
    auto exported = exporter([](std::string_view piece) -> Result<> {
      write_out(piece);
      return {};
    });
    if (!exported) return exported;
    write_out("\n");
    warn();
    return {};
  }
  // The destination is judged on the file it really reaches: a link planted
  // by a playbook cannot turn the export into a write of the project's settings.
  const vm::FileRails rails(frontend::guard_rail_paths(ctx.project.root ? ctx.project.root : frontend::find_project_root()));
  // Opened at the first piece, which comes only once the cache verified.
  std::optional<OutputFile> file;
  auto to_file = [&](std::string_view piece) -> Result<> {
    if (!file) {
      auto opened = OutputFile::open(*action.output, &rails);
      if (!opened) return std::unexpected(opened.error());
      file.emplace(std::move(*opened));
    }
    return file->write(piece);
  };
  if (auto exported = exporter(to_file); !exported) return exported;
  if (auto c = file->commit(); !c) return c;
  warn();
  out("{} Evidence exported to {}\n", ctx.colors.paint("\u2713", Tint::Green), path_text(*action.output));
  return {};
}

}  // namespace qorv::cli
