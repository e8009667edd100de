#include "support/toml_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <limits>
#include <memory>
#include <memory_resource>
#include <new>
#include <type_traits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "support/utf8.h"
#include "support/ascii.h"

namespace qorv::support {

const TomlValue* TomlValue::find(std::string_view key) const {
  for (const auto& e : entries)
    if (e.key == key) return &e.value;
  return nullptr;
}

namespace {

// How a table came to be; decides whether a header or a dotted key may
// define or extend it later.
enum Origin : std::uint8_t { kValue, kHeader, kImplicit, kDotted };

}  // namespace

// The builder's records: in a named namespace, as the builder, a friend of
// the value types, is a named class that holds them.
namespace toml_nodes {

struct KeyPart {
  std::string_view text;
  ByteRange pos;
};

constexpr std::uint32_t kNoNode = std::numeric_limits<std::uint32_t>::max();

// A value a node becomes: copied whole when the document is laid out.
struct NodeValue : TomlValue {
  NodeValue() = default;
  NodeValue(const NodeValue&) = default;
  NodeValue& operator=(const NodeValue&) = default;
};

// A node while the document is read. Tables grow all through the text (a
// later header may add to an earlier table), so children are chained in
// document order and laid out contiguously only once the reading is done.
struct Node {
  NodeValue v;  // its entries and elements aside
  std::uint8_t origin = 0;
  std::string_view key;  // as an entry of its table
  ByteRange key_pos;
  std::uint32_t first = kNoNode;
  std::uint32_t last = kNoNode;
  std::uint32_t next = kNoNode;  // the next child of the same parent
  std::uint32_t count = 0;
};

}  // namespace toml_nodes

using toml_nodes::KeyPart;
using toml_nodes::kNoNode;
using toml_nodes::Node;
using toml_nodes::NodeValue;

namespace {

bool table_kind(TomlKind k) { return k == TomlKind::Table || k == TomlKind::InlineTable; }

constexpr bool is_bare(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || ascii_digit(c) || c == '_' || c == '-';
}
constexpr auto kBare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c) t[static_cast<std::size_t>(c)] = is_bare(static_cast<char>(c));
  return t;
}();
bool is_token(char c) { return is_bare(c) || c == '+' || c == '.' || c == ':'; }
bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && c != '\t') || u == 0x7F;
}
using support::hex_value;

// Sixteen bytes at a time: `stops(v)` marks the bytes a scan must stop at
// (all bits set), `stop(c)` says the same of one byte. The first position
// from `i` on, before `end`, whose byte stops the scan, or `end`. Bytes up
// to `readable` (at least `end`) may be loaded, so a short stretch needs
// no byte-by-byte tail while the text goes on past it.
using Bytes16 = unsigned char __attribute__((vector_size(16)));
template <class Stops, class Stop>
std::size_t scan_to(const char* p, std::size_t i, std::size_t end, std::size_t readable, Stops stops, Stop stop) {
  while (i < end && readable - i >= 16) {
    Bytes16 v;
    std::memcpy(&v, p + i, 16);
    const Bytes16 m = stops(v);
#if defined(__SSE2__)
    // One bit a byte, the lowest for the first byte in memory.
    if (const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(reinterpret_cast<const __m128i&>(m))))
      return std::min(end, i + static_cast<std::size_t>(std::countr_zero(bits)));
#else
    std::uint64_t w[2];
    std::memcpy(w, &m, 16);
    // The first marked byte: the lowest in memory order.
    const auto first = [](std::uint64_t x) {
      return static_cast<std::size_t>(
          (std::endian::native == std::endian::little ? std::countr_zero(x) : std::countl_zero(x)) / 8);
    };
    if (w[0] != 0) return std::min(end, i + first(w[0]));
    if (w[1] != 0) return std::min(end, i + 8 + first(w[1]));
#endif
    i += 16;
  }
  while (i < end && !stop(static_cast<unsigned char>(p[i]))) ++i;
  return std::min(i, end);
}

// Whether a decimal float text ("-12.5e-3", underscores removed) that does
// not fit a double is too small rather than too large: its leading digit's
// power of ten is negative.
bool underflows(std::string_view t) {
  if (!t.empty() && (t[0] == '-' || t[0] == '+')) t.remove_prefix(1);
  const std::size_t e = t.find_first_of("eE");
  const std::string_view mant = t.substr(0, e);
  std::int64_t exp = 0;
  if (e != std::string_view::npos) {
    std::string_view x = t.substr(e + 1);
    const bool minus = !x.empty() && x[0] == '-';
    if (!x.empty() && (x[0] == '-' || x[0] == '+')) x.remove_prefix(1);
    for (char c : x) exp = std::min<std::int64_t>(exp * 10 + (c - '0'), 1'000'000'000);
    if (minus) exp = -exp;
  }
  const std::size_t dot = mant.find('.');
  const std::string_view whole = mant.substr(0, dot);
  const std::size_t lead = whole.find_first_not_of('0');
  if (lead != std::string_view::npos) return static_cast<std::int64_t>(whole.size() - lead) - 1 + exp < 0;
  const std::string_view frac = dot == std::string_view::npos ? std::string_view() : mant.substr(dot + 1);
  const std::size_t first = frac.find_first_not_of('0');
  return first == std::string_view::npos || exp - static_cast<std::int64_t>(first) - 1 < 0;
}

// Digits of one radix with single underscores only between digits; the
// digits without underscores go to `out`.
bool scan_digits(std::string_view s, int radix, std::string& out) {
  if (s.empty()) return false;
  bool prev_digit = false;
  for (char c : s) {
    if (c == '_') {
      if (!prev_digit) return false;
      prev_digit = false;
      continue;
    }
    const int d = hex_value(c);
    if (d < 0 || d >= radix) return false;
    out.push_back(c);
    prev_digit = true;
  }
  return prev_digit;
}

bool two_digits(std::string_view s, std::size_t at, int& v) {
  if (at + 2 > s.size() || !ascii_digit(s[at]) || !ascii_digit(s[at + 1])) return false;
  v = (s[at] - '0') * 10 + (s[at + 1] - '0');
  return true;
}

bool scan_date(std::string_view s) {
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  for (std::size_t k : {0u, 1u, 2u, 3u})
    if (!ascii_digit(s[k])) return false;
  const int year = (s[0] - '0') * 1000 + (s[1] - '0') * 100 + (s[2] - '0') * 10 + (s[3] - '0');
  int month = 0, day = 0;
  if (!two_digits(s, 5, month) || !two_digits(s, 8, day)) return false;
  if (month < 1 || month > 12 || day < 1) return false;
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (day > kDays[month - 1]) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return !(month == 2 && day == 29 && !leap);
}

// hh:mm:ss[.fraction], then an optional offset when `offset_ok`.
bool scan_time(std::string_view s, bool offset_ok) {
  int h = 0, m = 0, sec = 0;
  if (s.size() < 8 || !two_digits(s, 0, h) || s[2] != ':' || !two_digits(s, 3, m) || s[5] != ':' ||
      !two_digits(s, 6, sec))
    return false;
  if (h > 23 || m > 59 || sec > 60) return false;
  std::size_t i = 8;
  if (i < s.size() && s[i] == '.') {
    const std::size_t first = ++i;
    while (i < s.size() && ascii_digit(s[i])) ++i;
    if (i == first) return false;
  }
  if (i == s.size()) return true;
  if (!offset_ok) return false;
  if ((s[i] == 'Z' || s[i] == 'z') && i + 1 == s.size()) return true;
  if (s[i] != '+' && s[i] != '-') return false;
  int oh = 0, om = 0;
  return i + 6 == s.size() && two_digits(s, i + 1, oh) && s[i + 3] == ':' && two_digits(s, i + 4, om) &&
         oh <= 23 && om <= 59;
}

bool scan_datetime(std::string_view s) {
  if (scan_date(s)) return true;
  if (s.size() > 2 && s[2] == ':') return scan_time(s, false);
  if (s.size() < 11 || !scan_date(s.substr(0, 10))) return false;
  const char sep = s[10];
  if (sep != 'T' && sep != 't' && sep != ' ') return false;
  return scan_time(s.substr(11), true);
}

}  // namespace

class TomlBuilder {
 public:
  TomlBuilder(std::string_view s, TomlFlavour flavour)
      : s_(s), all_(s), lines_(s), settings_(flavour == TomlFlavour::Settings) {}

  // `checked`: the whole text is known to be UTF-8.
  std::expected<TomlDocument, TomlError> run(bool checked) {
    // Room for a node every few dozen bytes: settings, comments and all,
    // rarely need more.
    nodes_.reserve(16 + s_.size() / 64);
    stacks_.path.reserve(16);
    stacks_.parts.reserve(16);
    const std::uint32_t root = new_node();
    init_table(root, TomlKind::Table, kHeader);
    N(root).v.pos = ByteRange{0, 0};
    if (!checked && !(settings_ ? check_settings_utf8() : check_utf8())) return std::unexpected(std::move(*err_));
    if (settings_) {
      SettingsLine first;
      if (lines_.next_kept(first)) {
        i_ = first.start;
        s_ = all_.substr(0, first.kept);
        more_ = lines_.next_kept(next_);
      } else {
        s_ = {};  // nothing is read
      }
    }
    if (s_.substr(i_).starts_with("\xEF\xBB\xBF")) i_ += 3;
    std::uint32_t cur = root;
    std::size_t cur_depth = 0;
    while (!eof()) {
      skip_ws();
      if (eof()) break;
      bool ok = true;
      if (peek() == '#')
        ok = skip_comment();
      else if (at_newline())
        ok = true;
      else if (peek() == '[')
        ok = header(cur, cur_depth);
      else
        ok = keyval(cur, cur_depth);
      if (!ok || !end_of_line()) return std::unexpected(std::move(*err_));
    }
    return finish();
  }

 private:
  // The text read: all of it, or in the settings flavour the part of the
  // current line its comments leave (a line feed read after it when
  // more_), so every scanning loop stops where the line's reading ends.
  std::string_view s_;
  std::string_view all_;
  SettingsLines lines_;
  SettingsLine next_;  // the line read after this one, when more_
  bool more_ = false;
  bool settings_ = false;
  std::size_t i_ = 0;
  std::optional<TomlError> err_;
  std::unordered_map<std::string, std::uint32_t> index_;  // (table node, key) -> entry node
  // The key stacks below live in the builder: a settings file's keys are
  // short and few, and each file read would otherwise allocate for them.
  struct Stacks {
    alignas(std::max_align_t) std::byte buf[2048];
    std::pmr::monotonic_buffer_resource room{buf, sizeof buf};
    std::pmr::vector<std::string_view> path{&room};  // keys naming the table being filled
    // The parts of the keys being read, innermost last: a key inside an
    // inline table stacks its parts on those of the key that holds it.
    std::pmr::vector<KeyPart> parts{&room};
  };
  Stacks stacks_;
  std::vector<Node> nodes_;  // the root first
  // The document's one block of entries and elements: their counts while
  // reading, then where the next ones go while finish() lays them out.
  struct Layout {
    std::size_t entries = 0;
    std::size_t elements = 0;
    TomlEntry* entries_at = nullptr;
    TomlValue* values_at = nullptr;
  };
  Layout layout_;
  std::string scratch_;  // a string with escapes or line breaks, decoded
  TomlDocument doc_;

  Node& N(std::uint32_t n) { return nodes_[n]; }
  std::uint32_t new_node() {
    nodes_.emplace_back();
    return static_cast<std::uint32_t>(nodes_.size() - 1);
  }
  // `child` after the last child of `parent`.
  void link(std::uint32_t parent, std::uint32_t child) {
    Node& p = N(parent);
    if (p.last == kNoNode)
      p.first = child;
    else
      N(p.last).next = child;
    p.last = child;
    ++p.count;
    ++(table_kind(p.v.kind) ? layout_.entries : layout_.elements);
  }

  // A decoded text kept in the document.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    auto& block = doc_.texts_.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
    std::memcpy(block.get(), text.data(), text.size());
    return {block.get(), text.size()};
  }

  // The nodes laid out as the document: each table's entries and each
  // array's elements side by side, in document order.
  TomlDocument finish() {
    // One block: every table's entries, then every array's elements. Both
    // are trivially destroyed, so the block is freed without visiting them.
    static_assert(std::is_trivially_destructible_v<TomlEntry> && alignof(TomlEntry) >= alignof(TomlValue) &&
                  sizeof(TomlEntry) % alignof(TomlValue) == 0);
    const std::size_t bytes = layout_.entries * sizeof(TomlEntry) + layout_.elements * sizeof(TomlValue);
    if (bytes) doc_.nodes_ = std::make_unique_for_overwrite<std::byte[]>(bytes);
    layout_.entries_at = reinterpret_cast<TomlEntry*>(doc_.nodes_.get());
    layout_.values_at = reinterpret_cast<TomlValue*>(doc_.nodes_.get() + layout_.entries * sizeof(TomlEntry));
    static_cast<TomlValue&>(doc_) = N(0).v;
    place(0, doc_);
    return std::move(doc_);
  }
  // The entries or elements of node `n`, made side by side, then theirs.
  void place(std::uint32_t n, TomlValue& out) {
    const Node& nd = N(n);
    if (nd.count == 0) return;
    if (table_kind(nd.v.kind)) {
      TomlEntry* const block = layout_.entries_at;
      layout_.entries_at += nd.count;
      out.entries = {block, nd.count};
      TomlEntry* e = block;
      for (std::uint32_t c = nd.first; c != kNoNode; c = N(c).next, ++e) {
        ::new (static_cast<void*>(e)) TomlEntry{N(c).key, N(c).key_pos, N(c).v};
        place(c, e->value);
      }
    } else {
      TomlValue* const block = layout_.values_at;
      layout_.values_at += nd.count;
      out.elements = {block, nd.count};
      TomlValue* e = block;
      for (std::uint32_t c = nd.first; c != kNoNode; c = N(c).next, ++e) {
        ::new (static_cast<void*>(e)) TomlValue(N(c).v);
        place(c, *e);
      }
    }
  }
  // A key's parts: the top of stacks_.parts from `first` on, for the key's lifetime.
  struct KeyParts {
    TomlBuilder& p;
    std::size_t first;
    explicit KeyParts(TomlBuilder& parser) : p(parser), first(parser.stacks_.parts.size()) {}
    ~KeyParts() {
      auto& parts = p.stacks_.parts;
      parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(first), parts.end());
    }
    KeyParts(const KeyParts&) = delete;
    KeyParts& operator=(const KeyParts&) = delete;
    // Taken again after a nested key may have moved the stack.
    std::span<const KeyPart> get() const { return {p.stacks_.parts.data() + first, p.stacks_.parts.size() - first}; }
  };

  bool fail(std::string msg, ByteRange r) {
    if (!err_) err_ = TomlError{std::move(msg), r};
    return false;
  }
  bool fail_here(std::string msg) { return fail(std::move(msg), {i_, eof() ? i_ : i_ + 1}); }
  // The helpers every scan calls are forced inline: in the component's one
  // large translation unit the compiler stopped inlining them (and the
  // library's string_view tests), at a call each per byte looked at.
  [[gnu::always_inline]] bool eof() const { return i_ >= s_.size() && !more_; }
  [[gnu::always_inline]] char at(std::size_t j) const {
    return j < s_.size() ? s_[j] : more_ && j == s_.size() ? '\n' : '\0';
  }
  [[gnu::always_inline]] char peek(std::size_t k = 0) const { return at(i_ + k); }
  [[gnu::always_inline]] bool at_newline() const { return peek() == '\n' || (peek() == '\r' && peek(1) == '\n'); }
  // Three quotes `q` from i_ on.
  [[gnu::always_inline]] bool triple_at(char q) const {
    return i_ < s_.size() && s_.size() - i_ >= 3 && s_[i_] == q && s_[i_ + 1] == q && s_[i_ + 2] == q;
  }
  // The scanning loops step a local index: stepping i_ itself would make
  // the compiler store it and reload the text's bounds at every byte.
  // Most gaps are one space; columns lined up in settings make longer ones,
  // taken sixteen bytes a step.
  [[gnu::always_inline]] void skip_ws() {
    std::size_t i = i_;
    const std::size_t n = s_.size();
    if (i < n && (s_[i] == ' ' || s_[i] == '\t') && ++i < n && (s_[i] == ' ' || s_[i] == '\t'))
      i = scan_to(
          s_.data(), i, n, all_.size(), [](Bytes16 v) { return Bytes16((v != ' ') & (v != '\t')); },
          [](unsigned char c) { return c != ' ' && c != '\t'; });
    i_ = i;
  }
  [[gnu::always_inline]] void skip_newline() {
    if (peek() == '\r') ++i_;
    step_line_feed();
  }
  // Past the line feed at i_: in the settings flavour, to the next line read.
  void step_line_feed() {
    if (i_ < s_.size()) {
      ++i_;
      return;
    }
    i_ = next_.start;
    s_ = std::string_view(all_.data(), next_.kept);
    more_ = lines_.next_kept(next_);
  }

  // The ordinary characters of a string from i_ on, taken whole: none is
  // the closing quote, a backslash or a control character (so no line
  // break). The caller has checked that the first one is ordinary.
  std::string_view ordinary_run(char quote) {
    const std::size_t start = i_;
    const std::size_t i = plain_end(start + 1, quote);
    i_ = i;
    return {s_.data() + start, i - start};
  }
  // The first byte from `from` on (at most the end of what is read) that
  // is the quote, a backslash or a control character.
  std::size_t plain_end(std::size_t from, char quote) const {
    const auto q = static_cast<unsigned char>(quote);
    return scan_to(
        s_.data(), from, s_.size(), all_.size(),
        [q](Bytes16 v) {
          return Bytes16((v == q) | (v == '\\') | (v == 0x7F) | ((v < 0x20) & (v != '\t')));
        },
        [q](unsigned char c) { return c == q || c == '\\' || is_control(static_cast<char>(c)); });
  }

  // The settings flavour reads only what the comments leave, so only that
  // must be UTF-8; a bad text is walked again, line by line, to find where.
  bool check_settings_utf8() {
    if (support::is_valid_utf8(s_)) return true;
    SettingsLines lines(s_);
    SettingsLine line;
    while (lines.next_kept(line)) {
      const std::string_view kept = s_.substr(0, line.kept);
      for (std::size_t k = line.start; k < line.kept;) {
        const auto d = support::decode_utf8(kept, k);
        if (!d.valid) return fail("invalid UTF-8", {k, k + 1});
        k += d.length;
      }
    }
    return true;
  }

  bool check_utf8() {
    if (support::is_valid_utf8(s_)) return true;
    // Only a bad text is walked again, to find where it goes wrong.
    for (std::size_t k = 0; k < s_.size();) {
      const auto d = support::decode_utf8(s_, k);
      if (!d.valid) return fail("invalid UTF-8", {k, k + 1});
      k += d.length;
    }
    return true;
  }

  bool skip_comment() {
    ++i_;
    while (i_ < s_.size() && s_[i_] != '\n') {
      if (s_[i_] == '\r' && peek(1) == '\n') break;
      if (is_control(s_[i_])) return fail_here("control character in comment");
      ++i_;
    }
    return true;
  }

  bool end_of_line() {
    skip_ws();
    if (peek() == '#' && !skip_comment()) return false;
    if (eof()) return true;
    if (!at_newline()) return fail_here("expected newline, found `" + std::string(1, peek()) + "`");
    skip_newline();
    return true;
  }

  // Whitespace, newlines and comments, as allowed between array elements.
  bool skip_blank() {
    for (;;) {
      skip_ws();
      if (at_newline())
        skip_newline();
      else if (peek() == '#') {
        if (!skip_comment()) return false;
      } else
        return true;
    }
  }

  // ---- tables -----------------------------------------------------------

  void init_table(std::uint32_t t, TomlKind kind, Origin origin) {
    N(t).v.kind = kind;
    N(t).origin = origin;
  }

  std::string index_key(std::uint32_t t, std::string_view key) const {
    std::string k(sizeof t, '\0');
    std::memcpy(k.data(), &t, sizeof t);
    k.append(key);
    return k;
  }

  // The same key for a look-up, built in one buffer kept for all of them.
  const std::string& lookup_key(std::uint32_t t, std::string_view key) {
    lookup_.assign(reinterpret_cast<const char*>(&t), sizeof t);
    lookup_.append(key);
    return lookup_;
  }
  std::string lookup_;

  // Small tables are scanned; a table indexes its keys once it grows past
  // kScanEntries, so a large one stays linear to build. Comparing keys,
  // most of which differ in length, costs less than hashing one up to
  // a few dozen keys (settings tables hold ten or twenty).
  static constexpr std::size_t kScanEntries = 32;

  // The entry of table `t` under `key`, or kNoNode.
  // The scans are kept small enough to inline: the hashed paths are apart.
  [[gnu::always_inline]] std::uint32_t find(std::uint32_t t, std::string_view key) {
    if (N(t).count > kScanEntries) return find_indexed(t, key);
    // Keys of a table mostly differ in length or first byte: a library
    // compare is called only past both.
    const std::size_t size = key.size();
    for (std::uint32_t c = N(t).first; c != kNoNode; c = N(c).next) {
      const std::string_view k = N(c).key;
      if (k.size() == size && (size == 0 || (k[0] == key[0] && std::memcmp(k.data(), key.data(), size) == 0)))
        return c;
    }
    return kNoNode;
  }
  [[gnu::noinline]] std::uint32_t find_indexed(std::uint32_t t, std::string_view key) {
    const auto it = index_.find(lookup_key(t, key));
    return it == index_.end() ? kNoNode : it->second;
  }

  // Node `v` as the entry `key` of table `t`.
  [[gnu::always_inline]] void add(std::uint32_t t, const KeyPart& key, std::uint32_t v) {
    N(v).key = key.text;
    N(v).key_pos = key.pos;
    link(t, v);
    if (N(t).count > kScanEntries) index_entry(t, v);
  }
  [[gnu::noinline]] void index_entry(std::uint32_t t, std::uint32_t v) {
    if (N(t).count == kScanEntries + 1)
      for (std::uint32_t c = N(t).first; c != kNoNode; c = N(c).next) index_.emplace(index_key(t, N(c).key), c);
    else
      index_.emplace(index_key(t, N(v).key), v);
  }

  // "duplicate key `k` in table `a.b`": the table named by stacks_.path[0..base)
  // followed by parts[0..upto).
  bool duplicate(std::span<const KeyPart> parts, std::size_t at, std::size_t base) {
    std::string name;
    const auto part = [&name](std::string_view key) {
      if (!name.empty()) name += '.';
      name += key;
    };
    for (std::size_t k = 0; k < base; ++k) part(stacks_.path[k]);
    for (std::size_t k = 0; k < at; ++k) part(parts[k].text);
    std::string msg = "duplicate key `";
    msg.append(parts[at].text).append("` in ");
    msg += name.empty() ? std::string("document root") : "table `" + name + "`";
    return fail(std::move(msg), parts[at].pos);
  }

  bool too_deep(ByteRange r) { return fail("nesting deeper than " + std::to_string(kMaxTomlDepth) + " levels", r); }

  bool header(std::uint32_t& cur, std::size_t& cur_depth) {
    const std::size_t start = i_;
    ++i_;
    const bool aot = peek() == '[';
    if (aot) ++i_;
    KeyParts held(*this);
    if (!parse_key(held)) return false;
    const std::span<const KeyPart> parts = held.get();
    if (peek() != ']') return fail_here("expected `]` after table name");
    ++i_;
    if (aot) {
      if (peek() != ']') return fail_here("expected `]]` after array of tables name");
      ++i_;
    }
    const ByteRange range{start, i_};
    stacks_.path.clear();
    std::uint32_t t = 0;
    std::size_t depth = 0;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
      std::uint32_t e = find(t, parts[k].text);
      if (e == kNoNode) {
        e = new_node();
        init_table(e, TomlKind::Table, kImplicit);
        add(t, parts[k], e);
      }
      if (N(e).v.kind == TomlKind::Table) {
        t = e;
        depth += 1;
      } else if (N(e).v.kind == TomlKind::ArrayOfTables) {
        t = N(e).last;
        depth += 2;
      } else {
        return duplicate(parts, k, 0);
      }
      if (depth > kMaxTomlDepth) return too_deep(range);
    }
    const std::size_t last = parts.size() - 1;
    std::uint32_t e = find(t, parts[last].text);
    if (!aot) {
      if (e == kNoNode) {
        e = new_node();
        init_table(e, TomlKind::Table, kHeader);
        N(e).v.pos = range;
        add(t, parts[last], e);
      } else if (N(e).v.kind == TomlKind::Table && N(e).origin == kImplicit) {
        N(e).origin = kHeader;
        N(e).v.pos = range;
      } else {
        return duplicate(parts, last, 0);
      }
      cur = e;
      depth += 1;
    } else {
      if (e == kNoNode) {
        e = new_node();
        N(e).v.kind = TomlKind::ArrayOfTables;
        N(e).v.pos = range;
        add(t, parts[last], e);
      } else if (N(e).v.kind == TomlKind::ArrayOfTables) {
        N(e).v.pos->end = range.end;
      } else {
        return duplicate(parts, last, 0);
      }
      const std::uint32_t el = new_node();
      init_table(el, TomlKind::Table, kHeader);
      N(el).v.pos = range;
      link(e, el);
      cur = el;
      depth += 2;
    }
    if (depth > kMaxTomlDepth) return too_deep(range);
    cur_depth = depth;
    for (const auto& p : parts) stacks_.path.push_back(p.text);
    return true;
  }

  // key = value into `table`, which lies `depth` levels deep and is named
  // by stacks_.path.
  bool keyval(std::uint32_t table, std::size_t depth) {
    KeyParts held(*this);
    if (!parse_key(held)) return false;
    if (peek() != '=') return fail_here("expected `=` after key");
    ++i_;
    skip_ws();
    // The key names the tables of a value that holds keys itself, for the
    // texts of their errors; a plain value needs no name.
    const std::size_t base = stacks_.path.size();
    if (peek() == '{' || peek() == '[')
      for (const auto& p : held.get()) stacks_.path.push_back(p.text);
    const std::uint32_t v = new_node();
    const bool ok = parse_value(v, depth + held.get().size());
    stacks_.path.erase(stacks_.path.begin() + static_cast<std::ptrdiff_t>(base), stacks_.path.end());
    if (!ok) return false;
    const std::span<const KeyPart> parts = held.get();
    std::uint32_t t = table;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) {
      std::uint32_t e = find(t, parts[k].text);
      if (e == kNoNode) {
        e = new_node();
        init_table(e, TomlKind::Table, kDotted);
        add(t, parts[k], e);
      } else if (N(e).v.kind != TomlKind::Table || N(e).origin != kDotted) {
        return duplicate(parts, k, base);
      }
      t = e;
    }
    if (find(t, parts.back().text) != kNoNode) return duplicate(parts, parts.size() - 1, base);
    add(t, parts.back(), v);
    return true;
  }

  bool parse_key(const KeyParts& key) {
    for (;;) {
      skip_ws();
      KeyPart& k = stacks_.parts.emplace_back();
      const std::size_t start = i_;
      const char c = peek();
      if (is_bare(c)) {
        const std::size_t i = scan_to(
            s_.data(), i_, s_.size(), all_.size(),
            [](Bytes16 v) {
              const Bytes16 letter = Bytes16((v | 0x20) - 'a') < 26;
              const Bytes16 digit = Bytes16(v - '0') < 10;
              return Bytes16(~(letter | digit | Bytes16(v == '_') | Bytes16(v == '-')));
            },
            [](unsigned char c) { return !kBare[c]; });
        i_ = i;
        k.text = {s_.data() + start, i - start};
      } else if (c == '"') {
        if (triple_at('"')) return fail_here("a multi-line string cannot be a key");
        if (!basic_string(k.text)) return false;
      } else if (c == '\'') {
        if (triple_at('\'')) return fail_here("a multi-line string cannot be a key");
        if (!literal_string(k.text)) return false;
      } else {
        return fail_here("expected a key");
      }
      k.pos = {start, i_};
      if (stacks_.parts.size() - key.first > kMaxTomlDepth) return too_deep(k.pos);
      skip_ws();
      if (peek() != '.') return true;
      ++i_;
    }
  }

  // ---- values -----------------------------------------------------------

  bool parse_value(std::uint32_t v, std::size_t depth) {
    const std::size_t start = i_;
    if (depth > kMaxTomlDepth) return too_deep({start, eof() ? start : start + 1});
    const char c = peek();
    bool ok = false;
    if (c == '"' || c == '\'') {
      std::string_view text;
      const bool multi = triple_at(c);
      ok = multi ? multiline_string(text, c) : c == '"' ? basic_string(text) : literal_string(text);
      N(v).v.kind = TomlKind::String;
      N(v).v.text = text;
    } else if (c == '[') {
      ok = array(v, depth);
    } else if (c == '{') {
      ok = inline_table(v, depth);
    } else if (is_token(c)) {
      ok = scalar(N(v).v);
    } else {
      return fail_here("expected a value");
    }
    if (ok) {
      N(v).v.pos = ByteRange{start, i_};
    }
    return ok;
  }

  bool array(std::uint32_t v, std::size_t depth) {
    N(v).v.kind = TomlKind::Array;
    ++i_;
    for (;;) {
      if (!skip_blank()) return false;
      if (peek() == ']') break;
      const std::uint32_t el = new_node();
      if (!parse_value(el, depth + 1)) return false;
      link(v, el);
      if (!skip_blank()) return false;
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == ']') break;
      return fail_here("expected `,` or `]` in array");
    }
    ++i_;
    return true;
  }

  bool inline_table(std::uint32_t v, std::size_t depth) {
    init_table(v, TomlKind::InlineTable, kValue);
    ++i_;
    skip_ws();
    if (peek() == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      if (!keyval(v, depth + 1)) return false;
      skip_ws();
      if (peek() == ',') {
        ++i_;
        continue;
      }
      if (peek() == '}') break;
      return fail_here("expected `,` or `}` in inline table");
    }
    ++i_;
    return true;
  }

  bool escape(std::string& out) {
    ++i_;  // the backslash
    const char c = peek();
    char plain = 0;
    switch (c) {
      case 'b': plain = '\b'; break;
      case 't': plain = '\t'; break;
      case 'n': plain = '\n'; break;
      case 'f': plain = '\f'; break;
      case 'r': plain = '\r'; break;
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case 'u':
      case 'U': {
        const std::size_t n = c == 'u' ? 4 : 8;
        std::uint32_t cp = 0;
        for (std::size_t k = 1; k <= n; ++k) {
          const int d = hex_value(peek(k));
          if (d < 0) return fail("invalid unicode escape", ByteRange{i_ - 1, i_ + 1});
          cp = cp * 16 + static_cast<std::uint32_t>(d);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
          return fail("invalid unicode scalar value in escape", ByteRange{i_ - 1, i_ + 1 + n});
        support::append_utf8(out, static_cast<char32_t>(cp));
        i_ += 1 + n;
        return true;
      }
      default:
        return fail("invalid escape sequence", ByteRange{i_ - 1, eof() ? i_ : i_ + 1});
    }
    out.push_back(plain);
    ++i_;
    return true;
  }

  // A string's text: a view of the parsed text when it is written as it
  // reads, else decoded and kept in the document.
  bool basic_string(std::string_view& out) {
    const std::size_t start = i_;
    const std::size_t end = plain_end(start + 1, '"');
    if (end < s_.size() && s_[end] == '"') {
      out = {s_.data() + start + 1, end - start - 1};
      i_ = end + 1;
      return true;
    }
    scratch_.clear();
    if (!decode_basic(scratch_)) return false;
    out = keep(scratch_);
    return true;
  }

  bool literal_string(std::string_view& out) {
    const std::size_t start = i_++;
    for (;;) {
      if (eof() || at_newline() || peek() == '\n') return fail("unterminated string", {start, i_});
      const char c = s_[i_];
      if (c == '\'') {
        out = {s_.data() + start + 1, i_ - start - 1};
        ++i_;
        return true;
      }
      if (is_control(c)) return fail_here("control character in string");
      ordinary_run('\'');
    }
  }

  bool multiline_string(std::string_view& out, char quote) {
    scratch_.clear();
    if (!decode_multiline(scratch_, quote)) return false;
    out = keep(scratch_);
    return true;
  }

  bool decode_basic(std::string& out) {
    const std::size_t start = i_++;
    for (;;) {
      if (eof() || at_newline() || peek() == '\n') return fail("unterminated string", {start, i_});
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (is_control(c)) return fail_here("control character in string");
      out.append(ordinary_run('"'));
    }
  }

  // Closing run of quotes: up to two quotes may stand before the delimiter.
  bool closing_quotes(char q, std::string& out) {
    std::size_t n = 0;
    while (peek(n) == q) ++n;
    if (n < 3) {
      out.append(n, q);
      i_ += n;
      return false;
    }
    const std::size_t take = n > 5 ? 5 : n;
    out.append(take - 3, q);
    i_ += take;
    return true;
  }

  // A character of a multi-line string that is neither quote nor escape:
  // line breaks kept as written, control characters refused.
  bool multiline_char(std::string& out, char quote) {
    const char c = peek();
    if (at_newline()) {
      if (c == '\r') out.push_back('\r'), ++i_;
      out.push_back('\n');
      step_line_feed();
      return true;
    }
    if (is_control(c)) return fail_here("control character in string");
    out.append(ordinary_run(quote));
    return true;
  }

  // Both multi-line strings: a basic one (`quote` '"') reads escapes and
  // line-ending backslashes, a literal one takes every character as it is.
  bool decode_multiline(std::string& out, char quote) {
    const std::size_t start = i_;
    i_ += 3;
    if (at_newline()) skip_newline();
    for (;;) {
      if (eof()) return fail("unterminated string", {start, start + 3});
      const char c = peek();
      if (c == quote) {
        if (closing_quotes(quote, out)) return true;
        continue;
      }
      if (c == '\\' && quote == '"') {
        std::size_t j = i_ + 1;
        while (at(j) == ' ' || at(j) == '\t') ++j;
        if (at(j) == '\n' || (at(j) == '\r' && at(j + 1) == '\n')) {
          i_ = j;
          while (!eof() && (peek() == ' ' || peek() == '\t' || at_newline())) {
            if (at_newline())
              skip_newline();
            else
              ++i_;
          }
          continue;
        }
        if (!escape(out)) return false;
        continue;
      }
      if (!multiline_char(out, quote)) return false;
    }
  }

  // Booleans, numbers and date-times: one token of value characters.
  bool scalar(TomlValue& v) {
    const std::size_t start = i_;
    while (is_token(peek())) ++i_;
    // A date and a time may be separated by one space.
    if (i_ - start == 10 && peek() == ' ' && ascii_digit(peek(1)) && ascii_digit(peek(2)) && peek(3) == ':' &&
        scan_date(s_.substr(start, 10))) {
      ++i_;
      while (is_token(peek())) ++i_;
    }
    const std::string_view tok(s_.data() + start, i_ - start);
    const ByteRange r{start, i_};
    // Most numbers in settings are a few plain digits: no sign, underscore
    // or leading zero, too short to overflow, never a date.
    if (tok.size() <= 18 && (tok.size() == 1 || tok[0] != '0')) {
      std::int64_t n = 0;
      std::size_t k = 0;
      while (k < tok.size() && ascii_digit(tok[k])) n = n * 10 + (tok[k++] - '0');
      if (k == tok.size()) {
        v.kind = TomlKind::Integer;
        v.integer = n;
        return true;
      }
    }
    // Only a few tokens can be words: the last byte says which to compare.
    const char last = tok.back();
    if (last == 'e' && (tok == "true" || tok == "false")) {
      v.kind = TomlKind::Boolean;
      v.boolean = tok == "true";
      return true;
    }
    if ((last == 'f' || last == 'n') &&
        (tok == "inf" || tok == "+inf" || tok == "-inf" || tok == "nan" || tok == "+nan" || tok == "-nan")) {
      v.kind = TomlKind::Float;
      const double mag = tok.ends_with("inf") ? std::numeric_limits<double>::infinity()
                                              : std::numeric_limits<double>::quiet_NaN();
      v.floating = tok[0] == '-' ? -mag : mag;
      return true;
    }
    if (scan_datetime(tok)) {
      v.kind = TomlKind::DateTime;
      v.text = tok;
      return true;
    }
    // Only four digits and a hyphen start a date: a float's exponent may
    // put its sign fifth too (1.5e-7, 100e-2).
    const bool date_like = tok.size() > 4 && ascii_digit(tok[0]) && ascii_digit(tok[1]) && ascii_digit(tok[2]) &&
                           ascii_digit(tok[3]) && tok[4] == '-';
    if (tok.find(':') != std::string_view::npos || date_like) return fail("invalid date-time", r);
    if (tok.size() > 2 && tok[0] == '0' && (tok[1] == 'x' || tok[1] == 'o' || tok[1] == 'b')) {
      const int radix = tok[1] == 'x' ? 16 : tok[1] == 'o' ? 8 : 2;
      std::string digits;
      if (!scan_digits(tok.substr(2), radix, digits)) return fail("invalid integer", r);
      std::uint64_t u = 0;
      const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), u, radix);
      if (res.ec != std::errc() || u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return fail("integer out of range", r);
      v.kind = TomlKind::Integer;
      v.integer = static_cast<std::int64_t>(u);
      return true;
    }
    return number(v, tok, r);
  }

  bool number(TomlValue& v, std::string_view tok, ByteRange r) {
    std::size_t k = 0;
    const bool neg = !tok.empty() && tok[0] == '-';
    if (!tok.empty() && (tok[0] == '+' || tok[0] == '-')) ++k;
    std::size_t int_end = k;
    while (int_end < tok.size() && (ascii_digit(tok[int_end]) || tok[int_end] == '_')) ++int_end;
    const std::string_view int_part = tok.substr(k, int_end - k);
    std::string digits;
    if (!ascii_digit(tok[0]) && tok[0] != '+' && tok[0] != '-') return fail("invalid value", r);
    if (!scan_digits(int_part, 10, digits)) return fail("invalid number", r);
    if (digits.size() > 1 && digits[0] == '0') return fail("leading zeros are not allowed", r);
    if (int_end == tok.size()) {
      std::uint64_t u = 0;
      const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), u);
      const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (neg ? 1 : 0);
      if (res.ec != std::errc() || u > limit) return fail("integer out of range", r);
      v.kind = TomlKind::Integer;
      v.integer = neg ? static_cast<std::int64_t>(0 - u) : static_cast<std::int64_t>(u);
      return true;
    }
    std::string text = neg ? "-" + digits : digits;
    std::size_t p = int_end;
    if (tok[p] == '.') {
      std::size_t e = ++p;
      while (e < tok.size() && tok[e] != 'e' && tok[e] != 'E') ++e;
      text.push_back('.');
      if (!scan_digits(tok.substr(p, e - p), 10, text)) return fail("invalid float", r);
      p = e;
    }
    if (p < tok.size()) {
      if (tok[p] != 'e' && tok[p] != 'E') return fail("invalid number", r);
      text.push_back('e');
      ++p;
      if (p < tok.size() && (tok[p] == '+' || tok[p] == '-')) text.push_back(tok[p++]);
      if (!scan_digits(tok.substr(p), 10, text)) return fail("invalid float", r);
    }
    double d = 0;
    const auto res = std::from_chars(text.data(), text.data() + text.size(), d);
    if (res.ec == std::errc::result_out_of_range && res.ptr == text.data() + text.size() && underflows(text)) {
      d = neg ? -0.0 : 0.0;  // too small for a double: rounds to zero, as IEEE 754 does
    } else if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
      return fail("float out of range", r);
    }
    v.kind = TomlKind::Float;
    v.floating = d;
    return true;
  }
};

namespace {

// ---- the settings flavour's comments -------------------------------------

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool ascii_white(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

std::string_view trim_end(std::string_view s) {
  // Step back one character at a time from the end: only the trailing white
  // space is looked at. A lead byte always starts a character read forward,
  // so a whole white character found backward is one read forward too.
  std::size_t end = s.size();
  while (end > 0) {
    const auto last = static_cast<unsigned char>(s[end - 1]);
    if (last < 0x80) {
      if (!ascii_white(last)) break;
      --end;
      continue;
    }
    const std::size_t start = support::utf8_char_start(s, end - 1);
    const auto d = support::decode_utf8(s, start);
    if (!d.valid || start + d.length != end || !is_white_space(d.cp)) break;
    end = start;
  }
  return {s.data(), end};
}

std::string_view trim_start(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      if (!ascii_white(c)) break;
      ++i;
      continue;
    }
    const auto d = support::decode_utf8(s, i);
    if (!d.valid || !is_white_space(d.cp)) break;
    i += d.length;
  }
  return s.substr(i);
}

enum Open : std::uint8_t { kNone, kMultiBasic, kMultiLiteral };

// The bytes that can start a comment or a string.
constexpr auto kMarks = [] {
  std::array<bool, 256> t{};
  t['#'] = t['-'] = t['"'] = t['\''] = true;
  return t;
}();

// Whether three quotes `q` stand at line[i].
bool triple(std::string_view line, std::size_t i, char q) {
  return line.size() - i >= 3 && line[i] == q && line[i + 1] == q && line[i + 2] == q;
}

// The end of a string that opened just before `i` (delimiter `q`, escapes
// in basic strings), or npos when the line ends first. `room`: the bytes
// that may be loaded from the line's start (the rest of the text).
std::size_t string_end(std::string_view line, std::size_t room, std::size_t i, char q, bool multi) {
  while (i < line.size()) {
    // Up to the next quote or backslash; the rest of a string is its text.
    const auto uq = static_cast<unsigned char>(q);
    i = scan_to(
        line.data(), i, line.size(), room, [uq](Bytes16 v) { return Bytes16((v == uq) | (v == '\\')); },
        [uq](unsigned char c) { return c == uq || c == '\\'; });
    if (i == line.size()) break;
    if (q == '"' && line[i] == '\\') {
      i += 2;
      continue;
    }
    if (line[i] == q && (!multi || triple(line, i, q))) {
      i += multi ? 3 : 1;
      // Up to two quotes just before a multi-line close belong to the string.
      for (int extra = 0; multi && extra < 2 && i < line.size() && line[i] == q; ++extra) ++i;
      return i;
    }
    ++i;
  }
  return std::string_view::npos;
}

// Where the line's "--" comment starts (npos when none) and which string is
// still open at its end. Quoted strings and TOML's own "#" comments are
// stepped over: a "--" inside a string is part of the value.
std::size_t comment_start(std::string_view line, std::size_t room, std::uint8_t& open) {
  std::size_t i = 0;
  if (open != kNone) {
    const std::size_t end = string_end(line, room, 0, open == kMultiBasic ? '"' : '\'', true);
    if (end == std::string_view::npos) return std::string_view::npos;
    open = kNone;
    i = end;
  }
  while (i < line.size()) {
    // Most bytes are none of the four that matter: step over them in one go.
    i = scan_to(
        line.data(), i, line.size(), room,
        [](Bytes16 v) { return Bytes16((v == '#') | (v == '-') | (v == '"') | (v == '\'')); },
        [](unsigned char c) { return kMarks[c]; });
    if (i == line.size()) break;
    const char c = line[i];
    if (c == '#') return std::string_view::npos;
    if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') return i;
    if (c == '"' || c == '\'') {
      const bool multi = triple(line, i, c);
      const std::size_t end = string_end(line, room, i + (multi ? 3 : 1), c, multi);
      if (end == std::string_view::npos) {
        // An unterminated single-line string is the TOML reader's to report.
        if (multi) open = c == '"' ? kMultiBasic : kMultiLiteral;
        return std::string_view::npos;
      }
      i = end;
      continue;
    }
    ++i;
  }
  return std::string_view::npos;
}

// The first line feed from `i` on, or `size`. Lines are a few dozen bytes:
// thirty-two a step inline costs less than the library call.
[[gnu::always_inline]] inline std::size_t line_feed(const char* p, std::size_t i, std::size_t size) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  while (size - i >= 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 16));
    const auto lo = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf)));
    const auto hi = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, lf)));
    if (const unsigned m = lo | (hi << 16)) return i + static_cast<std::size_t>(std::countr_zero(m));
    i += 32;
  }
  if (size - i >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    if (const auto m = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, lf))))
      return i + static_cast<std::size_t>(std::countr_zero(m));
    i += 16;
  }
#endif
  while (i < size && p[i] != '\n') ++i;
  return i;
}

}  // namespace

bool SettingsLines::next(SettingsLine& out) {
  const std::size_t size = text_.size();
  if (pos_ >= size) return false;
  // Plain byte tests, no library calls: this runs once a line, and most
  // lines are comments whose whole cost should be the search for their end.
  const char* p = text_.data();
  const std::size_t start = pos_;
  const std::size_t nl = line_feed(p, start, size);
  out.last = nl == size;
  pos_ = nl + 1;
  out.start = start;
  out.end = nl;
  std::size_t len = nl - start;
  if (len > 0 && p[nl - 1] == '\r') --len;
  std::string_view line(p + start, len);
  // A comment line: "--" after blanks, outside a multi-line string.
  bool dropped = false;
  if (open_ == kNone && len >= 2) {
    const auto c0 = static_cast<unsigned char>(p[start]);
    if (c0 == '-') {
      dropped = p[start + 1] == '-';
    } else if (c0 >= 0x80 || ascii_white(c0)) {
      const std::string_view rest = trim_start(line);
      dropped = rest.size() >= 2 && rest[0] == '-' && rest[1] == '-';
    }
  }
  out.dropped = dropped;
  if (dropped) {
    out.kept = start;
    return true;
  }
  if (const auto cut = comment_start(line, size - start, open_); cut != std::string_view::npos)
    line = {line.data(), cut};
  // Inside a multi-line string the line is content and stays as written.
  if (open_ == kNone) line = trim_end(line);
  out.kept = start + line.size();
  return true;
}

std::optional<CheckedUtf8> CheckedUtf8::check(std::string_view text) {
  if (!support::is_valid_utf8(text)) return std::nullopt;
  return CheckedUtf8(text);
}

std::expected<TomlDocument, TomlError> parse_toml(std::string_view text, TomlFlavour flavour) {
  return TomlBuilder(text, flavour).run(false);
}

std::expected<TomlDocument, TomlError> parse_toml(CheckedUtf8 text, TomlFlavour flavour) {
  return TomlBuilder(text.text(), flavour).run(true);
}

}  // namespace qorv::support
