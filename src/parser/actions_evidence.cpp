// Evidence and integrity statements: evidence, proof, audit, export, hash,
// sign and the veltrix statements.
#include <optional>
#include <utility>

#include "parser/actions_common.h"
#include "parser/parser.h"

namespace qorv::parser {
namespace {

using namespace actions;

// `details { ... }` after a value; none when the clause is absent.
PResult<std::optional<ast::KeyValueList>> details_clause(Parser& p) {
  // Once the word is consumed a block has to follow, so an error from parse_kv_block fails the
  // whole statement instead of counting as an absent clause.
  if (!skip_word(p, "details")) return std::optional<ast::KeyValueList>{};
  auto pairs = p.parse_kv_block();
  if (!pairs) return fail(pairs);
  return std::optional<ast::KeyValueList>(std::move(*pairs));
}

// [word] expr
PResult<ast::Expr> value_after(Parser& p, std::string_view filler) {
  // The result is ignored because the filler is optional, but the expression after it is required:
  // `hash verify file A against B` and `hash A B` build the same node.
  skip_word(p, filler);
  return p.parse_expr();
}

}  // namespace

PResult<Statement> Parser::parse_evidence_statement(const Span& s) {
  // The kind is saved before advance(), since kind() then describes the next token and both the
  // switch and the subject lambda still need the leading keyword.
  const TokenKind k = kind();
  advance();
  switch (k) {
    case TokenKind::Evidence:
    case TokenKind::Proof:
    case TokenKind::Audit: {
      // The three statements differ only in the words before their subject. Returning a PResult
      // from the lambda lets them share one error check and the details clause that follows.
      auto subject = [&]() -> PResult<ast::Expr> {
        if (k == TokenKind::Evidence) {
          if (at(TokenKind::Record)) advance();
          return parse_expr();
        }
        if (k == TokenKind::Proof) {
          if (at(TokenKind::Set)) advance();  // `make`, which the lexer reads as set
          return value_after(*this, "type");
        }
        return value_after(*this, "log");
      }();
      if (!subject) return fail(subject);
      auto details = details_clause(*this);
      if (!details) return fail(details);
      if (k == TokenKind::Evidence)
        return Statement{ast::EvidenceRecord{std::move(*subject), std::move(*details), s}, s};
      if (k == TokenKind::Proof)
        return Statement{ast::ProofMake{std::move(*subject), std::move(*details), s}, s};
      return Statement{ast::AuditLog{std::move(*subject), std::move(*details), s}, s};
    }
    case TokenKind::Export: {
      skip_word(*this, "report");
      auto format = value_after(*this, "format");
      if (!format) return fail(format);
      auto path = value_after(*this, "to");
      if (!path) return fail(path);
      return Statement{ast::ExportReport{std::move(*format), std::move(*path), s}, s};
    }
    case TokenKind::Hash: {
      if (at(TokenKind::Verify)) advance();
      auto file = value_after(*this, "file");
      if (!file) return fail(file);
      auto expected = value_after(*this, "against");
      if (!expected) return fail(expected);
      return Statement{ast::HashVerify{std::move(*file), std::move(*expected), s}, s};
    }
    case TokenKind::Sign: {
      auto artifact = value_after(*this, "artifact");
      if (!artifact) return fail(artifact);
      return Statement{ast::SignArtifact{std::move(*artifact), s}, s};
    }
    default: break;  // veltrix
  }
  // The kinds with a case of their own have all returned, so the word here selects the veltrix
  // operation.
  auto verb = expect_word();
  if (!verb) return fail(verb);
  // A reference into verb, valid until verb->first is moved into the generic action at the end; v
  // must not be read after that.
  const std::string& v = verb->first;
  if (v == "anchor" || v == "verify" || v == "notarize") {
    // Each of these verbs takes one expression and has its own optional filler, so `veltrix anchor
    // evidence_pack A` equals `veltrix anchor A`.
    auto e = value_after(*this, v == "anchor" ? "evidence_pack" : v == "verify" ? "file" : "report");
    if (!e) return fail(e);
    if (v == "anchor") return Statement{ast::VeltrixAnchor{std::move(*e), s}, s};
    if (v == "verify") return Statement{ast::VeltrixVerify{std::move(*e), s}, s};
    return Statement{ast::VeltrixNotarize{std::move(*e), s}, s};
  }
  // A verb outside those three is not an error: it is kept by name in a DomainAction with its two
  // argument lists.
  auto args = parse_action_args_named();
  if (!args) return fail(args);
  return Statement{ast::DomainAction{ast::domain::Veltrix{}, std::move(verb->first),
                                     std::move(args->first), std::move(args->second), s},
                   s};
}

}  // namespace qorv::parser
