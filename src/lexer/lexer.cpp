#include "lexer/lexer.h"
#include "lexer/comments.h"

#include <unicode/uchar.h>

#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <limits>
#include <system_error>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lexer/emoji.h"
#include "lexer/keyword_index.h"
#include "support/debug_writer.h"
#include "support/memory.h"
#include "support/utf8.h"

namespace qorv::lexer {
namespace {

using support::decode_utf8;

// ASCII classes, so the common case never calls into ICU; every byte from
// 0x80 up has none.
enum : std::uint8_t { kDigit = 2, kIdentStart = 4, kIdentCont = 8, kPlainText = 16, kBlank = 32, kEndsNumber = 64 };

constexpr std::array<std::uint8_t, 256> kAscii = [] {
  std::array<std::uint8_t, 256> t{};
  t[' '] = t['\t'] = t['\r'] = kBlank;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit | kIdentCont;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kIdentStart | kIdentCont;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kIdentStart | kIdentCont;
  t['_'] = kIdentStart | kIdentCont;
  // Text that stands for itself inside a string literal.
  for (int c = 0; c < 128; ++c)
    if (c != '"' && c != '\\' && c != '\n') t[c] |= kPlainText;
  // Bytes right after a number's digits that end it with no unit word: not
  // a digit, an underscore, a point, a blank before a unit or a unit letter.
  for (int c = '!'; c < 127; ++c)
    if (!(t[c] & kIdentCont) && c != '.') t[c] |= kEndsNumber;
  t['\n'] |= kEndsNumber;
  return t;
}();

// Every duration unit word starts with one of these.
constexpr bool is_unit_start(char c) { return c == 's' || c == 'm' || c == 'h' || c == 'd'; }

// Operators of one byte, some of which take a following = along (Eof: none).
struct OneByteToken {
  TokenKind alone;
  TokenKind with_eq;
};

// Every entry is written with both kinds: g++ 12 leaves default member
// initialisers out of a value-initialised array in a constant expression,
// which made every other byte read as the kind numbered zero.
constexpr std::array<OneByteToken, 256> kOneByte = [] {
  std::array<OneByteToken, 256> t;
  t.fill(OneByteToken{TokenKind::Eof, TokenKind::Eof});
  auto alone = [](TokenKind k) { return OneByteToken{k, TokenKind::Eof}; };
  t['>'] = {TokenKind::Gt, TokenKind::GtEq};
  t['<'] = {TokenKind::Lt, TokenKind::LtEq};
  t['='] = {TokenKind::Eq, TokenKind::EqEq};
  t['+'] = alone(TokenKind::Plus);
  t['*'] = alone(TokenKind::Star);
  t['/'] = alone(TokenKind::Slash);
  t['.'] = alone(TokenKind::Dot);
  t[','] = alone(TokenKind::Comma);
  t[':'] = alone(TokenKind::Colon);
  t['('] = alone(TokenKind::LParen);
  t[')'] = alone(TokenKind::RParen);
  t['{'] = alone(TokenKind::LBrace);
  t['}'] = alone(TokenKind::RBrace);
  t['['] = alone(TokenKind::LBracket);
  t[']'] = alone(TokenKind::RBracket);
  return t;
}();

// What a byte starts, for the quick road's one dispatch per token: blanks
// and line breaks are passed over, the rest name the token read there.
enum class Lead : std::uint8_t { Blank, Newline, Word, Digit, Quote, Op, Other };

constexpr std::array<Lead, 256> kLead = [] {
  std::array<Lead, 256> t;
  t.fill(Lead::Other);
  for (int c = 0; c < 128; ++c) {
    if (kAscii[c] & kBlank) t[c] = Lead::Blank;
    else if (kAscii[c] & kIdentStart) t[c] = Lead::Word;
    else if (kAscii[c] & kDigit) t[c] = Lead::Digit;
    else if (kOneByte[c].alone != TokenKind::Eof) t[c] = Lead::Op;
  }
  t['\n'] = Lead::Newline;
  t['"'] = Lead::Quote;
  return t;
}();

// Non-ASCII classes. Numeric is the general categories Nd, Nl and No.
bool unicode_alphabetic(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) != 0;
}
bool unicode_alphanumeric(char32_t c) {
  if (unicode_alphabetic(c)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

// Eight source bytes as one word, the first in the low byte. Runs of blanks
// and of plain text are measured a word at a time: a line's indentation or
// a text literal then costs a few steps instead of a few per byte.
inline std::uint64_t load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
// The lowest byte flagged is exact (a borrow only flags bytes above it).
constexpr std::uint64_t zero_bytes(std::uint64_t v) { return (v - kOnes) & ~v & kHighBits; }
// Spaces from p on, up to sixteen, all of which must be readable.
inline std::size_t spaces_at(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(' '))));
  return static_cast<std::size_t>(std::countr_zero(~spaces));  // bits 16 up of ~spaces are set
#else
  for (std::size_t k = 0; k < 16; k += 8) {
    const std::uint64_t x = load8(p + k) ^ (kOnes * ' ');
    if (x) return k + (static_cast<std::size_t>(std::countr_zero(x)) >> 3);
  }
  return 16;
#endif
}
// Bytes from p before the first that a text literal cannot take as it
// stands: a quote, a backslash, a line break or a non-ASCII byte; the step
// is sixteen bytes, all of which must be readable, and 16 means none is.
inline std::size_t plain_text_at(const char* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i stop = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')), v));  // a non-ASCII byte has its high bit
  return static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(_mm_movemask_epi8(stop)) | 0x10000u));
#else
  for (std::size_t k = 0; k < 16; k += 8) {
    const std::uint64_t w = load8(p + k);
    const std::uint64_t stop = zero_bytes(w ^ (kOnes * '"')) | zero_bytes(w ^ (kOnes * '\\')) |
                               zero_bytes(w ^ (kOnes * '\n')) | (w & kHighBits);
    if (stop) return k + (static_cast<std::size_t>(std::countr_zero(stop)) >> 3);
  }
  return 16;
#endif
}

// A span as two stores of two fields each: written field by field, the
// four are gathered in a vector register first, which costs twice as much.
// `line_col` is a Cursor's: the line and the column are it plus the start
// shifted up.
[[gnu::always_inline]] inline void store_span(source::Span& s, std::size_t start, std::size_t end,
                                              std::uint64_t line_col) {
  static_assert(sizeof(source::Span) == 16 && offsetof(source::Span, end) == 4 && offsetof(source::Span, col) == 12);
  const std::uint64_t line_and_col = line_col + (std::uint64_t{start} << 32);
  if constexpr (std::endian::native == std::endian::little) {
    const std::uint64_t w[2] = {start | std::uint64_t{end} << 32, line_and_col};
    std::memcpy(&s, w, 16);
  } else {
    s = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), static_cast<std::uint32_t>(line_and_col),
         static_cast<std::uint32_t>(line_and_col >> 32)};
  }
}

// U+FE0F is EF B8 8F.
inline bool is_vs16_at(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xEF &&
         static_cast<unsigned char>(s[i + 1]) == 0xB8 && static_cast<unsigned char>(s[i + 2]) == 0x8F;
}

}  // namespace

namespace detail {

class Scanner {
 public:
  explicit Scanner(std::string_view source) : src_(source) {
    if (src_.size() > kMaxSourceBytes) {
      err_.kind = LexError::Kind::SourceTooLarge;
      err_.size = src_.size();
      failed_ = done_ = true;
    }
  }

  // Up to `max` tokens into out[0..), comments skipped, Eof not stored.
  // The slots may hold earlier tokens: each is reset before it is filled.
  std::size_t read(Token* out, std::size_t max) {
    // The cursor stays in locals across the batch: stores into a token may
    // alias the members, which would reload them at every step.
    // The source's bounds are held in locals for the same reason.
    if (done_) return 0;
    Cursor c = Cursor::at(pos_, line_, col_base_);
    const char* const d = src_.data();
    const std::size_t size = src_.size();
    Token* t = out;
    Token* const end = out + max;
    while (t != end) {
      // The numeric payload is left as it was: every kind that has one sets
      // it, and nothing reads it under another kind.
      // A text kind sets its view; a slot that owned a decoded value
      // forgets it.
      if (t->owns_text()) t->drop_owned();
      if (quick_token(*t, c, d, size)) {
        ++t;
        continue;
      }
      if (!slow_token(*t, c)) {
        failed_ = done_ = true;
        break;
      }
      c = Cursor::at(pos_, line_, col_base_);
      if (t->kind == TokenKind::Eof) {
        done_ = true;
        if (stream_eof_) ++t;
        break;
      }
      if (t->kind != TokenKind::Comment || stream_comments_) ++t;
    }
    if (!failed_) {
      pos_ = c.pos;
      line_ = c.line();
      col_base_ = c.col_base();
    }
    return static_cast<std::size_t>(t - out);
  }
  bool done() const { return done_; }
  bool failed() const { return failed_; }
  void stream_comments() { stream_comments_ = true; }
  void stream_eof() { stream_eof_ = true; }
  const LexError& error() const { return err_; }

  std::expected<std::vector<Token>, LexError> run(bool keep_comments) {
    if (failed_) return std::unexpected(err_);
    std::vector<Token> out;
    // Playbook text averages well over four bytes per token.
    out.reserve(src_.size() / 5 + 8);
    // Filled front to back once: worth huge pages when large.
    support::advise_huge_pages(out.data(), out.capacity() * sizeof(Token));
    for (;;) {
      Token& t = out.emplace_back();
      if (!next_token(t)) return std::unexpected(std::move(err_));
      if (t.kind == TokenKind::Eof) {
        if (!keep_comments) out.pop_back();
        return out;
      }
      if (t.kind == TokenKind::Comment && !keep_comments) out.pop_back();
    }
  }

 private:
  bool fail(LexError::Kind kind, char32_t ch, std::size_t line, std::size_t col, std::string text = {}) {
    err_.kind = kind;
    err_.ch = ch;
    err_.text = std::move(text);
    err_.line = line;
    err_.col = col;
    return false;
  }

  std::size_t col() const { return pos_ - col_base_ + 1; }

  void finish(Token& t, TokenKind kind) {
    t.kind = kind;
    // Sources are at most kMaxSourceBytes long, so every position fits.
    t.span = {static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(pos_),
              static_cast<std::uint32_t>(line0_), static_cast<std::uint32_t>(col0_)};
  }

  // Where scanning stands: the position, then its line and the base its
  // column is counted from (see col_base_) packed as a span's last two
  // fields: the line in the low half, 1 - col_base in the high one (both
  // modulo 2^32, which holds every position), so that a token's line and
  // column are this plus its start shifted up.
  struct Cursor {
    std::size_t pos;
    std::uint64_t line_col;

    static constexpr std::uint64_t pack(std::size_t line, std::size_t col_base) {
      return std::uint64_t{static_cast<std::uint32_t>(line)} |
             std::uint64_t{static_cast<std::uint32_t>(1 - col_base)} << 32;
    }
    static constexpr Cursor at(std::size_t pos, std::size_t line, std::size_t col_base) {
      return {pos, pack(line, col_base)};
    }
    constexpr std::size_t line() const { return static_cast<std::uint32_t>(line_col); }
    constexpr std::size_t col_base() const {
      return static_cast<std::uint32_t>(1u - static_cast<std::uint32_t>(line_col >> 32));
    }
  };

  bool next_token(Token& t) {
    Cursor c = Cursor::at(pos_, line_, col_base_);
    if (quick_token(t, c, src_.data(), src_.size())) {
      pos_ = c.pos;
      line_ = c.line();
      col_base_ = c.col_base();
      return true;
    }
    return slow_token(t, c);
  }

  // Blanks, then the tokens that make most of a playbook: ASCII words, short
  // plain numbers, plain ASCII texts and one-byte operators. False leaves
  // `c` at the start of the next token, for slow_token.
  // `d` and `n` are the source's.
  [[gnu::always_inline]] static bool quick_token(Token& t, Cursor& c, const char* d, std::size_t n) {
    std::size_t p = c.pos;
    std::uint64_t line_col = c.line_col;
    Lead lead;
    for (;;) {
      if (p >= n) {
        c = {p, line_col};
        return false;
      }
      lead = kLead[static_cast<unsigned char>(d[p])];
      if (lead > Lead::Newline) break;
      ++p;
      if (lead == Lead::Newline) {
        // The next line, its column counted from here.
        line_col = Cursor::pack(static_cast<std::uint32_t>(line_col) + 1, p);
        // A line's indentation, a block at a time.
        while (p + 16 <= n) {
          const std::size_t k = spaces_at(d + p);
          p += k;
          if (k < 16) break;
        }
      }
    }
    const std::size_t start = p;
    c = {p, line_col};
    auto done = [&](TokenKind kind, std::size_t end) {
      t.kind = kind;
      // Sources are at most kMaxSourceBytes long, so every position fits.
      store_span(t.span, start, end, line_col);
      c.pos = end;
      return true;
    };
    // Words first: they are most of a playbook's tokens.
    if (lead == Lead::Word) [[likely]] {
      ++p;
      // Eight bytes a round with no bound check while eight remain.
      for (;;) {
        if (p + 8 > n) {
          while (p < n && (kAscii[static_cast<unsigned char>(d[p])] & kIdentCont)) ++p;
          break;
        }
        std::size_t k = 0;
#pragma GCC unroll 8
        for (; k < 8; ++k)
          if (!(kAscii[static_cast<unsigned char>(d[p + k])] & kIdentCont)) break;
        p += k;
        if (k < 8) break;
      }
      if (p < n && static_cast<unsigned char>(d[p]) >= 0x80) return false;  // a word that goes on past ASCII
      if (const TokenKind kw = keyword_kind(d + start, p - start, p); kw != TokenKind::Eof) return done(kw, p);
      t.text = std::string_view(d + start, p - start);
      return done(TokenKind::Identifier, p);
    }
    switch (lead) {
      case Lead::Digit: {
        // A few plain digits not followed by a unit word: valued as scanned.
        // Everything else (underscores, a point, 19 digits or more, a
        // possible unit) is number()'s.
        std::uint64_t u = static_cast<std::uint64_t>(d[p] - '0');
        ++p;
        while (p < n && p - start < 18 && (kAscii[static_cast<unsigned char>(d[p])] & kDigit))
          u = u * 10 + static_cast<std::uint64_t>(d[p++] - '0');
        if (p < n && (kAscii[static_cast<unsigned char>(d[p])] & kEndsNumber)) {
          t.int_value = static_cast<std::int64_t>(u);  // at most 18 digits: no overflow
          return done(TokenKind::IntLit, p);
        }
        std::size_t q = p;
        while (q < n && (d[q] == ' ' || d[q] == '\t')) ++q;
        if (p == n || (d[p] != '_' && d[p] != '.' && !(kAscii[static_cast<unsigned char>(d[p])] & kDigit) &&
                       (q == n || !is_unit_start(d[q])))) {
          t.int_value = static_cast<std::int64_t>(u);  // at most 18 digits: no overflow
          return done(TokenKind::IntLit, p);
        }
        return false;
      }
      case Lead::Quote: {
        // Plain ASCII text to the closing quote on the line; escapes, other
        // characters and errors are string_lit()'s.
        std::size_t q = p + 1;
        for (;;) {
          if (q + 16 <= n) {
            const std::size_t k = plain_text_at(d + q);
            q += k;
            if (k < 16) break;
          } else {
            while (q < n && (kAscii[static_cast<unsigned char>(d[q])] & kPlainText)) ++q;
            break;
          }
        }
        if (q < n && d[q] == '"') {
          t.text = std::string_view(d + p + 1, q - p - 1);
          return done(TokenKind::StringLit, q + 1);
        }
        return false;
      }
      case Lead::Op: {
        const OneByteToken o = kOneByte[static_cast<unsigned char>(d[p])];
        if (o.with_eq != TokenKind::Eof && p + 1 < n && d[p + 1] == '=') return done(o.with_eq, p + 2);
        return done(o.alone, p + 1);
      }
      default:
        return false;
    }
  }

  // Every other token, and the end, from `c` on (blanks skipped).
  bool slow_token(Token& t, Cursor c) {
    const std::size_t n = src_.size();
    pos_ = start_ = c.pos;
    line_ = line0_ = c.line();
    col_base_ = c.col_base();
    col0_ = c.pos - col_base_ + 1;
    if (pos_ >= n) {
      finish(t, TokenKind::Eof);
      return true;
    }

    const auto b = static_cast<unsigned char>(src_[pos_]);
    if (kAscii[b] & kIdentStart) {  // a word that goes on past ASCII
      ++pos_;
      return identifier(t);
    }
    if (b >= 0x80) return non_ascii(t);
    ++pos_;
    switch (b) {
      case '"': return string_lit(t);
      case '-':
        if (pos_ < n && src_[pos_] == '-') {
          ++pos_;
          return comment(t);
        }
        finish(t, TokenKind::Minus);
        return true;
      case '!':
        if (pos_ < n && src_[pos_] == '=') {
          ++pos_;
          finish(t, TokenKind::NotEq);
          return true;
        }
        return fail(LexError::Kind::UnexpectedCharacter, U'!', line0_, col0_);
      default: break;
    }
    if (kAscii[b] & kDigit) return number(t);
    return fail(LexError::Kind::UnexpectedCharacter, b, line0_, col0_);
  }

  // An emoji marker (U+FE0F around its base is taken along), or an identifier
  // starting with an alphabetic character; anything else is unexpected.
  bool non_ascii(Token& t) {
    const std::size_t n = src_.size();
    std::size_t p = pos_;
    std::size_t cols = 0;
    while (p < n && is_vs16_at(src_, p)) {
      p += 3;
      ++cols;
    }
    if (p < n) {
      const auto d = decode_utf8(src_, p);
      if (d.valid) {
        if (auto kind = emoji_for_base(d.cp)) {
          p += d.length;
          ++cols;
          while (p < n && is_vs16_at(src_, p)) {
            p += 3;
            ++cols;
          }
          col_base_ += (p - pos_) - cols;
          pos_ = p;
          finish(t, *kind);
          return true;
        }
      }
    }
    const auto d = decode_utf8(src_, pos_);
    if (!d.valid) return fail(LexError::Kind::UnexpectedCharacter, support::kReplacementChar, line0_, col0_);
    if (!unicode_alphabetic(d.cp)) return fail(LexError::Kind::UnexpectedCharacter, d.cp, line0_, col0_);
    pos_ += d.length;
    col_base_ += d.length - 1;
    return identifier(t);
  }

  // Length in bytes and characters of the identifier characters from p on.
  struct Run {
    std::size_t end;
    std::size_t chars;
  };
  Run ident_run(std::size_t p, std::size_t max_bytes) const {
    const std::size_t n = src_.size();
    std::size_t chars = 0;
    const std::size_t from = p;
    while (p < n && p - from <= max_bytes) {
      const auto b = static_cast<unsigned char>(src_[p]);
      if (b < 0x80) {
        if (!(kAscii[b] & kIdentCont)) break;
        ++p;
      } else {
        const auto d = decode_utf8(src_, p);
        if (!d.valid || !unicode_alphanumeric(d.cp)) break;
        p += d.length;
      }
      ++chars;
    }
    return {p, chars};
  }

  // The first character is consumed.
  [[gnu::always_inline]] bool identifier(Token& t) {
    // Most words are ASCII: one byte a column, no decoding.
    const std::size_t n = src_.size();
    std::size_t p = pos_;
    for (; p < n; ++p) {
      const auto c = static_cast<unsigned char>(src_[p]);
      if (!(kAscii[c] & kIdentCont)) break;
    }
    pos_ = p;
    if (p < n && static_cast<unsigned char>(src_[p]) >= 0x80) {
      const Run r = ident_run(pos_, std::numeric_limits<std::size_t>::max());
      col_base_ += (r.end - pos_) - r.chars;
      pos_ = r.end;
    }
    const std::string_view word = src_.substr(start_, pos_ - start_);
    if (auto kw = keyword(word)) {
      finish(t, *kw);
      return true;
    }
    t.text = word;
    finish(t, TokenKind::Identifier);
    return true;
  }

  // The first digit is consumed.
  bool number(Token& t) {
    const std::size_t n = src_.size();
    {
      // The common literal, a few plain digits, is valued as it is scanned.
      std::size_t p = pos_;
      std::uint64_t u = static_cast<std::uint64_t>(src_[start_] - '0');
      while (p < n && p - start_ < 18 && src_[p] >= '0' && src_[p] <= '9')
        u = u * 10 + static_cast<std::uint64_t>(src_[p++] - '0');
      if (p >= n || (src_[p] != '_' && src_[p] != '.' && !(src_[p] >= '0' && src_[p] <= '9'))) {
        pos_ = p;
        if (duration_unit(t, u)) return true;
        t.int_value = static_cast<std::int64_t>(u);  // at most 18 digits: no overflow
        finish(t, TokenKind::IntLit);
        return true;
      }
    }
    std::size_t p = pos_;
    int points = 0;
    bool underscores = false;
    while (p < n) {
      const char c = src_[p];
      if (c >= '0' && c <= '9') {
        ++p;
      } else if (c == '_') {
        underscores = true;
        ++p;
      } else if (c == '.' && p + 1 < n && src_[p + 1] >= '0' && src_[p + 1] <= '9') {
        ++points;
        ++p;
      } else {
        break;
      }
    }
    pos_ = p;

    std::string cleaned;
    std::string_view text = src_.substr(start_, pos_ - start_);
    if (underscores) {
      cleaned.reserve(text.size());
      for (char c : text)
        if (c != '_') cleaned.push_back(c);
      text = cleaned;
    }
    auto invalid = [&] {
      return fail(LexError::Kind::InvalidNumber, 0, line0_, col0_, std::string(text));
    };
    const char* first = text.data();
    const char* last = first + text.size();

    if (points > 0) {
      if (points > 1) return invalid();
      double v = 0;
      const auto res = std::from_chars(first, last, v);
      if (res.ptr != last) return invalid();
      if (res.ec == std::errc::result_out_of_range) {
        // Read as the nearest double: too large is infinity, too small zero.
        const bool big = text.find_first_not_of('0') < text.find('.');
        v = big ? std::numeric_limits<double>::infinity() : 0.0;
      } else if (res.ec != std::errc()) {
        return invalid();
      }
      t.float_value = v;
      finish(t, TokenKind::FloatLit);
      return true;
    }

    std::uint64_t u = 0;
    if (text.size() <= 18) {
      // Cannot overflow: the common short literal needs no library call.
      for (const char c : text) u = u * 10 + static_cast<std::uint64_t>(c - '0');
    } else {
      const auto res = std::from_chars(first, last, u);
      if (res.ec != std::errc() || res.ptr != last) return invalid();
    }
    if (duration_unit(t, u)) return true;
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return invalid();
    t.int_value = static_cast<std::int64_t>(u);
    finish(t, TokenKind::IntLit);
    return true;
  }

  // A unit word after blanks on the same line makes the number a duration;
  // otherwise nothing is consumed.
  bool duration_unit(Token& t, std::uint64_t value) {
    const std::size_t n = src_.size();
    std::size_t p = pos_;
    while (p < n && (src_[p] == ' ' || src_[p] == '\t')) ++p;
    if (p >= n || !is_unit_start(src_[p])) return false;
    constexpr std::size_t kLongestUnit = 7;  // "seconds", "minutes"
    const Run r = ident_run(p, kLongestUnit);
    if (r.end - p > kLongestUnit || r.chars != r.end - p) return false;
    const auto unit = duration_unit_from_str(src_.substr(p, r.end - p));
    if (!unit) return false;
    pos_ = r.end;  // blanks and the ASCII unit word: one column a byte
    t.duration_value = value;
    t.unit = *unit;
    finish(t, TokenKind::DurationLit);
    return true;
  }

  // The opening quote is consumed. The value is a view of the source until
  // the first escape; from there it is decoded into the token's own storage.
  bool string_lit(Token& t) {
    const std::size_t n = src_.size();
    const std::size_t from = pos_;
    std::string* buf = nullptr;
    for (;;) {
      if (pos_ >= n) return fail(LexError::Kind::UnterminatedString, 0, line0_, col0_);
      const auto b = static_cast<unsigned char>(src_[pos_]);
      if (b == '"') {
        t.text = buf ? std::string_view(*buf) : src_.substr(from, pos_ - from);
        ++pos_;
        finish(t, TokenKind::StringLit);
        return true;
      }
      if (b == '\n') return fail(LexError::Kind::UnterminatedString, 0, line0_, col0_);
      if (b == '\\') {
        if (!buf) {
          buf = &t.decode_buffer();
          buf->assign(src_.data() + from, pos_ - from);
        }
        ++pos_;
        if (pos_ >= n) return fail(LexError::Kind::UnterminatedString, 0, line0_, col0_);
        const auto e = static_cast<unsigned char>(src_[pos_]);
        if (e >= 0x80) {
          const std::size_t at = pos_;
          if (!skip_char()) return false;
          buf->append(src_.data() + at, pos_ - at);
          continue;
        }
        ++pos_;
        switch (e) {
          case 'n': buf->push_back('\n'); break;
          case 'r': buf->push_back('\r'); break;
          case 't': buf->push_back('\t'); break;
          case '{':
          case '}':
            // Literal brace: marked so that interpolation leaves it alone.
            t.mark_escaped_brace(static_cast<std::uint32_t>(buf->size()));
            buf->push_back(static_cast<char>(e));
            break;
          default: buf->push_back(static_cast<char>(e)); break;  // \\ \" and any other
        }
        if (e == '\n') {
          ++line_;
          col_base_ = pos_;
        }
        continue;
      }
      const std::size_t at = pos_;
      if (b >= 0x80) {
        if (!skip_char()) return false;
      } else {
        // A run of plain ASCII.
        std::size_t p = pos_ + 1;
        while (p < n) {
          const auto c = static_cast<unsigned char>(src_[p]);
          if (c >= 0x80 || c == '"' || c == '\\' || c == '\n') break;
          ++p;
        }
        pos_ = p;
      }
      if (buf) buf->append(src_.data() + at, pos_ - at);
    }
  }

  // One non-ASCII character of a string; bytes that are not UTF-8 are an error.
  bool skip_char() {
    const auto d = decode_utf8(src_, pos_);
    if (!d.valid) return fail(LexError::Kind::UnexpectedCharacter, support::kReplacementChar, line_, col());
    pos_ += d.length;
    col_base_ += d.length - 1;
    return true;
  }

  // The two dashes are consumed; the text runs to the line end, untrimmed.
  bool comment(Token& t) {
    const std::size_t n = src_.size();
    const std::size_t from = pos_;
    while (pos_ < n) {
      const auto b = static_cast<unsigned char>(src_[pos_]);
      if (b == '\n') break;
      if (b < 0x80) {
        ++pos_;
      } else {
        const auto d = decode_utf8(src_, pos_);
        if (!d.valid) return fail(LexError::Kind::UnexpectedCharacter, support::kReplacementChar, line_, col());
        pos_ += d.length;
        col_base_ += d.length - 1;
      }
    }
    t.text = src_.substr(from, pos_ - from);
    finish(t, TokenKind::Comment);
    return true;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  // The column of pos_ is pos_ - col_base_ + 1: col_base_ is where the line
  // starts, moved on by the bytes past the first of each multibyte
  // character read on it, so ASCII advances the column with the position.
  std::size_t col_base_ = 0;
  // Start of the current token.
  std::size_t start_ = 0;
  std::size_t line0_ = 1;
  std::size_t col0_ = 1;
  LexError err_{LexError::Kind::UnexpectedCharacter, 0, {}, 0, 0};
  bool done_ = false;
  bool failed_ = false;
  bool stream_comments_ = false;  // read() hands out comment tokens too
  bool stream_eof_ = false;       // and the final Eof
};

}  // namespace detail

std::string LexError::message() const {
  std::string s;
  const std::string at = std::to_string(line) + ", col " + std::to_string(col);
  switch (kind) {
    case Kind::UnexpectedCharacter:
      s = "unexpected character ";
      support::append_quoted_char(s, ch);
      s += " at line " + at;
      break;
    case Kind::UnterminatedString:
      s = "unterminated string literal starting at line " + at;
      break;
    case Kind::InvalidNumber:
      s = "invalid numeric literal '" + text + "' at line " + at;
      break;
    case Kind::SourceTooLarge:
      s = "source text of " + std::to_string(size) + " bytes is larger than the limit of " +
          std::to_string(kMaxSourceBytes) + " bytes";
      break;
  }
  return s;
}

std::expected<std::vector<Token>, LexError> lex(std::string_view source) {
  return detail::Scanner(source).run(false);
}

std::expected<std::vector<Token>, LexError> tokenize(std::string_view source) {
  return detail::Scanner(source).run(true);
}

TokenStream::TokenStream(std::string_view source) : s_(std::make_unique<detail::Scanner>(source)) {}
TokenStream::TokenStream(std::string_view source, Mode mode) : TokenStream(source) {
  if (mode == Mode::All) {
    s_->stream_comments();
    s_->stream_eof();
  }
}

std::expected<std::vector<Token>, LexError> lex_comments(std::string_view source) {
  detail::Scanner s(source);
  s.stream_comments();
  std::vector<Token> comments;
  std::vector<Token> batch(256);
  while (!s.done()) {
    const std::size_t n = s.read(batch.data(), batch.size());
    for (std::size_t i = 0; i < n; ++i)
      if (batch[i].kind == TokenKind::Comment) comments.push_back(std::move(batch[i]));
  }
  if (s.failed()) return std::unexpected(s.error());
  return comments;
}
TokenStream::~TokenStream() = default;
TokenStream::TokenStream(TokenStream&&) noexcept = default;
TokenStream& TokenStream::operator=(TokenStream&&) noexcept = default;
std::size_t TokenStream::read(Token* out, std::size_t max) { return s_->read(out, max); }
bool TokenStream::done() const { return s_->done(); }
const LexError* TokenStream::error() const { return s_->failed() ? &s_->error() : nullptr; }

}  // namespace qorv::lexer
