#include "stdlib/regex.h"

#include <re2/re2.h>
#include <unicode/uniset.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <functional>
#include <list>
#include <mutex>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>

#include "support/ascii.h"
#include "support/utf8.h"

namespace qorv::stdlib {
namespace {

// ---------------------------------------------------------------------------
// Pattern syntax. RE2 takes the language's syntax except for the Unicode
// meaning of \d, \w and \s, the (?<name>...) group form and the \u escapes;
// those are rewritten into RE2's own forms before compiling.

struct ClassRanges {
  std::string word, not_word, space, not_space;  // class bodies, no brackets
};

std::string ranges_of(const icu::UnicodeSet& set) {
  std::string out;
  char buf[32];
  for (int32_t i = 0; i < set.getRangeCount(); ++i) {
    const auto lo = set.getRangeStart(i), hi = set.getRangeEnd(i);
    if (lo == hi)
      std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(lo));
    else
      std::snprintf(buf, sizeof buf, "\\x{%X}-\\x{%X}", static_cast<unsigned>(lo), static_cast<unsigned>(hi));
    out += buf;
  }
  return out;
}

ClassRanges build_class_ranges() {
  auto make = [](const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeSet set(icu::UnicodeString(pattern, -1, US_INV), status);
    return set;
  };
  // \w: Alphabetic, marks, decimal digits, connector punctuation, joiners.
  icu::UnicodeSet word = make("[[:Alphabetic:][:M:][:Nd:][:Pc:][:Join_Control:]]");
  icu::UnicodeSet space = make("[[:White_Space:]]");
  icu::UnicodeSet not_word = word, not_space = space;
  not_word.complement().remove(0xD800, 0xDFFF);  // surrogates are no characters in UTF-8
  not_space.complement().remove(0xD800, 0xDFFF);
  return {ranges_of(word), ranges_of(not_word), ranges_of(space), ranges_of(not_space)};
}

// Computed once and never changed afterwards.
const ClassRanges& class_ranges() {
  static const ClassRanges ranges = build_class_ranges();
  return ranges;
}

// \uXXXX, \u{X..}, \UXXXXXXXX, \U{X..} at p[i] (the letter); returns bytes read
// after the letter or 0 when malformed, and the hex digits in `hex`.
std::size_t unicode_escape(std::string_view p, std::size_t i, std::string_view& hex) {
  const std::size_t start = i + 1;
  if (start < p.size() && p[start] == '{') {
    std::size_t j = start + 1;
    while (j < p.size() && support::ascii_hex_digit(p[j])) ++j;
    if (j == start + 1 || j >= p.size() || p[j] != '}') return 0;
    hex = p.substr(start + 1, j - start - 1);
    return j - i;
  }
  const std::size_t want = p[i] == 'u' ? 4 : 8;
  if (start + want > p.size()) return 0;
  for (std::size_t k = 0; k < want; ++k)
    if (!support::ascii_hex_digit(p[start + k])) return 0;
  hex = p.substr(start, want);
  return want;
}

// RE2's own forms: the language syntax has no \Q...\E quoting and no
// single-byte \C.
bool re2_only_escape(char e) { return e == 'Q' || e == 'E' || e == 'C'; }

// A translated pattern past this size does not compile (translation stops there): \\w alone becomes
// a class of thousands of ranges, so a few kilobytes of pattern would make
// RE2 parse megabytes before its own memory bound can refuse the program.
constexpr std::size_t kMaxTranslated = std::size_t{4} << 20;

// The pattern in RE2's syntax, or nothing when the language rejects it.
std::optional<std::string> translate(std::string_view p) {
  const ClassRanges& cr = class_ranges();
  // The size the classes will take, known before any is written out.
  std::size_t classes = 0;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    if (p[i] != '\\') continue;
    switch (p[++i]) {
      case 'w': classes += cr.word.size(); break;
      case 'W': classes += cr.not_word.size(); break;
      case 's': classes += cr.space.size(); break;
      case 'S': classes += cr.not_space.size(); break;
      default: break;
    }
  }
  if (classes > kMaxTranslated) return std::nullopt;
  std::string out;
  out.reserve(p.size() + 16);
  int class_depth = 0;
  for (std::size_t i = 0; i < p.size();) {
    if (out.size() > kMaxTranslated) return std::nullopt;
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size()) {
      const char e = p[i + 1];
      const bool in_class = class_depth > 0;
      auto cls = [&](const std::string& body) {
        if (in_class)
          out += body;
        else
          out.append("[").append(body).append("]");
      };
      if (re2_only_escape(e)) return std::nullopt;
      switch (e) {
        case 'd': out += "\\p{Nd}"; i += 2; continue;
        case 'D': out += "\\P{Nd}"; i += 2; continue;
        case 'w': cls(cr.word); i += 2; continue;
        case 'W': cls(cr.not_word); i += 2; continue;
        case 's': cls(cr.space); i += 2; continue;
        case 'S': cls(cr.not_space); i += 2; continue;
        case 'u':
        case 'U': {
          std::string_view hex;
          if (std::size_t n = unicode_escape(p, i + 1, hex)) {
            out.append("\\x{").append(hex).append("}");
            i += 2 + n;
            continue;
          }
          break;
        }
        default: break;
      }
      // Any other escape passes through whole, multi-byte characters included.
      const unsigned n = support::decode_utf8(p, i + 1).length;
      out.append(p.substr(i, 1 + n));
      i += 1 + n;
      continue;
    }
    if (class_depth == 0 && c == '[') {
      class_depth = 1;
      out += c;
      ++i;
      if (i < p.size() && p[i] == '^') out += p[i++];
      if (i < p.size() && p[i] == ']') out += p[i++];  // a leading ] is literal
      continue;
    }
    if (class_depth > 0) {
      if (c == '[' && i + 1 < p.size() && p[i + 1] == ':') {
        const auto close = p.find(":]", i + 2);
        if (close != std::string_view::npos) {
          out.append(p.substr(i, close + 2 - i));
          i = close + 2;
          continue;
        }
      }
      if (c == '[') ++class_depth;
      if (c == ']') --class_depth;
      out += c;
      ++i;
      continue;
    }
    if (c == '(' && p.substr(i).starts_with("(?<") && i + 3 < p.size() && p[i + 3] != '=' &&
        p[i + 3] != '!') {
      out += "(?P<";
      i += 3;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Compilation, with one cache for the process: a compiled pattern depends
// only on its text, so reusing it cannot change a result. The cache is
// bounded in bytes, by what RE2 may hold for an entry (its programs and the
// DFA states it builds while searching, which its max_mem bounds), and
// drops the least recently used entries past it; so a server that runs one
// new large pattern after another stays within the bound.

// The metacharacters of the syntax; any other printable ASCII byte stands for itself.
bool meta(char c) {
  switch (c) {
    case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|':
    case '[': case ']': case '{': case '}': case '^': case '$':
      return true;
    default: return false;
  }
}

// The bytes every match of an RE2 pattern starts with, or "" when none are
// known: its leading literals (printable ASCII, escaped metacharacters), less
// the last when a repetition follows it. A pattern with an alternation
// anywhere has none: a branch may start otherwise.
std::string literal_prefix(std::string_view p) {
  std::string out;
  if (p.find('|') != std::string_view::npos) return out;
  for (std::size_t i = 0; i < p.size();) {
    const char c = p[i];
    if (c == '\\' && i + 1 < p.size() && meta(p[i + 1])) {
      out += p[i + 1];
      i += 2;
      continue;
    }
    if (c < 0x20 || c > 0x7e || meta(c)) {
      if ((c == '*' || c == '+' || c == '?' || c == '{') && !out.empty()) out.pop_back();
      break;
    }
    out += c;
    ++i;
  }
  return out;
}

struct Compiled {
  RE2 re;
  int groups;
  std::size_t bytes;  // what the entry may hold at most: RE2's own bound and the pattern
  std::string prefix;  // what every match starts with (literal_prefix)
  // The forward and both programs' sizes once a search asked (0: not yet),
  // so a pattern from the cache is paid for without asking RE2 again.
  mutable std::atomic<std::size_t> forward_size{0};
  mutable std::atomic<std::size_t> both_sizes{0};
  Compiled(const std::string& pattern, const RE2::Options& options)
      : re(pattern, options),
        groups(re.ok() ? re.NumberOfCapturingGroups() : 0),
        bytes(static_cast<std::size_t>(options.max_mem()) + 2 * pattern.size()),
        prefix(literal_prefix(pattern)) {}
};

using CompiledPtr = std::shared_ptr<const Compiled>;

constexpr std::size_t kCacheMaxPattern = 4096;
// RE2's memory bound for a pattern: first a small one, which most patterns
// fit with room for their DFA states; a pattern whose program needs more
// is compiled again with RE2's own default.
constexpr std::int64_t kSmallMem = std::int64_t{1} << 20;
constexpr std::int64_t kLargeMem = std::int64_t{8} << 20;

// The scope of one or more RE2 calls made for a caller (see RegexWork::enter_re2).
class InRe2 {
 public:
  explicit InRe2(RegexWork* work) : work_(work) {
    if (work_) work_->enter_re2();
  }
  ~InRe2() {
    if (work_) work_->leave_re2();
  }
  InRe2(const InRe2&) = delete;
  InRe2& operator=(const InRe2&) = delete;

 private:
  RegexWork* work_;
};

// What RE2 may allocate to compile a pattern, a bound per pattern byte
// (measured: about 200 for a run of `.`, whose UTF-8 form is large) besides
// its programs' own bound.
constexpr std::size_t kRe2BytesPerPatternByte = 256;

// Bytes counted against a caller for one compile, given back at its end.
class Holding {
 public:
  explicit Holding(RegexWork* work) : work_(work) {}
  ~Holding() {
    if (work_ && bytes_) work_->let_go(bytes_);
  }
  Holding(const Holding&) = delete;
  Holding& operator=(const Holding&) = delete;
  void more(std::size_t bytes) {
    if (!work_) return;
    work_->hold(bytes);
    bytes_ += bytes;
  }

 private:
  RegexWork* work_;
  std::size_t bytes_ = 0;
};

CompiledPtr compile_uncached(std::string_view pattern, RegexWork* work) {
  const auto translated = translate(pattern);
  if (!translated || translated->size() > kMaxTranslated) return nullptr;
  Holding held(work);
  held.more(kRe2BytesPerPatternByte * translated->size() + static_cast<std::size_t>(kSmallMem));
  CompiledPtr c;
  // RE2's blocks are made and let go only inside its scope (see Held). True
  // when the program passed `mem`; `c` is kept only when it compiled.
  auto build = [&](std::int64_t mem) {
    InRe2 in_re2(work);
    RE2::Options options;
    options.set_log_errors(false);
    options.set_max_mem(mem);
    c = std::make_shared<const Compiled>(*translated, options);
    const bool too_large = c->re.error_code() == RE2::ErrorPatternTooLarge;
    if (!c->re.ok()) c.reset();
    return too_large;
  };
  if (build(kSmallMem)) {
    held.more(static_cast<std::size_t>(kLargeMem - kSmallMem));
    build(kLargeMem);
  }
  return c;
}

struct PatternHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

class Cache {
 public:
  static constexpr std::size_t kBytes = std::size_t{64} << 20;
  // What one entry that does not compile counts (a pattern and a null).
  static constexpr std::size_t kEntryOverhead = 256;

  // The entry for `pattern`, moved to the front; false when there is none.
  bool find(std::string_view pattern, CompiledPtr& out) {
    const std::lock_guard lock(mutex_);
    const auto it = index_.find(pattern);
    if (it == index_.end()) return false;
    lru_.splice(lru_.begin(), lru_, it->second);
    out = it->second->compiled;
    return true;
  }

  void insert(std::string_view pattern, CompiledPtr c) {
    const std::size_t bytes = kEntryOverhead + 2 * pattern.size() + (c ? c->bytes : 0);
    if (bytes > kBytes) return;
    std::vector<CompiledPtr> dropped;  // released outside the lock
    const std::lock_guard lock(mutex_);
    if (index_.contains(pattern)) return;  // another thread compiled it meanwhile
    while (bytes_ + bytes > kBytes && !lru_.empty()) {
      dropped.push_back(std::move(lru_.back().compiled));
      bytes_ -= lru_.back().bytes;
      index_.erase(lru_.back().pattern);
      lru_.pop_back();
    }
    lru_.push_front(Entry{std::string(pattern), std::move(c), bytes});
    index_.emplace(lru_.front().pattern, lru_.begin());
    bytes_ += bytes;
  }

 private:
  struct Entry {
    std::string pattern;
    CompiledPtr compiled;  // null: the pattern does not compile
    std::size_t bytes;
  };
  std::mutex mutex_;
  std::list<Entry> lru_;  // most recently used first
  // Keys view the entries' own patterns.
  std::unordered_map<std::string_view, std::list<Entry>::iterator, PatternHash, std::equal_to<>> index_;
  std::size_t bytes_ = 0;
};

Cache& cache() {
  static Cache* c = new Cache;  // never destroyed: runs on other threads may outlive static destruction
  return *c;
}

// `fresh` tells whether this call compiled it (rather than the cache).
CompiledPtr compile(std::string_view pattern, RegexWork* work, bool& fresh) {
  fresh = true;
  if (pattern.size() > kCacheMaxPattern) return compile_uncached(pattern, work);
  CompiledPtr c;
  {
    InRe2 in_re2(work);  // the cache's bookkeeping too: a throw there would unbalance it
    if (cache().find(pattern, c)) {
      fresh = false;
      return c;
    }
  }
  c = compile_uncached(pattern, work);
  InRe2 in_re2(work);
  cache().insert(pattern, c);
  return c;
}

// ---------------------------------------------------------------------------
// Match iteration: successive non-overlapping matches, left to right; an empty
// match where the previous match ended is skipped by retrying one character on.

using Groups = std::span<const re2::StringPiece>;

// Room for a match's groups: in place for the few that most patterns have.
class GroupRoom {
 public:
  explicit GroupRoom(int n) : n_(static_cast<std::size_t>(n)) {
    if (n_ > kInPlace) more_.resize(n_);
  }
  std::span<re2::StringPiece> span() { return {n_ > kInPlace ? more_.data() : in_place_.data(), n_}; }

 private:
  static constexpr std::size_t kInPlace = 8;
  std::size_t n_;
  std::array<re2::StringPiece, kInPlace> in_place_;
  std::vector<re2::StringPiece> more_;
};

// Whether the caller pays for the programs a search of `c` runs (false refuses it).
bool paid(const Compiled& c, RegexWork* work, bool reverse, bool fresh) {
  if (!work) return true;
  std::atomic<std::size_t>& known = reverse ? c.both_sizes : c.forward_size;
  std::size_t size = known.load(std::memory_order_relaxed);
  if (size == 0) {
    InRe2 in_re2(work);  // the reverse program is built on first use
    size = static_cast<std::size_t>(std::max(c.re.ProgramSize(), 0));
    if (reverse) size += static_cast<std::size_t>(std::max(c.re.ReverseProgramSize(), 0));
    known.store(size, std::memory_order_relaxed);
  }
  return work->compiled(size, fresh);
}

// A compiled pattern held for one call. RE2's blocks were not counted
// against the caller, so they are let go where their frees are not either.
class Held {
 public:
  Held(CompiledPtr c, RegexWork* work) : c_(std::move(c)), work_(work) {}
  ~Held() {
    InRe2 in_re2(work_);
    c_.reset();
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  explicit operator bool() const { return c_ != nullptr; }
  const Compiled& operator*() const { return *c_; }
  const Compiled* operator->() const { return c_.get(); }

 private:
  CompiledPtr c_;
  RegexWork* work_;
};

// Compiles `pattern` for a caller that pays: null when it does not compile
// or the caller refuses the program.
Held compile_paid(std::string_view pattern, RegexWork* work, bool reverse) {
  bool fresh = true;
  CompiledPtr c = compile(pattern, work, fresh);
  if (c && !paid(*c, work, reverse, fresh)) {
    Held refused(std::move(c), work);
  }
  return Held(std::move(c), work);
}

// Failed anchored tries of one call (see search) may start this many bytes,
// counted to the end of the text, before the plain search takes over: a text
// where the literal stands often but never leads to a match costs a bounded
// number of extra runs, whatever its length.
constexpr std::size_t kTryBytes = std::size_t{64} << 10;

// The leftmost match at or after `pos`, into `g`; false when there is none or
// the caller stopped the call (`stop`). A plain search runs the forward
// program to find where the match ends and the reverse one to find where it
// starts, then a third run for the groups. A pattern whose every match starts
// with a known literal is instead tried, anchored, where the literal stands:
// one run over the match itself. The first place where that succeeds is
// where the leftmost match starts, so the answer is the same.
bool search(const Compiled& c, std::string_view text, std::size_t pos, std::span<re2::StringPiece> g,
            std::size_t& tried, RegexWork* work, bool& stop) {
  const re2::StringPiece subject(text.data(), text.size());
  auto run = [&](std::size_t from, RE2::Anchor anchor) {
    bool found = false;
    {
      InRe2 in_re2(work);
      found = c.re.Match(subject, from, text.size(), anchor, g.data(), static_cast<int>(g.size()));
    }
    // One search may scan the whole rest of the text (a*b|a over a long run
    // of a), so the caller paces the iteration by its real work.
    if (work && !work->step()) stop = true;
    return found && !stop;
  };
  if (!c.prefix.empty()) {
    while (tried <= kTryBytes) {
      const std::size_t at = text.find(c.prefix, pos);
      if (at == std::string_view::npos) {  // no match can start anywhere on
        if (work && !work->step()) stop = true;
        return false;
      }
      if (run(at, RE2::ANCHOR_START)) return true;
      if (stop) return false;
      tried += text.size() - at;
      pos = at + 1;  // past an ASCII byte: a character starts there
    }
  }
  return run(pos, RE2::UNANCHORED);
}

// Successive non-overlapping matches, left to right.
template <class Fn>  // Fn(const Groups&) -> bool (false stops)
void for_each_match(const Compiled& c, std::string_view text, int groups, Fn&& fn, RegexWork* work = nullptr) {
  GroupRoom room(groups + 1);
  const std::span<re2::StringPiece> g = room.span();
  std::size_t pos = 0;
  std::size_t tried = 0;
  bool stop = false;
  bool have_last = false;
  std::size_t last_end = 0;
  while (pos <= text.size()) {
    if (!search(c, text, pos, g, tried, work, stop)) return;
    const auto start = static_cast<std::size_t>(g[0].data() - text.data());
    const auto end = start + g[0].size();
    if (start == end && have_last && end == last_end) {
      if (pos >= text.size()) return;
      pos += support::decode_utf8(text, pos).length;
      continue;
    }
    if (!fn(Groups(g))) return;
    pos = end;
    last_end = end;
    have_last = true;
  }
}

std::string_view view(const re2::StringPiece& s) { return {s.data(), s.size()}; }

// A pattern of printable ASCII with no character that means anything in the
// syntax (no flag group either: that needs a parenthesis) matches exactly
// where its bytes stand in the text, so a byte search answers as RE2 would,
// without a cache look-up, two programs and a DFA per call.
bool plain_literal(std::string_view pattern) {
  for (const char c : pattern) {
    if (c < 0x20 || c > 0x7e) return false;
    switch (c) {
      case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|':
      case '[': case ']': case '{': case '}': case '^': case '$':
        return false;
      default: break;
    }
  }
  return true;
}

std::vector<std::string> taking_part(const Groups& g) {
  std::vector<std::string> out;
  for (std::size_t i = 1; i < g.size(); ++i)
    if (g[i].data() != nullptr) out.emplace_back(view(g[i]));
  return out;
}

// Replacement template, parsed once per call.
struct TemplatePart {
  std::string literal;
  int group = -1;  // -1: none; -2: a name that is no group (inserts nothing)
};

int group_of(const Compiled& c, std::string_view name) {
  bool digits = !name.empty();
  for (char ch : name) digits = digits && support::ascii_digit(ch);
  if (digits) {
    std::size_t n = 0;
    for (char ch : name) {
      n = n * 10 + static_cast<std::size_t>(ch - '0');
      if (n > static_cast<std::size_t>(c.groups)) return -2;
    }
    return static_cast<int>(n);
  }
  const auto& names = c.re.NamedCapturingGroups();
  auto it = names.find(std::string(name));
  return it == names.end() ? -2 : it->second;
}

std::vector<TemplatePart> parse_template(const Compiled& c, std::string_view rep) {
  std::vector<TemplatePart> parts(1);
  while (!rep.empty()) {
    const auto dollar = rep.find('$');
    if (dollar == std::string_view::npos) break;
    parts.back().literal.append(rep.substr(0, dollar));
    rep.remove_prefix(dollar);
    if (rep.size() >= 2 && rep[1] == '$') {
      parts.back().literal += '$';
      rep.remove_prefix(2);
      continue;
    }
    std::string_view name;
    std::size_t used = 0;
    if (rep.size() >= 2 && rep[1] == '{') {
      const auto close = rep.find('}', 2);
      if (close != std::string_view::npos) name = rep.substr(2, close - 2), used = close + 1;
    } else {
      std::size_t j = 1;
      while (j < rep.size() && support::ascii_word(rep[j])) ++j;
      if (j > 1) name = rep.substr(1, j - 1), used = j;
    }
    if (used == 0) {  // no reference: the $ is literal
      parts.back().literal += '$';
      rep.remove_prefix(1);
      continue;
    }
    parts.back().group = group_of(c, name);
    parts.emplace_back();
    rep.remove_prefix(used);
  }
  parts.back().literal.append(rep);
  return parts;
}

void expand(std::string& out, const std::vector<TemplatePart>& parts, const Groups& g) {
  for (const auto& part : parts) {
    out.append(part.literal);
    if (part.group >= 0 && static_cast<std::size_t>(part.group) < g.size() && g[part.group].data())
      out.append(view(g[part.group]));
  }
}

std::string replace(std::string_view text, std::string_view pattern, std::string_view rep, bool all,
                    RegexWork* work) {
  const auto c = compile_paid(pattern, work, true);
  if (!c) return std::string(text);
  std::vector<TemplatePart> parts;
  {
    InRe2 in_re2(work);  // RE2 makes its table of group names on first use
    parts = parse_template(*c, rep);
  }
  // Without references the groups need not be found: the faster search does.
  bool refs = false;
  for (const auto& part : parts) refs = refs || part.group >= 0;
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for_each_match(
      *c, text, refs ? c->groups : 0,
      [&](const Groups& g) {
        const auto start = static_cast<std::size_t>(g[0].data() - text.data());
        out.append(text.substr(copied, start - copied));
        expand(out, parts, g);
        copied = start + g[0].size();
        return all;
      },
      work);
  out.append(text.substr(copied));
  return out;
}

}  // namespace

std::optional<std::string> regex_to_re2(std::string_view pattern) { return translate(pattern); }

bool regex_is_match(std::string_view text, std::string_view pattern, RegexWork* work) {
  if (plain_literal(pattern)) {
    const bool r = text.find(pattern) != std::string_view::npos;
    if (work) work->step();
    return r;
  }
  // A pattern anchored at its end only is searched backwards: both programs are paid.
  const auto c = compile_paid(pattern, work, true);
  bool r = false;
  if (c) {
    InRe2 in_re2(work);
    r = RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), c->re);
  }
  if (work && c) work->step();
  return r;
}

std::optional<std::string> regex_find(std::string_view text, std::string_view pattern, RegexWork* work) {
  if (plain_literal(pattern)) {
    const bool found = text.find(pattern) != std::string_view::npos;
    if (work && !work->step()) return std::nullopt;
    return found ? std::optional<std::string>(pattern) : std::nullopt;
  }
  const auto c = compile_paid(pattern, work, true);
  if (!c) return std::nullopt;
  std::optional<std::string> out;
  for_each_match(
      *c, text, 0,
      [&](const Groups& g) {
        out.emplace(view(g[0]));
        return false;
      },
      work);
  return out;
}

std::vector<std::string> regex_find_all(std::string_view text, std::string_view pattern, RegexWork* work) {
  std::vector<std::string> out;
  if (const auto c = compile_paid(pattern, work, true))
    for_each_match(
        *c, text, 0,
        [&](const Groups& g) {
          out.emplace_back(view(g[0]));
          return true;
        },
        work);
  return out;
}

std::vector<std::string> regex_captures_first(std::string_view text, std::string_view pattern, RegexWork* work) {
  std::vector<std::string> out;
  if (const auto c = compile_paid(pattern, work, true))
    for_each_match(
        *c, text, c->groups,
        [&](const Groups& g) {
          out = taking_part(g);
          return false;
        },
        work);
  return out;
}

void regex_captures_first_into(std::string_view text, std::string_view pattern, GroupSink& out, RegexWork* work) {
  if (const auto c = compile_paid(pattern, work, true))
    for_each_match(
        *c, text, c->groups,
        [&](const Groups& g) {
          for (std::size_t i = 1; i < g.size(); ++i)
            if (g[i].data() != nullptr) out.group(view(g[i]));
          return false;
        },
        work);
}

std::vector<std::vector<std::string>> regex_captures_all(std::string_view text, std::string_view pattern,
                                                         RegexWork* work) {
  std::vector<std::vector<std::string>> out;
  if (const auto c = compile_paid(pattern, work, true))
    for_each_match(
        *c, text, c->groups,
        [&](const Groups& g) {
          out.push_back(taking_part(g));
          return true;
        },
        work);
  return out;
}

std::string regex_replace(std::string_view text, std::string_view pattern, std::string_view replacement,
                          RegexWork* work) {
  return replace(text, pattern, replacement, false, work);
}

std::string regex_replace_all(std::string_view text, std::string_view pattern, std::string_view replacement,
                              RegexWork* work) {
  return replace(text, pattern, replacement, true, work);
}

std::vector<std::string> regex_split(std::string_view text, std::string_view pattern, RegexWork* work) {
  std::vector<std::string> out;
  const auto c = compile_paid(pattern, work, true);
  if (!c) {
    out.emplace_back(text);
    return out;
  }
  std::size_t piece = 0;
  for_each_match(
      *c, text, 0,
      [&](const Groups& g) {
        const auto start = static_cast<std::size_t>(g[0].data() - text.data());
        out.emplace_back(text.substr(piece, start - piece));
        piece = start + g[0].size();
        return true;
      },
      work);
  out.emplace_back(text.substr(piece));
  return out;
}

std::string regex_escape_lit(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|':
      case '[': case ']': case '{': case '}': case '^': case '$': case '#': case '&':
      case '-': case '~':
        out += '\\';
        break;
      default: break;
    }
    out += c;
  }
  return out;
}

}  // namespace qorv::stdlib
