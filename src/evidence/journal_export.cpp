// `export` of the evidence journal of a run that did not finish: read line
// by line, each record checked against its chain link, then written as the
// cache's export is, with "finished": false and the run's end in "status".
// Memory stays that of one line, whatever the length of the journal.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "evidence/cache_file.h"
#include "evidence/journal.h"
#include "evidence/json.h"
#include "evidence/record_json.h"
#include "evidence/run_log.h"
#include "support/json.h"

namespace qorv::evidence {
namespace {


// A record as it stands in the journal.
struct JournalRecord {
  std::string tag, detail;
  Digest link{};  // verified: its "hash" is this
  std::uint64_t timestamp_ms = 0;
  std::string details = {};  // canonical JSON; empty: none
};

struct JournalSummary {
  std::string source_file;
  std::uint64_t started_ms = 0;
  std::uint64_t count = 0;
  Digest last{};
  std::optional<std::string> end;  // the end line's text
  bool cut_short = false;          // the last line was never finished
  bool header = false;
};

// Lines of the file, one at a time; the last one may lack its line feed.
class LineReader {
 public:
  // Reads no further than `limit` bytes: what a run still writing adds
  // meanwhile is not looked at.
  LineReader(int fd, std::uint64_t limit) : fd_(fd), left_(limit) {}
  // The next line without its line feed; none at the end. `complete` tells
  // whether it had one.
  std::optional<std::string> next(bool& complete) {
    std::string line;
    for (;;) {
      if (pos_ == len_) {
        const ssize_t n =
            left_ == 0 ? 0 : ::read(fd_, buf_.data(), static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), left_)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
          failed_ = true;
          return std::nullopt;
        }
        if (n == 0) {
          complete = false;
          if (line.empty()) return std::nullopt;
          return line;
        }
        pos_ = 0;
        len_ = static_cast<std::size_t>(n);
        left_ -= len_;
      }
      const char* start = buf_.data() + pos_;
      const void* nl = std::memchr(start, '\n', len_ - pos_);
      if (nl) {
        const std::size_t take = static_cast<std::size_t>(static_cast<const char*>(nl) - start);
        line.append(start, take);
        pos_ += take + 1;
        complete = true;
        return line;
      }
      line.append(start, len_ - pos_);
      pos_ = len_;
    }
  }
  bool failed() const { return failed_; }

 private:
  int fd_;
  std::uint64_t left_;
  std::array<char, 65536> buf_;
  std::size_t pos_ = 0, len_ = 0;
  bool failed_ = false;
};

const std::string* text_member(const support::JsonObject& o, std::string_view name) {
  const support::JsonValue* v = o.find(name);
  return v ? std::get_if<std::string>(&v->v) : nullptr;
}

std::optional<std::uint64_t> number_member(const support::JsonObject& o, std::string_view name) {
  const support::JsonValue* v = o.find(name);
  const std::uint64_t* n = v ? std::get_if<std::uint64_t>(&v->v) : nullptr;
  return n ? std::optional(*n) : std::nullopt;
}

// Reads the whole journal from the start, checking each line; `on_record`
// gets every verified record. The error says where and why it does not verify.
template <class OnRecord>
std::expected<JournalSummary, std::string> scan(int fd, std::uint64_t limit, OnRecord&& on_record) {
  if (::lseek(fd, 0, SEEK_SET) < 0) return std::unexpected(std::string(std::strerror(errno)));
  LineReader lines(fd, limit);
  JournalSummary s;
  Sha256 hasher;
  std::string scratch, hex;
  bool complete = false;
  for (std::uint64_t number = 1;; ++number) {
    auto line = lines.next(complete);
    if (!line) break;
    const auto at = [&](std::string_view why) { return std::unexpected(::fmt::format("journal line {}: {}", number, why)); };
    if (!complete) {  // the process ended inside a write: nothing after it
      s.cut_short = true;
      break;
    }
    if (s.end) return at("a line after the run's end line");
    support::JsonValue value;
    support::JsonReader reader(*line);
    if (!reader.read_value(value) || !reader.finish()) return at("not a JSON line");
    const auto* object = std::get_if<support::JsonObject>(&value.v);
    if (!object) return at("not a JSON object");
    const support::JsonObject& o = *object;
    if (number == 1) {
      const std::string* magic = text_member(o, "journal");
      const std::string* source = text_member(o, "source_file");
      const auto started = number_member(o, "started_ms");
      if (!magic || *magic != kJournalMagic || !source || !started || o.size() != 3)
        return at("not an evidence journal header");
      // Byte for byte as written: a repeated member or any other spelling
      // leaves which value counts a guess.
      if (journal_header_line(*source, *started) != *line + '\n') return at("not an evidence journal header as written");
      s.source_file = *source;
      s.started_ms = *started;
      s.header = true;
      continue;
    }
    if (o.size() == 1 && text_member(o, "end")) {
      if (journal_end_line(*text_member(o, "end")) != *line + '\n') return at("not an end line as written");
      s.end = *text_member(o, "end");
      continue;
    }
    const std::string* tag = text_member(o, "tag");
    const std::string* detail = text_member(o, "detail");
    const std::string* hash = text_member(o, "hash");
    const auto ts = number_member(o, "timestamp_ms");
    const support::JsonValue* listed = o.find("details");
    if (!tag || !detail || !hash || !ts || o.size() != (listed ? 5u : 4u)) return at("not an evidence record");
    if (listed && !std::holds_alternative<support::JsonArray>(listed->v)) return at("not an evidence record");
    const std::string details = listed ? canonical_details(*listed) : std::string();
    const Digest link =
        next_custom_link_hash(hasher, scratch, s.count, *ts, *tag, *detail, s.last, details);
    hex.clear();
    append_hex(hex, link);
    if (hex != *hash) return at(::fmt::format("evidence record {} does not match its chain hash", s.count));
    if (journal_record_line(*tag, *detail, *ts, link, details) != *line + '\n')
      return at(::fmt::format("evidence record {} is not written as the journal writes it", s.count));
    s.last = link;
    ++s.count;
    if (!on_record(JournalRecord{*tag, *detail, link, *ts, details})) return std::unexpected(std::string());
  }
  if (lines.failed()) return std::unexpected(std::string(std::strerror(errno)));
  if (!s.header)
    return std::unexpected(std::string("journal line 1: not an evidence journal header"));
  return s;
}

std::string status_of(const JournalSummary& s, bool running) {
  std::string status = "run did not finish: ";
  if (running && !s.end) return status + "it is still running";
  status += s.end ? *s.end : "ended by SIGKILL or a crash";
  if (s.cut_short) status += "; its last line was cut short and is left out";
  return status;
}

}  // namespace

ExportResult export_journal(int fd, const ExportSink& sink, std::string& status, bool live) {
  const auto corrupted = [](std::string_view why) {
    return std::unexpected(::fmt::format("Evidence cache is corrupted: {}", why));
  };
  // Read up to the length it has now: a run still writing only adds whole
  // lines after it (a line being written is the last and is left out), so
  // both readings see the same records.
  struct stat st {};
  if (::fstat(fd, &st) != 0) return corrupted(std::strerror(errno));
  const auto limit = static_cast<std::uint64_t>(st.st_size);
  auto first = scan(fd, limit, [](const JournalRecord&) { return true; });
  if (!first) return corrupted(first.error());

  std::string b;
  ExportResult written;
  const auto flush = [&](bool force) {
    if (!written || (!force && b.size() < (1u << 16))) return written.has_value();
    written = sink(b);
    b.clear();
    return written.has_value();
  };
  b += "{\n  \"chain_length\": ";
  append_decimal(b, first->count);
  b += ",\n  \"evidence_records\": [";
  std::uint64_t index = 0;
  // Written as read again, each record checked again: a journal changed
  // meanwhile is caught, not half trusted.
  auto again = scan(fd, limit, [&](const JournalRecord& r) {
    b += index++ == 0 ? "\n    " : ",\n    ";
    append_record(b, RecordForm::Export, {r.tag, r.detail, r.details, r.timestamp_ms}, r.link);
    return flush(false);
  });
  if (!written) return written;
  if (!again || again->count != first->count || again->last != first->last)
    return corrupted("the journal changed while it was exported");
  // Still running when the export began: a run that seals meanwhile has
  // not crashed.
  status = status_of(*again, live || journal_in_use(fd));
  b += index == 0 ? "]" : "\n  ]";
  b += ",\n  \"finished\": false,\n  \"run_at\": ";
  append_decimal(b, again->started_ms);
  b += ",\n  \"source_file\": ";
  append_json_string(b, again->source_file);
  b += ",\n  \"status\": ";
  append_json_string(b, status);
  b += "\n}";
  flush(true);
  return written;
}

}  // namespace qorv::evidence
