// Top-level items: check blocks, functions, intents, records and imports.
#include <cmath>
#include <limits>
#include <utility>

#include "parser/actions_common.h"
#include "parser/parser.h"

namespace qorv::parser {
namespace {

using actions::fail;
using actions::severity_of;
using ast::Span;
using lexer::TokenKind;

// Truncating, saturating conversion of a float limit.
std::uint64_t to_u64(double v) {
  // NaN compares false with everything, so without this test it would pass both range checks and
  // reach the cast, which is undefined for it. Negative limits become 0.
  if (std::isnan(v) || v <= 0) return 0;
  // The bound is 2^64, the first double too large for the result; casting it or anything above is
  // undefined. Below it the cast drops the fraction, so 2.9 gives 2.
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

// Calls parse_item() until it yields an empty optional. The first error ends the parse, and the
// items read so far are dropped with it.
PResult<ast::Program> Parser::parse_program() {
  const Span start = span();
  ast::Program program;
  for (;;) {
    auto item = parse_item();
    if (!item) return fail(item);
    // A result without an item means the input ended. A lexical error in streamed source reads as
    // the end too, which is why parse_source() asks lex_error() after this returns.
    if (!*item) {
      program.span = Span::merge(start, span());
      return program;
    }
    program.items.push_back(std::move(**item));
  }
}

// Each call may recycle the chunks behind the current token, so a token reference or a pos() taken
// before the call must not be used after it.
PResult<std::optional<ast::TopLevelItem>> Parser::parse_item() {
  // One result on every path, built in place: a check, the common item, is
  // read straight into it.
  PResult<std::optional<ast::TopLevelItem>> item(std::in_place);
  // Between items no token of an earlier item is referenced any more.
  release_read_chunks();
  skip_newlines_and_emoji();
  if (at_end()) return item;
  if (at(TokenKind::Check)) {
    // The emplace puts a default check inside the optional, and check_into() fills it through the
    // reference. On failure the half-filled node is replaced by the error, so callers never see
    // it.
    if (auto r = check_into(std::get<ast::CheckBlock>(item->emplace(std::in_place_type<ast::CheckBlock>)));
        !r)
      item = std::unexpected(std::move(r.error()));
    return item;
  }
  if (at(TokenKind::Define)) {
    if (auto r = function_into(std::get<ast::FunctionDef>(item->emplace(std::in_place_type<ast::FunctionDef>)));
        !r)
      item = std::unexpected(std::move(r.error()));
    return item;
  }
  item = parse_other_item();
  return item;
}

// Expects the current token to be the check keyword and steps past it without testing;
// parse_item() has already matched it.
PResult<void> Parser::check_into(ast::CheckBlock& check) {
  const Span s = span();
  advance();
  if (auto r = ident_into(check.name); !r) return r;
  skip_newlines();
  // The intent clause is optional and may stand on the check's own line or a later one, as line
  // breaks are skipped on both sides of it.
  if (at(TokenKind::Intent)) {
    advance();
    if (auto r = ident_into(check.intent.emplace()); !r) return r;
    skip_newlines();
  }
  if (auto r = body_into(check.body); !r) return r;
  auto end = expect(TokenKind::End);
  if (!end) return fail(end);
  check.span = Span::merge(s, *end);
  return {};
}

PResult<std::optional<ast::TopLevelItem>> Parser::parse_other_item() {
  const Span s = span();
  switch (kind()) {
    case TokenKind::Intent: return intent_item(s);
    case TokenKind::Record: return record_item(s);
    case TokenKind::Import:
    case TokenKind::Identifier: {
      // `use` arrives as a plain identifier, so it is told apart by its text; any other identifier
      // gets the same error as a token that starts no item.
      if (at(TokenKind::Identifier) && cur().text != "use")
        return std::unexpected(unexpected("check, define, intent, record, or import"));
      advance();
      if (!at(TokenKind::StringLit)) return std::unexpected(unexpected("string literal"));
      // The path is copied out before the step past it, since cur() then refers to the next token.
      // The span covers the leading keyword alone.
      ast::TopLevelItem item{ast::ImportDecl{std::string(cur().text), s}};
      advance();
      return item;
    }
    default: return std::unexpected(unexpected("check, define, intent, record, or import"));
  }
}

// Read into the item's own place, as a check is: a function built apart
// was moved into its item, then into the result, walking its tree twice.
PResult<void> Parser::function_into(ast::FunctionDef& fn) {
  const Span s = span();
  advance();
  // The word is optional: `define function f()` and `define f()` read the same.
  if (word() == "function") advance();
  if (auto r = ident_into(fn.name); !r) return r;
  if (auto r = expect(TokenKind::LParen); !r) return fail(r);
  skip_newlines();
  // A comma may be followed by line breaks or directly by the closing parenthesis, so `(a: Text,)`
  // yields one parameter. Without a comma the loop ends and the parenthesis must come next.
  while (!at(TokenKind::RParen) && !at_end()) {
    ast::Param& param = fn.params.emplace_back();
    param.span = span();
    if (auto r = ident_into(param.name); !r) return r;
    if (auto r = expect(TokenKind::Colon); !r) return fail(r);
    if (auto r = type_into(param.param_type); !r) return r;
    if (!at(TokenKind::Comma)) break;
    advance();
    skip_newlines();
  }
  if (auto r = expect(TokenKind::RParen); !r) return fail(r);
  if (at(TokenKind::Colon)) {
    advance();
    if (auto r = type_into(fn.return_type.emplace()); !r) return r;
  }
  skip_newlines();
  if (auto r = body_into(fn.body); !r) return r;
  auto end = expect(TokenKind::End);
  if (!end) return fail(end);
  fn.span = Span::merge(s, *end);
  return {};
}

PResult<std::optional<ast::TopLevelItem>> Parser::intent_item(Span s) {
  advance();
  auto name = expect_ident();
  if (!name) return fail(name);
  skip_newlines();
  if (auto r = expect(TokenKind::LBrace); !r) return fail(r);
  skip_newlines();
  ast::IntentConstraints c;
  std::vector<ast::IntentKey> unknown;
  while (!at(TokenKind::RBrace) && !at_end()) {
    skip_emoji();
    // Reads a word rather than an identifier, so a key that is also a keyword is accepted.
    auto key = expect_word();
    if (!key) return fail(key);
    skip_newlines();
    const std::string& k = key->first;
    const bool known = k == "category" || k == "time_limit" || k == "risk_level" ||
                       k == "max_targets" || k == "exclude_scope" ||
                       k == "allowed_actions" || k == "prohibited_actions" ||
                       k == "requires_approval";
    if (!known) {
      unknown.push_back(ast::IntentKey{k, key->second});
      // An unknown key is skipped with the rest of its line, so a
      // misspelt key never swallows the limits on the lines after it.
      while (!at(TokenKind::RBrace) && !at(TokenKind::Newline) && !at_end() &&
             !at_line_start())
        advance();
      skip_newlines();
      continue;
    }
    if (at(TokenKind::Colon)) advance();
    skip_newlines();
    if (k == "category") {
      if (at(TokenKind::StringLit)) {
        c.category = cur().text;
        advance();
      }
    } else if (k == "time_limit") {
      auto d = parse_duration_lit();
      if (!d) return fail(d);
      c.time_limit = *d;
    } else if (k == "risk_level") {
      if (auto sev = severity_of(kind())) {
        c.risk_level = *sev;
        advance();
      }
    } else if (k == "max_targets") {
      if (at(TokenKind::IntLit)) {
        c.max_targets = static_cast<std::uint64_t>(cur().int_value);
      } else if (at(TokenKind::FloatLit)) {
        c.max_targets = to_u64(cur().float_value);
      } else {
        return std::unexpected(unexpected("integer"));
      }
      advance();
    } else if (k == "requires_approval") {
      auto w = expect_word();
      if (!w) return fail(w);
      // Any word other than `mfa` and `auto` selects Manual instead of raising an error.
      c.requires_approval = w->first == "mfa"    ? ast::ApprovalMode::Mfa
                            : w->first == "auto" ? ast::ApprovalMode::Auto
                                                 : ast::ApprovalMode::Manual;
    } else {
      // Only the three list keys get here, as `known` filtered out the rest. A key added to
      // `known` without its own branch would be read as a list and overwrite prohibited_actions.
      auto list = parse_string_list();
      if (!list) return fail(list);
      (k == "exclude_scope"     ? c.exclude_scope
       : k == "allowed_actions" ? c.allowed_actions
                                : c.prohibited_actions) = std::move(*list);
    }
    skip_newlines();
  }
  auto end = expect(TokenKind::RBrace);
  if (!end) return fail(end);
  return ast::TopLevelItem{
      ast::IntentDecl{std::move(name->first), std::move(c), Span::merge(s, *end), std::move(unknown)}};
}

PResult<std::optional<ast::TopLevelItem>> Parser::record_item(Span s) {
  advance();
  auto name = expect_ident();
  if (!name) return fail(name);
  skip_newlines();
  std::vector<ast::RecordField> fields;
  while (!at(TokenKind::End) && !at_end()) {
    skip_newlines_and_emoji();
    // The skip above may have reached the end keyword after the loop's test, as with an emoji line
    // before it; without this second test it would be read as a field name and fail.
    if (at(TokenKind::End) || at_end()) break;
    const Span fs = span();
    auto fname = expect_ident();
    if (!fname) return fail(fname);
    if (auto r = expect(TokenKind::Colon); !r) return fail(r);
    auto type = parse_type();
    if (!type) return fail(type);
    fields.push_back(ast::RecordField{std::move(fname->first), std::move(*type), false, fs});
    skip_newlines();
  }
  // Input that stops inside the record leaves the loop as well, and is reported here as a missing
  // End.
  auto end = expect(TokenKind::End);
  if (!end) return fail(end);
  return ast::TopLevelItem{
      ast::RecordDef{std::move(name->first), std::move(fields), Span::merge(s, *end)}};
}

}  // namespace qorv::parser
