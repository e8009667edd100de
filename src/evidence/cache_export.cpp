// `export` of the evidence cache, streamed: a first pass over the file checks
// it against its chain and notes where each part lies; a second pass writes
// the parts in the export's order (every object's members sorted by name),
// record by record, checking them again on the way. Memory stays that of
// one record, whatever the size of the cache.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "evidence/cache_file.h"
#include "evidence/cache_seal.h"
#include "evidence/digest.h"
#include "evidence/json.h"
#include "evidence/run_log.h"
#include "support/fd_io.h"
#include "support/json_text.h"

namespace qorv::evidence {
namespace {

using Json = nlohmann::json;
// As deep as the data-format builtins read; a cache itself nests three deep.
constexpr std::size_t kMaxDepth = 512;

// Buffered reads of the cache with the offset of the next byte. The first
// pass also checks that the bytes are UTF-8, as they arrive.
class CacheFile {
 public:
  CacheFile(int fd, bool check_utf8) : fd_(fd), check_(check_utf8) {}

  bool at_end() {
    if (pos_ < len_) return false;
    return !refill();
  }
  char peek() const { return buf_[pos_]; }
  void advance() { ++pos_; }
  std::uint64_t offset() const { return base_ + pos_; }
  bool failed() const { return error_; }
  // Every byte read was UTF-8 (read the rest first for the whole file).
  bool utf8() const { return !bad_ && need_ == 0; }
  void drain() {
    while (!at_end()) pos_ = len_;
  }
  bool seek(std::uint64_t at) {
    if (::lseek(fd_, static_cast<off_t>(at), SEEK_SET) < 0) return error_ = true, false;
    base_ = at;
    pos_ = len_ = 0;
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
  bool refill() {
    base_ += len_;
    pos_ = len_ = 0;
    for (;;) {
      const ssize_t n = ::read(fd_, buf_.data(), buf_.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error_ = true;
      if (n <= 0) return false;
      len_ = static_cast<std::size_t>(n);
      if (check_) check(std::string_view(buf_.data(), len_));
      return true;
    }
  }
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
  std::array<char, 65536> buf_;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t base_ = 0;
  bool error_ = false, bad_ = false;
  int need_ = 0;
  unsigned char lo_ = 0x80, hi_ = 0xBF;
};

// The JSON library reads through this iterator; the default one is the end.
struct FileIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;
  CacheFile* file = nullptr;
  char operator*() const { return file->peek(); }
  FileIterator& operator++() {
    file->advance();
    return *this;
  }
  FileIterator operator++(int) {
    FileIterator old = *this;
    file->advance();
    return old;
  }
  bool done() const { return !file || file->at_end(); }
  friend bool operator==(const FileIterator& a, const FileIterator& b) { return a.done() == b.done(); }
};

std::string library_message(const std::exception& e) {
  std::string what = e.what();
  // Drop the library's "[json.exception.parse_error.101] " tag.
  if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos)
    what = what.substr(close + 2);
  return what;
}

std::string missing(std::string_view where, const char* name) {
  return ::fmt::format("{}member \"{}\" is missing or of the wrong type", where, name);
}

// A SAX reader with the nesting bound; subclasses act on the values.
struct Reader {
  CacheFile& file;
  std::size_t depth = 0;
  std::optional<std::string> error;  // syntax or nesting: ends the reading
  explicit Reader(CacheFile& f) : file(f) {}
  bool open() {
    if (++depth <= kMaxDepth) return true;
    const auto [line, column] = file.line_column(file.offset());
    error = ::fmt::format("nesting deeper than {} levels at line {}, column {}", kMaxDepth, line, column);
    return false;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    error = library_message(e);
    return false;
  }
  bool binary(Json::binary_t&) { return true; }
};

// One evidence record's members, the last of each name kept.
struct RecordFields {
  std::optional<std::string> tag, detail, hash;
  std::optional<std::uint64_t> timestamp_ms;
  std::optional<std::string> unexpected;
  enum class Member { Tag, Detail, Timestamp, Hash, Other } member = Member::Other;

  void key(const std::string& k) {
    member = k == "tag" ? Member::Tag : k == "detail" ? Member::Detail : k == "timestamp_ms" ? Member::Timestamp
           : k == "hash" ? Member::Hash : Member::Other;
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
      case Member::Other: break;
    }
  }
  // Why the record is not one, checked in member order.
  std::optional<std::string> problem(std::string_view where) const {
    if (!tag) return missing(where, "tag");
    if (!detail) return missing(where, "detail");
    if (!timestamp_ms) return missing(where, "timestamp_ms");
    if (!hash) return missing(where, "hash");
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

  void add(const RecordFields& r) {
    if (problem) return;
    if (!r.tag || !r.detail || !r.timestamp_ms || !r.hash || r.unexpected) {
      problem = r.problem(::fmt::format("evidence record {}: ", count));
      return;
    }
    link = next_custom_link_hash(hasher, scratch, count, *r.timestamp_ms, *r.tag, *r.detail, link);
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

// A record as the export writes it, after the `index`th.
void append_record(std::string& b, std::uint64_t index, const RecordFields& r) {
  b += index == 0 ? "\n    {\n      \"detail\": " : ",\n    {\n      \"detail\": ";
  support::append_json_string(b, *r.detail);
  b += ",\n      \"hash\": ";
  support::append_json_string(b, *r.hash);
  b += ",\n      \"tag\": ";
  support::append_json_string(b, *r.tag);
  b += ",\n      \"timestamp_ms\": ";
  append_decimal(b, *r.timestamp_ms);
  b += "\n    }";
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

// The first pass: the cache's members, the chain checked, and where the
// records and each module's log begin.
struct Verifier : Reader {
  Verifier(CacheFile& f, Spill& s) : Reader(f), spill(s) {}
  Spill& spill;
  enum class Top { SourceFile, RunAt, Records, Logs, Length, Head, Other } top = Top::Other;
  bool root_object = false;
  std::optional<std::string> source_file, chain_head, unexpected;
  std::optional<std::uint64_t> run_at, chain_length;
  bool have_records = false, have_logs = false;
  std::uint64_t records_at = 0;
  // Records of the last "evidence_records".
  RecordChain chain;
  RecordFields record;
  bool in_record = false;
  // Logs of the last "adapter_logs", by module.
  struct Module {
    std::uint64_t at = 0;
    std::optional<Digest> digest;  // absent: not a list of texts
    std::string problem;
  };
  std::map<std::string, Module> modules;
  std::string module;
  ActionLogDigest actions;
  bool in_actions = false, actions_ok = false;

  bool records_level() const { return top == Top::Records && have_records; }
  bool logs_level() const { return top == Top::Logs && have_logs; }

  // A value at `depth` (before any container it opens is counted).
  void scalar(std::string* text, const std::uint64_t* number) {
    if (depth == 0) return;  // the root is not an object
    if (depth == 1 && root_object) {
      switch (top) {
        case Top::SourceFile: source_file = text ? std::optional<std::string>(*text) : std::nullopt; break;
        case Top::Head: chain_head = text ? std::optional<std::string>(*text) : std::nullopt; break;
        case Top::RunAt: run_at = number ? std::optional<std::uint64_t>(*number) : std::nullopt; break;
        case Top::Length: chain_length = number ? std::optional<std::uint64_t>(*number) : std::nullopt; break;
        case Top::Records: have_records = false; break;
        case Top::Logs: have_logs = false; break;
        case Top::Other: break;
      }
    } else if (depth == 2 && records_level()) {
      if (!chain.problem) chain.problem = ::fmt::format("evidence record {}: not an object", chain.count);
    } else if (depth == 2 && logs_level()) {
      modules[module] = {0, std::nullopt, ::fmt::format("adapter log \"{}\" is not a list", module)};
    } else if (depth == 3 && in_record) {
      record.value(text, number);
    } else if (depth == 3 && in_actions) {
      if (text && actions_ok) actions.add(*text);
      else actions_ok = false;
    }
  }
  // A container opening at `depth`.
  bool start(bool object) {
    if (depth == 0) root_object = object;
    else if (depth == 1 && root_object) {
      if (top == Top::Records) {
        have_records = !object;
        chain = RecordChain{};
        records_at = pending_at;
        spill.reset();
      } else if (top == Top::Logs) {
        have_logs = object;
        modules.clear();
      } else {
        scalar(nullptr, nullptr);
      }
    } else if (depth == 2 && records_level()) {
      if (object) in_record = true, record = RecordFields{};
      else scalar(nullptr, nullptr);
    } else if (depth == 2 && logs_level()) {
      if (object) scalar(nullptr, nullptr);
      else in_actions = true, actions_ok = true, actions = ActionLogDigest{};
    } else if (depth == 3) {
      scalar(nullptr, nullptr);
    }
    return open();
  }
  bool end() {
    --depth;
    if (depth == 2 && in_record) {
      in_record = false;
      chain.add(record);
      if (!chain.problem && spill.usable()) {
        append_record(spill.buf(), chain.count - 1, record);
        spill.flush_if_full();
      }
    } else if (depth == 2 && in_actions) {
      in_actions = false;
      Module m{pending_at, std::nullopt, ::fmt::format("adapter log \"{}\" holds something other than text", module)};
      Digest d = actions.finish();
      if (actions_ok) m.digest = d;
      modules[module] = std::move(m);
    }
    return true;
  }

  std::uint64_t pending_at = 0;  // where the value of the last key begins

  bool null() { return scalar(nullptr, nullptr), true; }
  bool boolean(bool) { return scalar(nullptr, nullptr), true; }
  bool number_integer(std::int64_t) { return scalar(nullptr, nullptr), true; }
  bool number_unsigned(std::uint64_t n) { return scalar(nullptr, &n), true; }
  bool number_float(double, const std::string&) { return scalar(nullptr, nullptr), true; }
  bool string(std::string& s) { return scalar(&s, nullptr), true; }
  bool start_object(std::size_t) { return start(true); }
  bool start_array(std::size_t) { return start(false); }
  bool end_object() { return end(); }
  bool end_array() { return end(); }
  bool key(std::string& k) {
    if (depth == 1 && root_object) {
      pending_at = file.offset();
      top = k == "source_file" ? Top::SourceFile : k == "run_at" ? Top::RunAt : k == "evidence_records" ? Top::Records
          : k == "adapter_logs" ? Top::Logs : k == "chain_length" ? Top::Length : k == "chain_head" ? Top::Head
          : Top::Other;
      if (top == Top::Other && !unexpected) unexpected = k;
    } else if (depth == 2 && logs_level()) {
      module = k;
      pending_at = file.offset();
    } else if (depth == 3 && in_record) {
      record.key(k);
    }
    return true;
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

// The second pass over one part: from its offset, past the ':' before it.
template <class Handler>
bool read_part(CacheFile& file, std::uint64_t at, Handler& h) {
  if (!file.seek(at)) return false;
  while (!file.at_end() && (file.peek() == ':' || file.peek() == ' ' || file.peek() == '\t' || file.peek() == '\n' ||
                            file.peek() == '\r'))
    file.advance();
  return Json::sax_parse(FileIterator{&file}, FileIterator{}, &h, Json::input_format_t::json, false) && !h.error;
}

// One module's log, written and digested again.
struct ActionsWriter : Reader {
  Output& out;
  ActionLogDigest digest;
  bool first = true;
  ExportResult written;
  ActionsWriter(CacheFile& f, Output& o) : Reader(f), out(o) {}
  bool string(std::string& s) {
    out.buf() += first ? "\n      " : ",\n      ";
    first = false;
    support::append_json_string(out.buf(), s);
    digest.add(s);
    written = out.flush_if_full();
    return written.has_value();
  }
  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(std::int64_t) { return false; }
  bool number_unsigned(std::uint64_t) { return false; }
  bool number_float(double, const std::string&) { return false; }
  bool start_object(std::size_t) { return false; }
  bool start_array(std::size_t) { return open(); }
  bool end_object() { return false; }
  bool end_array() { return --depth, true; }
  bool key(std::string&) { return false; }
};

// The records, written with their members sorted and chained again.
struct RecordsWriter : Reader {
  Output& out;
  RecordChain chain;
  RecordFields record;
  ExportResult written;
  RecordsWriter(CacheFile& f, Output& o) : Reader(f), out(o) {}
  bool scalar(std::string* text, const std::uint64_t* number) {
    if (depth != 2) return false;
    record.value(text, number);
    return true;
  }
  bool null() { return scalar(nullptr, nullptr); }
  bool boolean(bool) { return scalar(nullptr, nullptr); }
  bool number_integer(std::int64_t) { return scalar(nullptr, nullptr); }
  bool number_unsigned(std::uint64_t n) { return scalar(nullptr, &n); }
  bool number_float(double, const std::string&) { return scalar(nullptr, nullptr); }
  bool string(std::string& s) { return scalar(&s, nullptr); }
  bool start_object(std::size_t) {
    record = RecordFields{};
    return depth == 1 && open();
  }
  bool start_array(std::size_t) { return depth == 0 && open(); }
  bool key(std::string& k) { return record.key(k), true; }
  bool end_array() { return --depth, true; }
  bool end_object() {
    --depth;
    chain.add(record);
    if (chain.problem) return false;
    append_record(out.buf(), chain.count - 1, record);
    written = out.flush_if_full();
    return written.has_value();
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
  Verifier v(file, spill);
  Json::sax_parse(FileIterator{&file}, FileIterator{}, &v);
  file.drain();
  if (file.failed() || !file.utf8()) return no_cache();
  if (v.error) return corrupted(*v.error);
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
    support::append_json_string(b, name);
    b += ": [";
    ActionsWriter w(again, out);
    if (!read_part(again, m.at, w)) return w.written ? changed() : std::unexpected(w.written.error());
    if (w.digest.finish() != *m.digest) return changed();
    b += w.first ? "]" : "\n    ]";
  }
  if (!v.modules.empty()) b += "\n  }";
  b += ",\n  \"chain_head\": ";
  support::append_json_string(b, *v.chain_head);
  b += ",\n  \"chain_length\": ";
  append_decimal(b, *v.chain_length);
  b += ",\n  \"evidence_records\": [";
  spill.flush();
  if (spill.usable()) {
    if (auto copied = spill.copy_to(out); !copied) return copied;
  } else {  // no temporary file: the records are read, checked and written a second time
    RecordsWriter w(again, out);
    if (!read_part(again, v.records_at, w)) return w.written ? changed() : std::unexpected(w.written.error());
    if (w.chain.count != v.chain.count || w.chain.link != v.chain.link) return changed();
  }
  b += v.chain.count == 0 ? "]" : "\n  ]";
  b += ",\n  \"run_at\": ";
  append_decimal(b, *v.run_at);
  b += ",\n  \"source_file\": ";
  support::append_json_string(b, *v.source_file);
  b += "\n}";
  return out.flush();
}

}  // namespace qorv::evidence
