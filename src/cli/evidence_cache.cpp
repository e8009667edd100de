#include "cli/evidence_cache.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cli/interrupt.h"
#include "cli/output_file.h"
#include "cli/pipeline.h"
#include "cli/term.h"
#include "evidence/cache_file.h"
#include "evidence/journal.h"
#include "frontend/project.h"
#include "values/file_rails.h"

namespace qorv::cli {

namespace {

std::uint64_t now_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The cache's content: what the run's output holds.
evidence::CacheContent cache_content(const vm::VmOutput& output) {
  return {output.evidence, output.link_hashes, &output.actions, output.chain_len};
}

}  // namespace

Result<> save_evidence(std::string_view source_name, const vm::VmOutput& output, bool durable) {
  const auto failed = [] { return fail(::fmt::format("could not write '{}'", kEvidenceCacheName)); };
  try {
    StagedFile file;
    if (!file.open(Path(kEvidenceCacheName))) return failed();
    std::string buf;
    bool written = true;
    evidence::write_cache(
        buf,
        [&](std::string& b) {
          if (written) written = file.write(b).has_value();
          b.clear();
        },
        source_name, now_ms(), cache_content(output));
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
  // Also a lock `export` can ask about without taking it (an open file
  // description's lock, which flock never meets): a run holds its
  // directory from its start, before its first record reaches a journal.
  struct flock held {};
  held.l_type = F_WRLCK;
  held.l_whence = SEEK_SET;
  (void)::fcntl(lock, F_OFD_SETLK, &held);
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
      // A journal that could not take a piece is why the run ended: its
      // end line names that, not a crash.
      (void)journal_.end(journal_.failed()
                             ? evidence::journal_failure_text(journal_.failure()) +
                                   "; the evidence cache could not be written either"
                             : std::string("the evidence cache could not be written"));
      (void)journal_.sync();
    }
    journal_.close();
    return std::unexpected(saved.error().message);
  }
  if (started) remove_journal();
  journal_.close();
  return {};
}

namespace {
// Whether a run holds this directory's recorder now (asked, never taken).
bool recorder_held() {
  const int fd = ::open(std::string(kEvidenceLockName).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_RDLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}
}  // namespace

Result<> cmd_export(const Context& ctx, const ExportEvidence& action) {
  if (action.format != "json")
    return fail(::fmt::format("Only JSON format is supported (got: '{}'). HTML and PDF support is coming soon.",
                            action.format));
  // A journal still there is the last run, which did not finish: it comes
  // before the cache of an earlier one.
  std::string status;
  bool journal = true;
  int fd = ::open(std::string(kEvidenceJournalName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  struct stat st {};
  // A journal of nothing (a run ended before its first line was whole)
  // holds no record: the last sealed cache is what there is to show.
  // Asked before its links are counted: a run unlinks its journal once
  // sealed and only then lets it go, so a journal no run holds and no name
  // keeps was sealed into the cache, not ended by a crash.
  const bool live = fd >= 0 && evidence::journal_in_use(fd);
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0 || (!live && st.st_nlink == 0))) {
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) {
    journal = false;
    // A run that has begun and written no journal yet: what there is to
    // show is the run before it, and the export says so.
    if (recorder_held())
      status = "a run in this directory is still running; its record is not written yet, and this is the record of "
               "the run before it";
    // The cache is read as a stream: opened once, never waited on (a FIFO, a
    // device) and never held whole.
    fd = ::open(std::string(kEvidenceCacheName).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      if (fd >= 0) ::close(fd);
      return fail(std::string(evidence::kNoCacheMessage));
    }
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The sink's own report, kept whole; the format's errors are texts.
  std::optional<Report> sink_failed;
  const auto exporter = [&](const std::function<Result<>(std::string_view)>& sink) -> Result<> {
    const evidence::ExportSink to_sink = [&](std::string_view piece) -> evidence::ExportResult {
      if (auto r = sink(piece); !r) {
        sink_failed = r.error();
        return std::unexpected(r.error().message);
      }
      return {};
    };
    auto exported = journal ? evidence::export_journal(fd, to_sink, status, live) : evidence::export_cache(fd, to_sink);
    if (exported) return {};
    if (sink_failed) return std::unexpected(*sink_failed);
    return fail(std::move(exported.error()));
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
