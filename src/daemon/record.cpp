#include "daemon/record.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "evidence/digest.h"
#include "evidence/json.h"
#include "support/json.h"

namespace qorv::daemon {

namespace {

constexpr std::string_view kIndexName = "index";
constexpr std::string_view kIndexTemp = "index.tmp";
constexpr std::string_view kLockName = "lock";
constexpr std::string_view kLogPrefix = "journal-";
constexpr std::string_view kCutPrefix = "cut-short-";
// The index: this magic, the number of pairs (8 bytes, little-endian), then
// the pairs by key, each its key and its time (milliseconds, little-endian).
constexpr std::string_view kIndexMagic = "qorv-daemon-idx1";
constexpr std::size_t kIndexHeaderBytes = 24;
static_assert(kIndexMagic.size() == 16);

void put_u64(std::string& out, std::uint64_t v) {
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xff));
}
std::uint64_t get_u64(const char* p) {
  std::uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(p[k]);
  return v;
}

std::string key_text(const HandledKey& key) {
  std::string hex;
  evidence::append_hex(hex, key);
  return hex;
}

std::optional<HandledKey> key_from_hex(std::string_view hex) {
  HandledKey k{};
  if (hex.size() < 2 * k.size()) return std::nullopt;
  for (std::size_t i = 0; i < k.size(); ++i) {
    unsigned v = 0;
    for (std::size_t j = 0; j < 2; ++j) {
      const char c = hex[2 * i + j];
      const int n = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
      if (n < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(n);
    }
    k[i] = static_cast<std::uint8_t>(v);
  }
  return k;
}

// The sequence number of a log's name, after its prefix: 16 hex digits.
std::optional<std::uint64_t> seq_of(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() != prefix.size() + 16) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : name.substr(prefix.size())) {
    const int n = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (n < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint64_t>(n);
  }
  return v;
}

std::string seq_name(std::string_view prefix, std::uint64_t seq) { return fmt::format("{}{:016x}", prefix, seq); }

std::optional<std::string> read_all(int dir_fd, std::string_view name) {
  const int fd = ::openat(dir_fd, std::string(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[1 << 16];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      text.append(buf, static_cast<std::size_t>(n));
    }
  }
  ::close(fd);
  return text;
}

const support::JsonValue* member(const support::JsonValue& v, std::string_view key) {
  return support::find_member(v, key);
}
std::optional<std::uint64_t> number_of(const support::JsonValue* v) {
  if (!v) return std::nullopt;
  if (const auto* u = std::get_if<std::uint64_t>(&v->v)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&v->v); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}
const std::string* text_of(const support::JsonValue* v) { return v ? std::get_if<std::string>(&v->v) : nullptr; }

}  // namespace

HandledKey handled_key(std::string_view event_id, std::string_view playbook) {
  // The length first: ("ab", "c") and ("a", "bc") are different pairs.
  evidence::Sha256 h;
  h.update(std::to_string(event_id.size()));
  h.update(":");
  h.update(event_id);
  h.update(playbook);
  const evidence::Digest d = h.finish();
  HandledKey k;
  std::copy_n(d.begin(), k.size(), k.begin());
  return k;
}

std::size_t EventRecord::KeyHash::operator()(const HandledKey& k) const noexcept {
  std::size_t h;
  std::memcpy(&h, k.data(), sizeof h);  // a digest's bytes are evenly spread
  return h;
}

// One log file that runs write to, removed once it is compacted and no run
// holds it.
class EventRecord::Log {
 public:
  Log(std::unique_ptr<evidence::GroupLog> out, Path file) : out_(std::move(out)), file_(std::move(file)) {}
  ~Log() {
    if (retired) ::unlink(file_.c_str());
  }
  evidence::GroupLog& out() { return *out_; }
  std::atomic<bool> retired{false};

 private:
  std::unique_ptr<evidence::GroupLog> out_;
  Path file_;
};

struct EventRecord::Run {
  std::shared_ptr<Log> log;  // none: the record is kept in memory
  std::uint64_t number = 0;
};

EventRecord::EventRecord(RecordLimits limits) : limits_(limits) {}

EventRecord::~EventRecord() {
  log_.reset();
  if (lock_fd_ >= 0) ::close(lock_fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

namespace {

const auto by_key = [](const EventRecord::Entry& a, const EventRecord::Entry& b) { return a.key < b.key; };

// Where `key` stands in a sorted array of pairs, or null.
const EventRecord::Entry* find_in(const std::vector<EventRecord::Entry>& sorted, const HandledKey& key) {
  const auto it = std::lower_bound(sorted.begin(), sorted.end(), key,
                                   [](const EventRecord::Entry& e, const HandledKey& k) { return e.key < k; });
  return it != sorted.end() && it->key == key ? &*it : nullptr;
}

}  // namespace

std::optional<std::uint64_t> EventRecord::handled_at(const HandledKey& key) const {
  // The newest first: a pair given up and handled again is in recent_.
  if (const auto it = recent_.find(key); it != recent_.end()) return it->second;
  if (gone_.contains(key)) return std::nullopt;
  if (const auto it = merging_.find(key); it != merging_.end()) return it->second;
  if (const Entry* e = find_in(*sorted_, key)) return e->at_ms;
  return std::nullopt;
}

EventRecord::MergeStart EventRecord::start_merge() {
  // merging_ is empty: only a merge fills it, and one runs at a time.
  merging_.swap(recent_);
  return MergeStart{sorted_, std::vector<HandledKey>(gone_.begin(), gone_.end())};
}

std::vector<EventRecord::Entry> EventRecord::build_merge(const MergeStart& start) const {
  // Read without the lock: nothing changes merging_ while a merge runs
  // (a pair given up meanwhile goes to gone_), and the base is never changed.
  std::vector<Entry> add;
  add.reserve(merging_.size());
  for (const auto& [k, at] : merging_) add.push_back(Entry{k, at});
  std::sort(add.begin(), add.end(), by_key);
  std::vector<HandledKey> given_up = start.given_up;
  std::sort(given_up.begin(), given_up.end());
  const std::vector<Entry>& base = *start.base;
  std::vector<Entry> merged;
  merged.reserve(base.size() + add.size());
  auto a = add.begin();
  for (const Entry& e : base) {
    while (a != add.end() && a->key < e.key) merged.push_back(*a++);
    if (a != add.end() && a->key == e.key) continue;  // handled again: the newer stays
    if (!std::binary_search(given_up.begin(), given_up.end(), e.key)) merged.push_back(e);
  }
  merged.insert(merged.end(), a, add.end());
  return merged;
}

void EventRecord::finish_merge(std::vector<Entry> merged, const MergeStart& start, Table& done) {
  sorted_ = std::make_shared<const std::vector<Entry>>(std::move(merged));
  done.swap(merging_);  // let go of by the caller, outside the lock
  for (const HandledKey& k : start.given_up) gone_.erase(k);
}

void EventRecord::merge_recent() {
  std::unique_lock one(merge_lock_, std::try_to_lock);
  if (!one) return;  // a merge is under way: a later end starts the next
  MergeStart start;
  {
    std::lock_guard g(lock_);
    if (recent_.empty() && gone_.empty()) return;
    start = start_merge();
  }
  // The new array is built without the lock: events go on meanwhile (at
  // a million pairs it takes tens of milliseconds).
  std::vector<Entry> merged = build_merge(start);
  Table done;
  {
    std::lock_guard g(lock_);
    finish_merge(std::move(merged), start, done);
  }
}

void EventRecord::handled(const HandledKey& key, std::uint64_t at_ms) {
  recent_.emplace(key, at_ms);
  gone_.erase(key);  // found in recent_ first; the older copy goes at the next merge
}

void EventRecord::forget(const HandledKey& key) {
  recent_.erase(key);
  // The arrays are not changed in place: the pair is noted as given up
  // until a merge leaves it out.
  if (merging_.contains(key) || find_in(*sorted_, key)) gone_.insert(key);
}

EventRecord::Claim EventRecord::claim(const HandledKey& key, std::uint64_t now_ms) {
  std::lock_guard g(lock_);
  if (const auto at = handled_at(key)) return Claim{State::Handled, *at};
  if (const auto it = running_.find(key); it != running_.end()) return Claim{State::Running, it->second};
  // Every pair claimed may end in the index: it must have room for all.
  if (kIndexHeaderBytes + (count() + 1) * kIndexEntryBytes > limits_.index_bytes) return Claim{State::Full, 0};
  running_.emplace(key, now_ms);
  return Claim{State::Claimed, now_ms};
}

std::optional<std::string> EventRecord::full() const {
  std::lock_guard g(lock_);
  if (kIndexHeaderBytes + (count() + 1) * kIndexEntryBytes <= limits_.index_bytes) return std::nullopt;
  return fmt::format("the record of handled events is full ({} pairs in {} bytes): no new event may act", count(),
                     limits_.index_bytes);
}

void EventRecord::release(const HandledKey& key) {
  std::lock_guard g(lock_);
  running_.erase(key);
}

std::expected<std::vector<std::shared_ptr<EventRecord::Run>>, std::string> EventRecord::begin(
    std::string_view event_id, const std::vector<Claimed>& claims, std::uint64_t now_ms) {
  std::vector<std::shared_ptr<Run>> runs;
  if (claims.empty()) return runs;
  runs.reserve(claims.size());
  std::shared_ptr<Log> log;
  std::uint64_t first = 0;
  {
    std::lock_guard g(lock_);
    log = log_;
    first = next_run_;
    next_run_ += claims.size();
  }
  for (std::size_t i = 0; i < claims.size(); ++i) runs.push_back(std::make_shared<Run>(Run{log, first + i}));
  if (!log) return runs;
  std::string lines;
  for (std::size_t i = 0; i < claims.size(); ++i) {
    lines += "{\"claim\":\"";
    lines += key_text(claims[i].key);
    lines += "\",\"run\":";
    evidence::append_decimal(lines, first + i);
    lines += ",\"at_ms\":";
    evidence::append_decimal(lines, now_ms);
    lines += ",\"event\":";
    evidence::append_json_string(lines, event_id);
    lines += ",\"playbook\":";
    evidence::append_json_string(lines, claims[i].playbook);
    lines += "}\n";
  }
  // On the disk before any of them acts: written and synced with the
  // claims of the other events waiting.
  if (!log->out().commit(lines)) {
    const std::string why = std::strerror(errno);
    for (const Claimed& c : claims) release(c.key);
    return std::unexpected(fmt::format("the event's record could not be kept in '{}': {}", dir_.native(), why));
  }
  return runs;
}

std::optional<evidence::Journal> EventRecord::journal(const std::shared_ptr<Run>& run) {
  if (!run->log) return std::nullopt;
  // The journal's lines, each marked with the run's number, into the shared log.
  return evidence::Journal::to_writer([log = run->log, mark = fmt::format("{{\"run\":{},", run->number)](
                                          std::string_view lines) {
    std::string out;
    out.reserve(lines.size() + 4 * mark.size());
    while (!lines.empty()) {
      const std::size_t nl = lines.find('\n');
      const std::string_view line = lines.substr(0, nl == std::string_view::npos ? lines.size() : nl + 1);
      lines.remove_prefix(line.size());
      if (line.starts_with('{')) {
        out += mark;
        out.append(line.substr(1));
      } else {
        out += line;
      }
    }
    const auto ticket = log->out().append(out);
    if (!ticket) errno = ticket.error();
    return ticket.has_value();
  });
}

void EventRecord::end(const std::shared_ptr<Run>& run, const HandledKey& key, std::string_view ending, bool done) {
  bool merge = false;
  {
    std::lock_guard g(lock_);
    const auto it = running_.find(key);
    if (it != running_.end()) {
      if (done) handled(key, it->second);
      running_.erase(it);
    }
    merge = recent_.size() >= std::max(limits_.merge_at_least, sorted_->size() / 4);
  }
  if (merge) merge_recent();
  if (!run->log) return;
  std::string line = "{\"run\":";
  evidence::append_decimal(line, run->number);
  line += ",\"end\":";
  evidence::append_json_string(line, ending);
  line += done ? ",\"done\":true}\n" : ",\"done\":false}\n";
  // A line that cannot be written leaves the claim standing: the pair then
  // counts as handled after a restart, which never lets it act twice.
  (void)run->log->out().append(line);
  if (!done) {
    // A compaction since the claim put the pair in the index as running:
    // the current log says it is free again.
    std::shared_ptr<Log> current;
    {
      std::lock_guard g(lock_);
      current = log_;
    }
    if (current && current != run->log) (void)current->out().append("{\"release\":\"" + key_text(key) + "\"}\n");
  }
  // Only a log past its size is looked at under the lock: a compaction
  // since the claim left a fresh one, which the next end looks at.
  if (run->log->out().size() >= compact_at_.load(std::memory_order_relaxed)) compact_if_due();
}

std::expected<std::shared_ptr<EventRecord::Log>, std::string> EventRecord::new_log() {
  const std::string name = seq_name(kLogPrefix, next_seq_++);
  const Path file = dir_ / name;
  auto out = evidence::GroupLog::open(file.native());
  if (!out) return std::unexpected(fmt::format("the event record '{}' cannot be written: {}", file.native(), out.error()));
  std::string header = "{\"journal\":\"qorv daemon record 1\"}\n";
  if (!(*out)->append(header))
    return std::unexpected(fmt::format("the event record '{}' cannot be written: {}", file.native(), std::strerror(errno)));
  return std::make_shared<Log>(std::move(*out), file);
}

std::expected<void, std::string> EventRecord::write_index(const std::vector<Entry>& entries) {
  std::string bytes;
  bytes.reserve(kIndexHeaderBytes + entries.size() * kIndexEntryBytes);
  bytes += kIndexMagic;
  put_u64(bytes, entries.size());
  for (const Entry& e : entries) {
    bytes.append(reinterpret_cast<const char*>(e.key.data()), e.key.size());
    put_u64(bytes, e.at_ms);
  }
  const auto failed = [&](std::string_view what) {
    return std::unexpected(fmt::format("the event record's index in '{}' cannot be {}: {}", dir_.native(), what,
                                       std::strerror(errno)));
  };
  // Written aside and renamed into place: a kill leaves the old index or the new.
  const int fd = ::openat(dir_fd_, std::string(kIndexTemp).c_str(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return failed("written");
  // Handed to the disk a piece at a time, each waited for: left for the
  // sync at the end, tens of megabytes went out at once, and the events'
  // syncs meanwhile waited behind all of it.
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  std::string_view rest = bytes;
  std::size_t written = 0;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), std::min(rest.size(), kPiece));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int why = errno;
      ::close(fd);
      errno = why;
      return failed("written");
    }
    (void)::sync_file_range(fd, static_cast<off_t>(written), n,
                            SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
    written += static_cast<std::size_t>(n);
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fdatasync(fd) != 0) {
    const int why = errno;
    ::close(fd);
    errno = why;
    return failed("handed to the disk");
  }
  ::close(fd);
  if (::renameat(dir_fd_, std::string(kIndexTemp).c_str(), dir_fd_, std::string(kIndexName).c_str()) != 0)
    return failed("renamed into place");
  if (::fsync(dir_fd_) != 0) return failed("handed to the disk");
  return {};
}

void EventRecord::compact_if_due() {
  {
    std::lock_guard g(lock_);
    if (!log_ || log_->out().size() < compact_at_.load(std::memory_order_relaxed)) return;
  }
  std::unique_lock one(compact_lock_, std::try_to_lock);
  if (!one) return;  // another compaction is under way
  auto fresh = new_log();
  if (!fresh) return;  // the current log goes on; a later end tries again
  // Every pair of the old log merged into one array, the log exchanged in
  // the same step under the lock; the array built without it.
  std::unique_lock merging(merge_lock_);
  std::shared_ptr<Log> old;
  MergeStart start;
  std::vector<Entry> running;
  {
    std::lock_guard g(lock_);
    start = start_merge();
    // The pairs running now go in as handled: their claims are in the log
    // being compacted. One whose run ends without acting is released in
    // the new log (see end).
    running.reserve(running_.size());
    for (const auto& [k, at] : running_) running.push_back(Entry{k, at});
    old = std::exchange(log_, std::move(*fresh));
  }
  std::vector<Entry> merged = build_merge(start);
  std::sort(running.begin(), running.end(), by_key);
  std::vector<Entry> entries;
  entries.reserve(merged.size() + running.size());
  std::merge(merged.begin(), merged.end(), running.begin(), running.end(), std::back_inserter(entries), by_key);
  Table done;
  {
    std::lock_guard g(lock_);
    finish_merge(std::move(merged), start, done);
  }
  merging.unlock();
  // The old log's claims are synced; the index holds them once this returns,
  // and only then may the log go. If it cannot be written the log stays,
  // and is read back at the next start.
  if (write_index(entries)) {
    old->retired = true;
    index_written(entries.size());
  }
}

void EventRecord::bound_cut_short() {
  std::vector<std::pair<std::uint64_t, std::uintmax_t>> kept;  // seq, bytes
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir_, ec))
    if (const auto seq = seq_of(f.path().filename().native(), kCutPrefix))
      kept.emplace_back(*seq, f.is_regular_file(ec) ? f.file_size(ec) : 0);
  std::sort(kept.begin(), kept.end());
  std::uintmax_t total = 0;
  for (const auto& k : kept) total += k.second;
  for (const auto& [seq, bytes] : kept) {
    if (total <= limits_.cut_short_bytes) break;
    ::unlinkat(dir_fd_, seq_name(kCutPrefix, seq).c_str(), 0);
    total -= bytes;
  }
}

std::expected<void, std::string> EventRecord::read_back(std::vector<ReadLog>& logs,
                                                        std::vector<std::uint64_t>& cut_short) {
  // The index as the last compaction left it.
  if (auto index = read_all(dir_fd_, kIndexName)) {
    const std::string& b = *index;
    const std::uint64_t n = b.size() >= kIndexHeaderBytes ? get_u64(b.data() + 16) : 0;
    if (b.size() < kIndexHeaderBytes || std::string_view(b).substr(0, 16) != kIndexMagic ||
        n != (b.size() - kIndexHeaderBytes) / kIndexEntryBytes || (b.size() - kIndexHeaderBytes) % kIndexEntryBytes)
      return std::unexpected(fmt::format("the event record's index '{}' is damaged: the daemon does not start "
                                         "without knowing which events acted",
                                         (dir_ / kIndexName).native()));
    std::vector<Entry> sorted(n);
    for (std::uint64_t i = 0; i < n; ++i) {
      const char* p = b.data() + kIndexHeaderBytes + i * kIndexEntryBytes;
      std::memcpy(sorted[i].key.data(), p, 16);
      sorted[i].at_ms = get_u64(p + 16);
      if (i > 0 && !(sorted[i - 1].key < sorted[i].key))
        return std::unexpected(fmt::format("the event record's index '{}' is damaged: the daemon does not start "
                                           "without knowing which events acted",
                                           (dir_ / kIndexName).native()));
    }
    sorted_ = std::make_shared<const std::vector<Entry>>(std::move(sorted));
  }
  // The logs since, in order: claims, ends that gave a pair up, releases.
  std::error_code ec;
  std::vector<std::uint64_t> seqs;
  for (const auto& f : std::filesystem::directory_iterator(dir_, ec)) {
    const std::string name = f.path().filename().native();
    if (const auto seq = seq_of(name, kLogPrefix)) seqs.push_back(*seq);
    if (const auto seq = seq_of(name, kCutPrefix)) next_seq_ = std::max(next_seq_, *seq + 1);
    // A record of the daemon's earlier layout (a file per run, named by the
    // pair's whole digest): the pair acted.
    if (name.size() == 64 + 8 && name.ends_with(".journal") && f.is_regular_file(ec) && f.file_size(ec) > 0)
      if (const auto key = key_from_hex(name)) {
        const auto when = std::chrono::file_clock::to_sys(f.last_write_time(ec));
        handled(*key, static_cast<std::uint64_t>(
                          std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count()));
      }
  }
  if (ec) return std::unexpected(fmt::format("the event record '{}' cannot be read: {}", dir_.native(), ec.message()));
  std::sort(seqs.begin(), seqs.end());
  for (const std::uint64_t seq : seqs) {
    next_seq_ = std::max(next_seq_, seq + 1);
    const std::string name = seq_name(kLogPrefix, seq);
    const auto text = read_all(dir_fd_, name);
    if (!text) return std::unexpected(fmt::format("the event record '{}' cannot be read", (dir_ / name).native()));
    std::unordered_map<std::uint64_t, HandledKey> open_runs;
    // The lines end at the first zero byte: the log is written over zeros
    // laid ahead of it (see GroupLog), and a crash may leave them.
    const std::size_t lines = std::min(text->size(), text->find('\0'));
    std::string_view rest = std::string_view(*text).substr(0, lines);
    while (!rest.empty()) {
      const std::size_t nl = rest.find('\n');
      // A last line without its line feed was never whole: a claim in it
      // was never synced, so its run never acted.
      if (nl == std::string_view::npos) break;
      const std::string_view line = rest.substr(0, nl);
      rest.remove_prefix(nl + 1);
      const bool claim = line.starts_with("{\"claim\":"), release = line.starts_with("{\"release\":");
      if (!claim && !release && line.find("\"end\":") == std::string_view::npos) continue;  // a piece
      support::JsonValue v;
      support::JsonReader r(line);
      if (!r.read_value(v)) continue;
      if (claim) {
        const std::string* hex = text_of(member(v, "claim"));
        const auto key = hex ? key_from_hex(*hex) : std::nullopt;
        const auto run = number_of(member(v, "run"));
        if (!key || !run) continue;
        if (!handled_at(*key)) handled(*key, number_of(member(v, "at_ms")).value_or(0));
        open_runs[*run] = *key;
      } else if (release) {
        const std::string* hex = text_of(member(v, "release"));
        if (const auto key = hex ? key_from_hex(*hex) : std::nullopt) forget(*key);
      } else if (const auto run = number_of(member(v, "run")); run && text_of(member(v, "end"))) {
        const auto it = open_runs.find(*run);
        if (it == open_runs.end()) continue;
        const auto* done = member(v, "done");
        if (done && *done == support::JsonValue(false)) forget(it->second);
        open_runs.erase(it);
      }
    }
    // A run without its end line was cut short (a kill): its pair stays
    // handled, and its log is kept for what it shows.
    if (!open_runs.empty()) cut_short.push_back(seq);
    logs.push_back(ReadLog{seq, name, lines});
  }
  return {};
}

std::expected<std::size_t, std::string> EventRecord::open(const Path& dir) {
  dir_ = dir;
  std::error_code ec;
  std::filesystem::create_directory(dir, ec);
  const auto unusable = [&] {
    return std::unexpected(fmt::format("the event record '{}' is not a directory the daemon can use", dir.native()));
  };
  if (std::filesystem::is_symlink(dir, ec) || !std::filesystem::is_directory(dir, ec)) return unusable();
  dir_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir_fd_ < 0) return unusable();
  lock_fd_ = ::openat(dir_fd_, std::string(kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (lock_fd_ < 0) return unusable();
  if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0)
    return std::unexpected(fmt::format("the event record '{}' is in use by another daemon", dir.native()));

  std::vector<ReadLog> logs;
  std::vector<std::uint64_t> cut_short;
  std::lock_guard g(lock_);
  if (auto read = read_back(logs, cut_short); !read) return std::unexpected(read.error());
  // Nothing else runs yet: merged under the lock.
  const MergeStart start = start_merge();
  Table done;
  finish_merge(build_merge(start), start, done);
  // Everything read goes into one index before any log is let go.
  if (auto written = write_index(*sorted_); !written) return std::unexpected(written.error());
  index_written(sorted_->size());
  for (const auto& [seq, name, lines] : logs) {
    if (std::find(cut_short.begin(), cut_short.end(), seq) != cut_short.end()) {
      // Kept without the zeros laid ahead of its lines.
      if (const int fd = ::openat(dir_fd_, name.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW); fd >= 0) {
        (void)!::ftruncate(fd, static_cast<off_t>(lines));
        ::close(fd);
      }
      ::renameat(dir_fd_, name.c_str(), dir_fd_, seq_name(kCutPrefix, seq).c_str());
    } else {
      ::unlinkat(dir_fd_, name.c_str(), 0);
    }
  }
  bound_cut_short();
  auto log = new_log();
  if (!log) return std::unexpected(log.error());
  log_ = std::move(*log);
  return sorted_->size();
}

}  // namespace qorv::daemon
