#include "lexer/lexer.h"
#include "lexer/comments.h"

#include <unicode/uchar.h>

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

#include "lexer/emoji.h"
#include "support/debug_writer.h"
#include "support/memory.h"
#include "support/utf8.h"

namespace qorv::lexer {
namespace {

using support::decode_utf8;

// ASCII classes, so the common case never calls into ICU.
enum : std::uint8_t { kSpace = 1, kDigit = 2, kIdentStart = 4, kIdentCont = 8 };

constexpr std::array<std::uint8_t, 128> kAscii = [] {
  std::array<std::uint8_t, 128> t{};
  t[' '] = t['\t'] = t['\r'] = t['\n'] = kSpace;
  for (int c = '0'; c <= '9'; ++c) t[c] = kDigit | kIdentCont;
  for (int c = 'a'; c <= 'z'; ++c) t[c] = kIdentStart | kIdentCont;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] = kIdentStart | kIdentCont;
  t['_'] = kIdentStart | kIdentCont;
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
    std::size_t n = 0;
    while (n < max && !done_) {
      Token& t = out[n];
      t.text.clear();
      t.escaped_braces.clear();
      t.int_value = 0;
      t.unit = DurationUnit::Seconds;
      if (!next_token(t, stream_comments_)) {
        failed_ = done_ = true;
        break;
      }
      if (t.kind == TokenKind::Eof) {
        done_ = true;
        break;
      }
      if (t.kind != TokenKind::Comment || stream_comments_) ++n;
    }
    return n;
  }
  bool done() const { return done_; }
  bool failed() const { return failed_; }
  void stream_comments() { stream_comments_ = true; }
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
      if (!next_token(t, keep_comments)) return std::unexpected(std::move(err_));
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

  void finish(Token& t, TokenKind kind) {
    t.kind = kind;
    // Sources are at most kMaxSourceBytes long, so every position fits.
    t.span = {static_cast<std::uint32_t>(start_), static_cast<std::uint32_t>(pos_),
              static_cast<std::uint32_t>(line0_), static_cast<std::uint32_t>(col0_)};
  }

  [[gnu::always_inline]] bool next_token(Token& t, bool keep_comments) {
    const std::size_t n = src_.size();
    {
      // In locals: stores into the token may alias the members.
      const char* d = src_.data();
      std::size_t p = pos_, line = line_, col = col_;
      while (p < n) {
        const auto b = static_cast<unsigned char>(d[p]);
        if (b == ' ' || b == '\t' || b == '\r') {
          ++p;
          ++col;
        } else if (b == '\n') {
          ++p;
          ++line;
          col = 1;
        } else {
          break;
        }
      }
      pos_ = p;
      line_ = line;
      col_ = col;
    }
    start_ = pos_;
    line0_ = line_;
    col0_ = col_;
    if (pos_ >= n) {
      finish(t, TokenKind::Eof);
      return true;
    }

    const auto b = static_cast<unsigned char>(src_[pos_]);
    if (b >= 0x80) return non_ascii(t);

    ++pos_;
    ++col_;
    auto two = [&](TokenKind one, TokenKind with_eq) {
      if (pos_ < n && src_[pos_] == '=') {
        ++pos_;
        ++col_;
        finish(t, with_eq);
      } else {
        finish(t, one);
      }
      return true;
    };
    switch (b) {
      case '"': return string_lit(t);
      case '-':
        if (pos_ < n && src_[pos_] == '-') {
          ++pos_;
          ++col_;
          return comment(t, keep_comments);
        }
        finish(t, TokenKind::Minus);
        return true;
      case '>': return two(TokenKind::Gt, TokenKind::GtEq);
      case '<': return two(TokenKind::Lt, TokenKind::LtEq);
      case '=': return two(TokenKind::Eq, TokenKind::EqEq);
      case '!':
        if (pos_ < n && src_[pos_] == '=') {
          ++pos_;
          ++col_;
          finish(t, TokenKind::NotEq);
          return true;
        }
        return fail(LexError::Kind::UnexpectedCharacter, U'!', line0_, col0_);
      case '+': finish(t, TokenKind::Plus); return true;
      case '*': finish(t, TokenKind::Star); return true;
      case '/': finish(t, TokenKind::Slash); return true;
      case '.': finish(t, TokenKind::Dot); return true;
      case ',': finish(t, TokenKind::Comma); return true;
      case ':': finish(t, TokenKind::Colon); return true;
      case '(': finish(t, TokenKind::LParen); return true;
      case ')': finish(t, TokenKind::RParen); return true;
      case '{': finish(t, TokenKind::LBrace); return true;
      case '}': finish(t, TokenKind::RBrace); return true;
      case '[': finish(t, TokenKind::LBracket); return true;
      case ']': finish(t, TokenKind::RBracket); return true;
      default: break;
    }
    if (kAscii[b] & kDigit) return number(t);
    if (kAscii[b] & kIdentStart) return identifier(t);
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
          pos_ = p;
          col_ += cols;
          finish(t, *kind);
          return true;
        }
      }
    }
    const auto d = decode_utf8(src_, pos_);
    if (!d.valid) return fail(LexError::Kind::UnexpectedCharacter, support::kReplacementChar, line0_, col0_);
    if (!unicode_alphabetic(d.cp)) return fail(LexError::Kind::UnexpectedCharacter, d.cp, line0_, col0_);
    pos_ += d.length;
    ++col_;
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
      if (c >= 0x80 || !(kAscii[c] & kIdentCont)) break;
    }
    col_ += p - pos_;
    pos_ = p;
    if (p < n && static_cast<unsigned char>(src_[p]) >= 0x80) {
      const Run r = ident_run(pos_, std::numeric_limits<std::size_t>::max());
      pos_ = r.end;
      col_ += r.chars;
    }
    const std::string_view word = src_.substr(start_, pos_ - start_);
    if (auto kw = keyword(word)) {
      finish(t, *kw);
      return true;
    }
    t.text.assign(word);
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
        col_ += p - pos_;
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
    col_ += p - pos_;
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
    // Every unit word starts with one of these.
    if (p >= n || (src_[p] != 's' && src_[p] != 'm' && src_[p] != 'h' && src_[p] != 'd')) return false;
    constexpr std::size_t kLongestUnit = 7;  // "seconds", "minutes"
    const Run r = ident_run(p, kLongestUnit);
    if (r.end - p > kLongestUnit || r.chars != r.end - p) return false;
    const auto unit = duration_unit_from_str(src_.substr(p, r.end - p));
    if (!unit) return false;
    col_ += r.end - pos_;  // blanks and the ASCII unit word: one column a byte
    pos_ = r.end;
    t.duration_value = value;
    t.unit = *unit;
    finish(t, TokenKind::DurationLit);
    return true;
  }

  // The opening quote is consumed.
  bool string_lit(Token& t) {
    const std::size_t n = src_.size();
    std::string& buf = t.text;
    for (;;) {
      if (pos_ >= n) return fail(LexError::Kind::UnterminatedString, 0, line0_, col0_);
      const auto b = static_cast<unsigned char>(src_[pos_]);
      if (b == '"') {
        ++pos_;
        ++col_;
        finish(t, TokenKind::StringLit);
        return true;
      }
      if (b == '\n') return fail(LexError::Kind::UnterminatedString, 0, line0_, col0_);
      if (b == '\\') {
        ++pos_;
        ++col_;
        if (pos_ >= n) return fail(LexError::Kind::UnterminatedString, 0, line0_, col0_);
        const auto e = static_cast<unsigned char>(src_[pos_]);
        if (e >= 0x80) {
          if (!append_char(buf)) return false;
          continue;
        }
        ++pos_;
        switch (e) {
          case 'n': buf.push_back('\n'); break;
          case 'r': buf.push_back('\r'); break;
          case 't': buf.push_back('\t'); break;
          case '{':
          case '}':
            // Literal brace: marked so that interpolation leaves it alone.
            t.escaped_braces.push_back(static_cast<std::uint32_t>(buf.size()));
            buf.push_back(static_cast<char>(e));
            break;
          default: buf.push_back(static_cast<char>(e)); break;  // \\ \" and any other
        }
        if (e == '\n') {
          ++line_;
          col_ = 1;
        } else {
          ++col_;
        }
        continue;
      }
      if (b >= 0x80) {
        if (!append_char(buf)) return false;
        continue;
      }
      // A run of plain ASCII goes in with one append.
      std::size_t p = pos_ + 1;
      while (p < n) {
        const auto c = static_cast<unsigned char>(src_[p]);
        if (c >= 0x80 || c == '"' || c == '\\' || c == '\n') break;
        ++p;
      }
      buf.append(src_.data() + pos_, p - pos_);
      col_ += p - pos_;
      pos_ = p;
    }
  }

  // One non-ASCII character of a string; bytes that are not UTF-8 are an error.
  bool append_char(std::string& buf) {
    const auto d = decode_utf8(src_, pos_);
    if (!d.valid) return fail(LexError::Kind::UnexpectedCharacter, support::kReplacementChar, line_, col_);
    buf.append(src_.data() + pos_, d.length);
    pos_ += d.length;
    ++col_;
    return true;
  }

  // The two dashes are consumed; the text runs to the line end, untrimmed.
  bool comment(Token& t, bool keep) {
    const std::size_t n = src_.size();
    const std::size_t from = pos_;
    while (pos_ < n) {
      const auto b = static_cast<unsigned char>(src_[pos_]);
      if (b == '\n') break;
      if (b < 0x80) {
        ++pos_;
      } else {
        const auto d = decode_utf8(src_, pos_);
        if (!d.valid) return fail(LexError::Kind::UnexpectedCharacter, support::kReplacementChar, line_, col_);
        pos_ += d.length;
      }
      ++col_;
    }
    if (keep) t.text.assign(src_.substr(from, pos_ - from));
    finish(t, TokenKind::Comment);
    return true;
  }

  std::string_view src_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t col_ = 1;
  // Start of the current token.
  std::size_t start_ = 0;
  std::size_t line0_ = 1;
  std::size_t col0_ = 1;
  LexError err_{LexError::Kind::UnexpectedCharacter, 0, {}, 0, 0};
  bool done_ = false;
  bool failed_ = false;
  bool stream_comments_ = false;  // read() hands out comment tokens too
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
