// The parser's frame: cursor, expectations, words of tokens, the small
// shared sub-parsers and the parse error texts.
#include <array>
#include <cstdint>

#include "parser/parser.h"
#include "support/ascii.h"
#include "support/short_copy.h"

namespace qorv::parser {
namespace {

using lexer::TokenKind;

constexpr std::size_t kKeywordKinds = static_cast<std::size_t>(TokenKind::TyBoolean) + 1;

constexpr std::array<std::string_view, lexer::kTokenKindCount> kKindNames = {
#define QORV_TOKEN_KIND(name) #name,
#include "lexer/token_kinds.def"
#undef QORV_TOKEN_KIND
};

// Canonical words of the keyword kinds, computed from the kind names: the
// name in lower case, except email and the type words, which keep the
// spelling of a type annotation.
struct WordTable {
  std::array<char, 1024> chars{};
  std::array<std::uint16_t, kKeywordKinds + 1> offset{};
  constexpr std::string_view get(std::size_t i) const {
    return {chars.data() + offset[i], static_cast<std::size_t>(offset[i + 1] - offset[i])};
  }
};

constexpr std::string_view kTypeWords[] = {"IP",       "CIDR",         "Hash",      "UserId",
                                           "IOCSet",   "Incident",     "Timeline",  "EvidencePack",
                                           "RiskScore", "ControlId",   "Text",      "Number",
                                           "Boolean"};

constexpr WordTable kWords = [] {
  WordTable t;
  std::size_t n = 0;
  constexpr std::size_t first_type = static_cast<std::size_t>(TokenKind::TyIp);
  for (std::size_t i = 0; i < kKeywordKinds; ++i) {
    t.offset[i] = static_cast<std::uint16_t>(n);
    std::string_view w = kKindNames[i];
    bool lower = true;
    if (i == static_cast<std::size_t>(TokenKind::EmailKw)) w = "email";
    if (i == static_cast<std::size_t>(TokenKind::Import) ||
        i == static_cast<std::size_t>(TokenKind::Fs))
      w = "";
    if (i >= first_type) {
      w = kTypeWords[i - first_type];
      lower = false;
    }
    for (char c : w) t.chars[n++] = lower ? support::ascii_lower(c) : c;
  }
  t.offset[kKeywordKinds] = static_cast<std::uint16_t>(n);
  return t;
}();

static_assert(kWords.get(static_cast<std::size_t>(TokenKind::Check)) == "check");
static_assert(kWords.get(static_cast<std::size_t>(TokenKind::EmailKw)) == "email");
static_assert(kWords.get(static_cast<std::size_t>(TokenKind::TyText)) == "Text");
static_assert(kWords.get(static_cast<std::size_t>(TokenKind::Fs)).empty());

// Kinds that end an argument run. Fs is among them like every other module
// word, so an fs statement on the next line is not swallowed as arguments.
constexpr std::array<bool, lexer::kTokenKindCount> kArgStop = [] {
  std::array<bool, lexer::kTokenKindCount> s{};
  for (TokenKind k : {TokenKind::Do, TokenKind::End, TokenKind::When, TokenKind::Otherwise,
                      TokenKind::Each, TokenKind::Try, TokenKind::Catch, TokenKind::Stop,
                      TokenKind::Wait, TokenKind::While, TokenKind::Return, TokenKind::Break,
                      TokenKind::Set, TokenKind::Change, TokenKind::Keep, TokenKind::Alert,
                      TokenKind::Notify, TokenKind::Evidence, TokenKind::Proof, TokenKind::Audit,
                      TokenKind::Export, TokenKind::Hash, TokenKind::Sign, TokenKind::Newline,
                      TokenKind::Eof})
    s[static_cast<std::size_t>(k)] = true;
  for (auto k = static_cast<std::size_t>(TokenKind::Firewall);
       k <= static_cast<std::size_t>(TokenKind::Fs); ++k)
    s[k] = true;
  for (auto k = static_cast<std::size_t>(TokenKind::EmojiShield);
       k <= static_cast<std::size_t>(TokenKind::EmojiTiger); ++k)
    s[k] = true;
  return s;
}();

// An error outlives the source it was read from: its token owns its text.
lexer::Token error_copy(const lexer::Token& t) {
  lexer::Token c = t;
  c.span = {};
  c.own_text();
  return c;
}

}  // namespace

std::string_view word_of(const lexer::Token& t) {
  const auto k = static_cast<std::size_t>(t.kind);
  if (k < kKeywordKinds) return kWords.get(k);
  if (t.kind == TokenKind::Identifier) return t.text;
  return {};
}

std::string ParseError::message() const {
  struct Visit {
    std::string operator()(const UnexpectedToken& e) const {
      return "unexpected token " + lexer::debug_kind(e.found) + ", expected " + e.expected;
    }
    std::string operator()(const UnexpectedEof& e) const {
      return "unexpected end of file while parsing " + e.what;
    }
    std::string operator()(const lexer::LexError& e) const { return "lex error: " + e.message(); }
  };
  return std::visit(Visit{}, error);
}

std::expected<ast::Program, ParseError> parse(std::vector<lexer::Token> tokens) {
  Parser p(std::move(tokens));
  return p.parse_program();
}

// Lexing and parsing go together, so the token list never exists whole;
// the answer is the one of lex() then parse(): a lexical error anywhere
// wins over the parse's own result.
std::expected<ast::Program, ParseError> parse_source(std::string_view source) {
  Parser p{lexer::TokenStream(source)};
  auto program = p.parse_program();
  if (!program) p.finish_lexing();
  if (const lexer::LexError* e = p.lex_error()) return std::unexpected(ParseError{*e});
  return program;
}

Parser::Parser(std::vector<lexer::Token> tokens, std::size_t expr_depth)
    : expr_depth_(expr_depth) {
  store_.list = std::move(tokens);
  count_ = store_.list.size();
  store_.chunks.reserve(count_ / kChunk + 1);
  for (std::size_t i = 0; i < count_; i += kChunk) store_.chunks.push_back(store_.list.data() + i);
  settle();
}

Parser::Parser(lexer::TokenStream stream) {
  store_.stream.emplace(std::move(stream));
  fill(kLookahead);
  settle();
}

Parser::~Parser() {
  if (!store_.stream) return;
  for (lexer::Token* c : store_.chunks) delete[] c;
  for (lexer::Token* c : store_.spare) delete[] c;
}

void Parser::fill(std::size_t want) {
  if (!store_.stream) return;
  while (count_ <= want && !store_.stream->done()) {
    const std::size_t k = (count_ >> kChunkBits) - store_.released;
    if (k == store_.chunks.size()) {
      if (store_.spare.empty()) {
        store_.chunks.push_back(new lexer::Token[kChunk]);
      } else {
        store_.chunks.push_back(store_.spare.back());
        store_.spare.pop_back();
      }
    }
    // Read to the end of the chunk, or a batch when lookahead is all we need.
    const std::size_t room = kChunk - (count_ & kChunkMask);
    count_ += store_.stream->read(store_.chunks[k] + (count_ & kChunkMask), room < 256 ? room : 256);
  }
}

void Parser::advance_slow() {
  if (pos_ < count_) ++pos_;
  fill(pos_ + kLookahead);
  settle();
}

void Parser::rewind(std::size_t pos) {
  pos_ = pos;
  settle();
}

void Parser::settle() {
  cur_ = pos_ < count_ ? &token_at(pos_) : &eof_;
  const std::size_t read_ahead = count_ > kLookahead + 1 ? count_ - (kLookahead + 1) : 0;
  const std::size_t chunk_last = pos_ | kChunkMask;
  fast_end_ = read_ahead < chunk_last ? read_ahead : chunk_last;
}

void Parser::release_read_chunks() {
  if (!store_.stream) return;
  // Keep the chunk of the previous token too: at_line_start() reads it.
  const std::size_t keep = pos_ == 0 ? 0 : (pos_ - 1) >> kChunkBits;
  if (keep <= store_.released) return;
  const auto done = static_cast<std::ptrdiff_t>(keep - store_.released);
  store_.spare.insert(store_.spare.end(), store_.chunks.begin(), store_.chunks.begin() + done);
  store_.chunks.erase(store_.chunks.begin(), store_.chunks.begin() + done);
  store_.released = keep;
}

void Parser::finish_lexing() {
  if (!store_.stream) return;
  std::vector<lexer::Token> scratch(256);
  while (!store_.stream->done()) store_.stream->read(scratch.data(), scratch.size());
}

bool Parser::at_chunk_line_start() const {
  if (pos_ == 0 || pos_ >= count_) return false;
  return token_at(pos_).span.line > token_at(pos_ - 1).span.line;
}

ParseError Parser::unexpected(std::string expected) const {
  return ParseError{UnexpectedToken{std::move(expected), error_copy(cur()), cur().span}};
}

ParseError Parser::too_deep() const {
  return unexpected("nesting depth of at most " + std::to_string(kMaxNestingDepth));
}

PResult<ast::Span> Parser::expect_failed(TokenKind wanted) const {
  return std::unexpected(unexpected(std::string(kKindNames[static_cast<std::size_t>(wanted)])));
}

PResult<void> Parser::not_identifier() const { return std::unexpected(unexpected("identifier")); }

PResult<std::string_view> Parser::not_a_word() const {
  return std::unexpected(unexpected("identifier or keyword"));
}

PResult<std::pair<std::string, ast::Span>> Parser::expect_word() {
  const ast::Span at = span();
  auto w = take_word();
  if (!w) return std::unexpected(std::move(w.error()));
  return std::pair<std::string, ast::Span>{std::string(*w), at};
}

PResult<std::pair<std::string, ast::Span>> Parser::expect_ident() {
  if (kind() != TokenKind::Identifier) return std::unexpected(unexpected("identifier"));
  std::pair<std::string, ast::Span> r{std::string(cur().text), span()};
  advance();
  return r;
}

PResult<std::vector<std::pair<std::string, ast::Expr>>> Parser::parse_kv_block() {
  if (auto r = expect(TokenKind::LBrace); !r) return std::unexpected(std::move(r.error()));
  skip_newlines();
  std::vector<std::pair<std::string, ast::Expr>> pairs;
  while (!at(TokenKind::RBrace) && !at_end()) {
    skip_emoji();  // the key follows at once, even where a brace stands
    auto key = expect_word();
    if (!key) return std::unexpected(std::move(key.error()));
    if (at(TokenKind::Colon)) advance();
    skip_newlines();
    auto value = parse_expr();
    if (!value) return std::unexpected(std::move(value.error()));
    pairs.emplace_back(std::move(key->first), std::move(*value));
    if (at(TokenKind::Comma)) advance();
    skip_newlines();
  }
  if (auto r = expect(TokenKind::RBrace); !r) return std::unexpected(std::move(r.error()));
  return pairs;
}

PResult<std::vector<std::string>> Parser::parse_string_list() {
  if (auto r = expect(TokenKind::LBracket); !r) return std::unexpected(std::move(r.error()));
  skip_newlines();
  std::vector<std::string> items;
  while (!at(TokenKind::RBracket) && !at_end()) {
    if (at(TokenKind::StringLit)) {
      items.emplace_back(cur().text);
    } else {
      std::string_view w = word();
      if (w.empty()) break;
      items.emplace_back(w);
    }
    advance();
    if (!at(TokenKind::Comma)) break;
    advance();
    skip_newlines();
  }
  if (auto r = expect(TokenKind::RBracket); !r) return std::unexpected(std::move(r.error()));
  return items;
}

PResult<ast::DurationLit> Parser::parse_duration_lit() {
  if (!at(TokenKind::DurationLit)) return std::unexpected(unexpected("duration literal"));
  ast::DurationLit d{cur().duration_value, static_cast<ast::DurationUnit>(cur().unit)};
  advance();
  return d;
}

PResult<std::pair<std::vector<ast::Expr>, std::vector<ast::NamedArg>>>
Parser::parse_action_args_named() {
  PResult<std::pair<std::vector<ast::Expr>, std::vector<ast::NamedArg>>> r(std::in_place);
  if (auto e = action_args_into(r->first); !e) r = std::unexpected(std::move(e.error()));
  return r;
}

PResult<void> Parser::action_args_into(std::vector<ast::Expr>& args) {
  // A line end ends the run too; an argument that began on the line still
  // runs to its own end (a list spread over lines).
  while (!kArgStop[static_cast<std::size_t>(kind())] && !at_line_start()) {
    // An action takes one or two arguments most often (`block ip`,
    // `isolate host h`): room for two at the first, where the first grew
    // the list once and the second once more, moving the first.
    if (args.capacity() == 0) args.reserve(2);
    // Read into its place in the list, not moved there.
    if (auto e = expr_into(args.emplace_back()); !e) return e;
  }
  return {};
}

}  // namespace qorv::parser
