// Type annotations: the type keywords, generic forms in brackets and the
// English type phrases; any other name is a record type.
#include "parser/parser.h"
#include "support/ascii.h"

namespace qorv::parser {
namespace {

using ast::QorvType;
using lexer::TokenKind;
namespace ty = ast::ty;

constexpr auto same_word = support::ascii_iequal;

// The type a type keyword names, set in `out`; false for any other token.
bool keyword_type_into(QorvType& out, TokenKind k) {
  switch (k) {
    case TokenKind::TyText: out.emplace<ty::Text>(); return true;
    case TokenKind::TyNumber: out.emplace<ty::Number>(); return true;
    case TokenKind::TyBoolean: out.emplace<ty::Boolean>(); return true;
    case TokenKind::TyIp: out.emplace<ty::IP>(); return true;
    case TokenKind::TyCidr: out.emplace<ty::CIDR>(); return true;
    case TokenKind::TyHash: out.emplace<ty::Hash>(); return true;
    case TokenKind::TyUserId: out.emplace<ty::UserId>(); return true;
    case TokenKind::TyIocSet: out.emplace<ty::IOCSet>(); return true;
    case TokenKind::TyIncident: out.emplace<ty::Incident>(); return true;
    case TokenKind::TyTimeline: out.emplace<ty::Timeline>(); return true;
    case TokenKind::TyEvidencePack: out.emplace<ty::EvidencePack>(); return true;
    case TokenKind::TyRiskScore: out.emplace<ty::RiskScore>(); return true;
    case TokenKind::TyControlId: out.emplace<ty::ControlId>(); return true;
    default: return false;
  }
}

}  // namespace

// A type read into its place: a keyword type, as nearly every annotation
// is, is set there at once (built apart, it was moved out through an
// optional and a result, each move and each shell walking its variant).
PResult<void> Parser::type_into(QorvType& out) {
  if (keyword_type_into(out, kind())) {
    advance();
    return {};
  }
  auto t = parse_type();
  if (!t) return std::unexpected(std::move(t.error()));
  out = std::move(*t);
  return {};
}

PResult<QorvType> Parser::parse_type() {
  if (PResult<QorvType> t(std::in_place); keyword_type_into(*t, kind())) {
    advance();
    return t;
  }
  if (!at(TokenKind::Identifier)) return std::unexpected(unexpected("type"));

  const std::string_view n = cur().text;
  advance();
  // Later words are read without consuming; a word is taken only on a match.
  auto next_is = [this](std::string_view w) { return same_word(word(), w); };
  auto take = [&](std::string_view w) {
    if (!next_is(w)) return false;
    advance();
    return true;
  };
  // A bracketed type argument, as in List[T] and Option[T].
  auto bracketed = [this]() -> PResult<QorvType> {
    if (auto r = expect(TokenKind::LBracket); !r) return std::unexpected(std::move(r.error()));
    if (expr_depth_ >= kMaxNestingDepth) return std::unexpected(too_deep());
    ++expr_depth_;
    auto inner = parse_type();
    --expr_depth_;
    if (!inner) return inner;
    if (auto r = expect(TokenKind::RBracket); !r) return std::unexpected(std::move(r.error()));
    return inner;
  };
  auto is = [&](std::string_view w) { return same_word(n, w); };

  if (is("big")) return take("integer") ? QorvType(ty::Number{}) : QorvType::record("big");
  if (is("small")) {
    if (take("positive")) return take("integer") ? QorvType(ty::Number{}) : QorvType::record("small");
    return take("integer") ? QorvType(ty::Number{}) : QorvType::record("small");
  }
  if (is("bytes")) return QorvType::list(ty::Number{});
  if (is("integer")) return QorvType(ty::Number{});
  if (is("decimal")) return take("number") ? QorvType(ty::Number{}) : QorvType::record("decimal");
  if (is("positive")) return take("integer") ? QorvType(ty::Number{}) : QorvType::record("positive");
  if (is("character")) return QorvType(ty::Text{});
  if (is("byte")) return take("buffer") ? QorvType::list(ty::Number{}) : QorvType(ty::Number{});
  if (is("set") || is("queue") || is("stack") || is("heap")) return QorvType::list(ty::Any{});
  if (is("optional")) {
    take("value");
    return QorvType::option(ty::Any{});
  }
  if (is("result")) {
    if (at(TokenKind::LBracket)) {
      advance();
      if (expr_depth_ >= kMaxNestingDepth) return std::unexpected(too_deep());
      ++expr_depth_;
      auto ok = parse_type();
      if (ok) {
        if (auto r = expect(TokenKind::Comma); !r) ok = std::unexpected(std::move(r.error()));
      }
      PResult<QorvType> err = ok ? parse_type() : PResult<QorvType>(std::unexpected(ok.error()));
      --expr_depth_;
      if (!err) return err;
      if (auto r = expect(TokenKind::RBracket); !r) return std::unexpected(std::move(r.error()));
      return QorvType::result(std::move(*ok), std::move(*err));
    }
    return take("value") ? QorvType::result(ty::Any{}, ty::Any{}) : QorvType::record("result");
  }
  if (is("any")) {
    take("value");
    return QorvType(ty::Any{});
  }
  if (is("never")) return take("returns") ? QorvType(ty::Void{}) : QorvType::record("never");
  if (is("list")) {
    if (!at(TokenKind::LBracket)) return QorvType::list(ty::Any{});
    auto inner = bracketed();
    if (!inner) return inner;
    return QorvType::list(std::move(*inner));
  }
  if (is("object") || is("map")) return QorvType(ty::Object{});
  if (is("option")) {
    auto inner = bracketed();
    if (!inner) return inner;
    return QorvType::option(std::move(*inner));
  }
  if (is("duration")) return QorvType(ty::Duration{});
  if (is("void") || is("nothing")) return QorvType(ty::Void{});
  return QorvType::record(std::string(n));
}

}  // namespace qorv::parser
