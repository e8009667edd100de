// `export` of the evidence cache, streamed: a first pass over the file checks
// it against its chain and notes where each part lies; a second pass writes
// the parts in the export's order (every object's members sorted by name),
// record by record, checking them again on the way. Memory stays that of
// one record, whatever the size of the cache.
#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <variant>
#include <string>

#include <fmt/format.h>

#include "evidence/cache_file.h"
#include "evidence/cache_seal.h"
#include "evidence/digest.h"
#include "evidence/json.h"
#include "evidence/record_json.h"
#include "evidence/run_log.h"
#include "support/fd_io.h"
#include "support/json.h"
#include "support/json_text.h"

namespace qorv::evidence {
namespace {

using support::JsonReader;
using support::JsonValue;
// As deep as the data-format builtins read; a cache itself nests three deep.
constexpr std::size_t kMaxDepth = 512;

// Reads of the cache for the reader, from where it was last sought. The
// first pass also checks that the bytes are UTF-8, as they arrive.
class CacheFile final : public support::JsonSource {
 public:
  CacheFile(int fd, bool check_utf8) : fd_(fd), check_(check_utf8) {}

  std::size_t read(char* to, std::size_t n) override {
    for (;;) {
      const ssize_t got = ::read(fd_, to, n);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) error_ = true;
      if (got <= 0) return 0;
      if (check_) check(std::string_view(to, static_cast<std::size_t>(got)));
      return static_cast<std::size_t>(got);
    }
  }
  bool failed() const { return error_; }
  // Every byte read was UTF-8 (read the rest first for the whole file).
  bool utf8() const { return !bad_ && need_ == 0; }
  void drain() {
    std::array<char, 65536> b;
    while (read(b.data(), b.size()) > 0) {
    }
  }
  bool seek(std::uint64_t at) {
    if (::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) return error_ = true, false;
    return true;
  }
  // Line and column (bytes, from 1) of an offset, read again from the start.
  std::pair<std::size_t, std::size_t> line_column(std::uint64_t at) const {
    std::size_t line = 1, column = 0;
    std::array<char, 65536> b;
    for (std::uint64_t done = 0; done < at;) {
      const ssize_t n = ::pread(fd_, b.data(), std::min<std::uint64_t>(b.size(), at - done), static_cast<off_t>(done));
      if (n <= 0) break;
      for (ssize_t i = 0; i < n; ++i) {
        ++column;
        if (b[static_cast<std::size_t>(i)] == '\n') ++line, column = 0;
      }
      done += static_cast<std::uint64_t>(n);
    }
    return {line, column};
  }

 private:
  // UTF-8 by its well-formed byte sequences; a sequence may span two reads.
  void check(std::string_view bytes) {
    for (const char ch : bytes) {
      const auto c = static_cast<unsigned char>(ch);
      if (need_ == 0) {
        if (c < 0x80) continue;
        lo_ = 0x80, hi_ = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need_ = 1;
        else if (c == 0xE0) need_ = 2, lo_ = 0xA0;
        else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) need_ = 2;
        else if (c == 0xED) need_ = 2, hi_ = 0x9F;
        else if (c == 0xF0) need_ = 3, lo_ = 0x90;
        else if (c >= 0xF1 && c <= 0xF3) need_ = 3;
        else if (c == 0xF4) need_ = 3, hi_ = 0x8F;
        else bad_ = true;
      } else if (c < lo_ || c > hi_) {
        bad_ = true, need_ = 0;
      } else {
        --need_, lo_ = 0x80, hi_ = 0xBF;
      }
    }
  }

  int fd_;
  bool check_;
  bool error_ = false, bad_ = false;
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
};

// Why the reading stopped, as the export says it.
std::string reading_problem(const JsonReader& r, const CacheFile& file) {
  if (r.error().message == support::kJsonTooDeep) {
    const auto [line, column] = file.line_column(r.offset() + 1);
    return ::fmt::format("nesting deeper than {} levels at line {}, column {}", kMaxDepth, line, column);
  }
  return r.error().detail();
}

// A value that is a text, an unsigned number or neither (read and dropped).
struct Scalar {
  std::optional<std::string> text;
  std::optional<std::uint64_t> number;
  std::string* text_ptr() { return text ? &*text : nullptr; }
  const std::uint64_t* number_ptr() const { return number ? &*number : nullptr; }
};

bool read_scalar(JsonReader& r, Scalar& out) {
  out = Scalar{};
  const int c = r.peek();
  if (c == '[' || c == '{') return r.skip_value();
  JsonValue v;
  if (!r.read_value(v)) return false;
  if (auto* s = std::get_if<std::string>(&v.v)) out.text = std::move(*s);
  else if (const auto* n = std::get_if<std::uint64_t>(&v.v)) out.number = *n;
  return true;
}

// Each member of the object at the reader: `member(key)` reads its value.
// A key given twice is refused: which copy a reader keeps is a guess, and
// a forged first copy must not pass beside the one the chain verifies.
template <class Member>
bool each_member(JsonReader& r, Member&& member) {
  if (!r.enter()) return false;
  bool first = true, done = false;
  std::string key;
  std::vector<std::string> seen;
  for (;;) {
    if (!r.next_key(first, key, done)) return false;
    if (done) return r.end_object();
    if (std::find(seen.begin(), seen.end(), key) != seen.end())
      return r.fail(support::JsonError::Kind::Data, ::fmt::format("duplicate member \"{}\"", key));
    seen.push_back(key);
    if (!member(key)) return false;
  }
}

// Each element of the array at the reader: `element()` reads it.
template <class Element>
bool each_element(JsonReader& r, Element&& element) {
  if (!r.enter()) return false;
  bool first = true, done = false;
  for (;;) {
    if (!r.next_element(first, done)) return false;
    if (done) return r.end_array();
    if (!element()) return false;
  }
}

std::string missing(std::string_view where, const char* name) {
  return ::fmt::format("{}member \"{}\" is missing or of the wrong type", where, name);
}

// One evidence record's members, the last of each name kept.
struct ReadRecord {
  std::optional<std::string> tag, detail, hash;
  std::optional<std::uint64_t> timestamp_ms;
  std::optional<std::string> unexpected;
  // The statement's details in canonical form; empty: none. `bad_details`:
  // the member is there but not a list.
  std::string details;
  bool bad_details = false;
  enum class Member { Tag, Detail, Details, Timestamp, Hash, Other } member = Member::Other;

  void key(const std::string& k) {
    member = k == "tag" ? Member::Tag : k == "detail" ? Member::Detail : k == "details" ? Member::Details
           : k == "timestamp_ms" ? Member::Timestamp : k == "hash" ? Member::Hash : Member::Other;
    if (member == Member::Other && !unexpected) unexpected = k;
  }
  // A value of the current member: text (taken over), an unsigned number,
  // or neither.
  void value(std::string* text, const std::uint64_t* number) {
    auto set_text = [&](std::optional<std::string>& field) {
      if (text) field = std::move(*text);
      else field.reset();
    };
    switch (member) {
      case Member::Tag: set_text(tag); break;
      case Member::Detail: set_text(detail); break;
      case Member::Hash: set_text(hash); break;
      case Member::Timestamp:
        timestamp_ms = number ? std::optional<std::uint64_t>(*number) : std::nullopt;
        break;
      case Member::Details:
      case Member::Other: break;
    }
  }
  // Why the record is not one, checked in member order.
  std::optional<std::string> problem(std::string_view where) const {
    if (!tag) return missing(where, "tag");
    if (!detail) return missing(where, "detail");
    if (!timestamp_ms) return missing(where, "timestamp_ms");
    if (!hash) return missing(where, "hash");
    if (bad_details) return missing(where, "details");
    if (unexpected) return ::fmt::format("{}unexpected member \"{}\"", where, *unexpected);
    return std::nullopt;
  }
};

// Re-links the records as they come: the chain each record's hash must match.
struct RecordChain {
  Sha256 hasher;
  std::string scratch, hex;
  Digest link{};
  std::uint64_t count = 0;
  std::optional<std::string> problem;  // the first record that does not verify

  void add(const ReadRecord& r) {
    if (problem) return;
    if (!r.tag || !r.detail || !r.timestamp_ms || !r.hash || r.bad_details || r.unexpected) {
      problem = r.problem(::fmt::format("evidence record {}: ", count));
      return;
    }
    link = next_custom_link_hash(hasher, scratch, count, *r.timestamp_ms, *r.tag, *r.detail, link, r.details);
    hex.clear();
    append_hex(hex, link);
    if (*r.hash != hex) problem = ::fmt::format("evidence record {} does not match its chain hash", count);
    ++count;
  }
};

// Pieces of the export, handed on in chunks.
class Output {
 public:
  explicit Output(const ExportSink& sink) : sink_(sink) {}
  std::string& buf() { return buf_; }
  ExportResult flush_if_full() { return buf_.size() >= (1u << 16) ? flush() : ExportResult{}; }
  ExportResult flush() {
    auto r = sink_(buf_);
    buf_.clear();
    return r;
  }

 private:
  const ExportSink& sink_;
  std::string buf_;
};

// A record as the export writes it, after the `index`th: verified, so its
// hash is its link's.
void append_exported(std::string& b, std::uint64_t index, const ReadRecord& r, const Digest& link) {
  b += index == 0 ? "\n    " : ",\n    ";
  append_record(b, RecordForm::Export, RecordFields{*r.tag, *r.detail, r.details, *r.timestamp_ms}, link);
}

// The records' export text, kept in an unnamed temporary file while the
// rest of the cache is checked, so the records are read once and memory
// stays that of one chunk.
class Spill {
 public:
  Spill() {
    const char* tmp = std::getenv("TMPDIR");
    for (const char* dir : {".", tmp ? tmp : "/tmp", "/tmp"}) {
      fd_ = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (fd_ >= 0) break;
    }
  }
  ~Spill() {
    if (fd_ >= 0) ::close(fd_);
  }
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;
  bool usable() const { return fd_ >= 0 && !failed_; }
  std::string& buf() { return buf_; }
  void flush_if_full() {
    if (buf_.size() >= (1u << 16)) flush();
  }
  void flush() {
    if (!failed_ && !support::write_all(fd_, buf_)) failed_ = true;
    buf_.clear();
  }
  // Starts again: a later "evidence_records" replaces the earlier one.
  void reset() {
    buf_.clear();
    if (fd_ >= 0 && (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) < 0)) failed_ = true;
  }
  // Hands the whole text to `out`, chunk by chunk.
  ExportResult copy_to(Output& out);

 private:
  int fd_ = -1;
  bool failed_ = false;
  std::string buf_;
};

// One record's members, read.
bool read_record(JsonReader& r, ReadRecord& record) {
  record = ReadRecord{};
  Scalar v;
  return each_member(r, [&](const std::string& k) {
    record.key(k);
    if (!r.colon()) return false;
    if (record.member == ReadRecord::Member::Details) {
      // The one member that is not a scalar: kept in its canonical form,
      // the form its chain hash was taken over.
      JsonValue details;
      if (!r.read_value(details)) return false;
      record.bad_details = !std::holds_alternative<support::JsonArray>(details.v);
      record.details = record.bad_details ? std::string() : canonical_details(details);
      return true;
    }
    if (!read_scalar(r, v)) return false;
    record.value(v.text_ptr(), v.number_ptr());
    return true;
  });
}

// The first pass: the cache's members, the chain checked, and where the
// records and each module's log begin.
struct Verifier {
  Verifier(JsonReader& reader, Spill& s) : r(reader), spill(s) {}
  JsonReader& r;
  Spill& spill;
  bool root_object = false;
  std::optional<std::string> source_file, chain_head, unexpected;
  std::optional<std::uint64_t> run_at, chain_length;
  bool have_records = false, have_logs = false;
  std::uint64_t records_at = 0;
  // Records of the last "evidence_records".
  RecordChain chain;
  // Logs of the last "adapter_logs", by module.
  struct Module {
    std::uint64_t at = 0;
    std::optional<Digest> digest;  // absent: not a list of texts
    std::string problem;
  };
  std::map<std::string, Module> modules;

  // The whole text: false when it is not JSON.
  bool read() {
    root_object = r.peek() == '{';
    if (!(root_object ? each_member(r, [&](const std::string& k) { return member(k); }) : r.skip_value()))
      return false;
    return r.finish();
  }

  // A member of the cache, from its colon on. Its value starts at `at`
  // (where the second pass reads it again).
  bool member(const std::string& k) {
    const std::uint64_t at = r.offset();
    if (!r.colon()) return false;
    if (k == "evidence_records") return records(at);
    if (k == "adapter_logs") return logs();
    Scalar v;
    if (!read_scalar(r, v)) return false;
    if (k == "source_file") source_file = std::move(v.text);
    else if (k == "chain_head") chain_head = std::move(v.text);
    else if (k == "run_at") run_at = v.number;
    else if (k == "chain_length") chain_length = v.number;
    else if (!unexpected) unexpected = k;
    return true;
  }

  bool records(std::uint64_t at) {
    have_records = r.peek() == '[';
    if (!have_records) return r.skip_value();
    chain = RecordChain{};
    records_at = at;
    spill.reset();
    ReadRecord record;
    return each_element(r, [&] {
      if (r.peek() != '{') {
        if (!chain.problem) chain.problem = ::fmt::format("evidence record {}: not an object", chain.count);
        return r.skip_value();
      }
      if (!read_record(r, record)) return false;
      chain.add(record);
      if (!chain.problem && spill.usable()) {
        append_exported(spill.buf(), chain.count - 1, record, chain.link);
        spill.flush_if_full();
      }
      return true;
    });
  }

  bool logs() {
    have_logs = r.peek() == '{';
    if (!have_logs) return r.skip_value();
    modules.clear();
    return each_member(r, [&](const std::string& module) {
      const std::uint64_t at = r.offset();
      if (!r.colon()) return false;
      if (r.peek() != '[') {
        modules[module] = {0, std::nullopt, ::fmt::format("adapter log \"{}\" is not a list", module)};
        return r.skip_value();
      }
      ActionLogDigest actions;
      bool texts = true;
      Scalar v;
      if (!each_element(r, [&] {
            if (!read_scalar(r, v)) return false;
            if (v.text && texts) actions.add(*v.text);
            else texts = false;
            return true;
          }))
        return false;
      Module m{at, std::nullopt, ::fmt::format("adapter log \"{}\" holds something other than text", module)};
      const Digest d = actions.finish();
      if (texts) m.digest = d;
      modules[module] = std::move(m);
      return true;
    });
  }

  // Why the cache does not verify, checked in a fixed order.
  std::optional<std::string> problem() const {
    if (!root_object) return "the cache is not an object";
    if (!source_file) return missing("", "source_file");
    if (!run_at) return missing("", "run_at");
    if (!have_logs) return missing("", "adapter_logs");
    for (const auto& [name, m] : modules)
      if (!m.digest) return m.problem;
    if (!have_records) return missing("", "evidence_records");
    if (!chain_length) return missing("", "chain_length");
    if (!chain_head) return missing("", "chain_head");
    if (unexpected) return ::fmt::format("unexpected member \"{}\"", *unexpected);
    if (chain.problem) return chain.problem;
    if (*chain_length != chain.count)
      return ::fmt::format("chain length {} does not match the {} evidence record(s)", *chain_length, chain.count);
    if (*chain_head != to_hex(head())) return "the chain head does not match the cache's contents";
    return std::nullopt;
  }
  Digest head() const {
    CacheSeal seal;
    for (const auto& [name, m] : modules) seal.module(name, *m.digest);
    return seal.head(*source_file, *run_at, *chain_length, chain.link);
  }
};

// The second pass over one part: the value after the key that ends at `at`,
// read by `part`; false when it is not what the first pass read, or when
// the sink failed (then `written` says why).
template <class Part>
bool read_part(CacheFile& file, std::uint64_t at, Part&& part) {
  if (!file.seek(at)) return false;
  JsonReader r(file, kMaxDepth + 1);
  return r.colon() && part(r);
}

// One module's log, written and digested again.
struct ActionsWriter {
  explicit ActionsWriter(Output& o) : out(o) {}
  Output& out;
  ActionLogDigest digest;
  bool first = true;
  ExportResult written;
  bool operator()(JsonReader& r) {
    if (r.peek() != '[') return false;
    std::string s;
    return each_element(r, [&] {
      if (r.peek() != '"' || !r.read_string(s)) return false;
      out.buf() += first ? "\n      " : ",\n      ";
      first = false;
      append_json_string(out.buf(), s);
      digest.add(s);
      written = out.flush_if_full();
      return written.has_value();
    });
  }
};

// The records, written with their members sorted and chained again.
struct RecordsWriter {
  explicit RecordsWriter(Output& o) : out(o) {}
  Output& out;
  RecordChain chain;
  ExportResult written;
  bool operator()(JsonReader& r) {
    if (r.peek() != '[') return false;
    ReadRecord record;
    return each_element(r, [&] {
      if (r.peek() != '{' || !read_record(r, record)) return false;
      chain.add(record);
      if (chain.problem) return false;
      append_exported(out.buf(), chain.count - 1, record, chain.link);
      written = out.flush_if_full();
      return written.has_value();
    });
  }
};

ExportResult Spill::copy_to(Output& out) {
  if (auto r = out.flush(); !r) return r;
  std::array<char, 65536> chunk;
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (n == 0) return {};
    out.buf().assign(chunk.data(), static_cast<std::size_t>(n));
    if (auto r = out.flush(); !r) return r;
    at += n;
  }
}

}  // namespace

ExportResult export_cache(int fd, const ExportSink& sink) {
  const auto corrupted = [](std::string_view why) {
    return std::unexpected(::fmt::format("Evidence cache is corrupted: {}", why));
  };
  const auto no_cache = [] { return std::unexpected(std::string(kNoCacheMessage)); };
  CacheFile file(fd, true);
  Spill spill;
  JsonReader reader(file, kMaxDepth + 1);
  Verifier v(reader, spill);
  const bool read = v.read();
  file.drain();
  if (file.failed() || !file.utf8()) return no_cache();
  if (!read) return corrupted(reading_problem(reader, file));
  if (auto why = v.problem()) return corrupted(*why);

  // Verified: write it in the export's order, checking each part again, so a
  // cache changed in place meanwhile is caught, not half trusted.
  const auto changed = [&] { return corrupted("the cache changed while it was exported"); };
  CacheFile again(fd, false);
  Output out(sink);
  std::string& b = out.buf();
  b += v.modules.empty() ? "{\n  \"adapter_logs\": {}" : "{\n  \"adapter_logs\": {";
  bool first_module = true;
  for (const auto& [name, m] : v.modules) {
    b += first_module ? "\n    " : ",\n    ";
    first_module = false;
    append_json_string(b, name);
    b += ": [";
    ActionsWriter w(out);
    if (!read_part(again, m.at, w)) return w.written ? changed() : std::unexpected(w.written.error());
    if (w.digest.finish() != *m.digest) return changed();
    b += w.first ? "]" : "\n    ]";
  }
  if (!v.modules.empty()) b += "\n  }";
  b += ",\n  \"chain_head\": ";
  append_json_string(b, *v.chain_head);
  b += ",\n  \"chain_length\": ";
  append_decimal(b, *v.chain_length);
  b += ",\n  \"evidence_records\": [";
  spill.flush();
  if (spill.usable()) {
    if (auto copied = spill.copy_to(out); !copied) return copied;
  } else {  // no temporary file: the records are read, checked and written a second time
    RecordsWriter w(out);
    if (!read_part(again, v.records_at, w)) return w.written ? changed() : std::unexpected(w.written.error());
    if (w.chain.count != v.chain.count || w.chain.link != v.chain.link) return changed();
  }
  b += v.chain.count == 0 ? "]" : "\n  ]";
  b += ",\n  \"run_at\": ";
  append_decimal(b, *v.run_at);
  b += ",\n  \"source_file\": ";
  append_json_string(b, *v.source_file);
  b += "\n}";
  return out.flush();
}

}  // namespace qorv::evidence
