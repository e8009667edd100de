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

std::optional<QorvType> keyword_type(TokenKind k) {
  switch (k) {
    case TokenKind::TyText: return ty::Text{};
    case TokenKind::TyNumber: return ty::Number{};
    case TokenKind::TyBoolean: return ty::Boolean{};
    case TokenKind::TyIp: return ty::IP{};
    case TokenKind::TyCidr: return ty::CIDR{};
    case TokenKind::TyHash: return ty::Hash{};
    case TokenKind::TyUserId: return ty::UserId{};
    case TokenKind::TyIocSet: return ty::IOCSet{};
    case TokenKind::TyIncident: return ty::Incident{};
    case TokenKind::TyTimeline: return ty::Timeline{};
    case TokenKind::TyEvidencePack: return ty::EvidencePack{};
    case TokenKind::TyRiskScore: return ty::RiskScore{};
    case TokenKind::TyControlId: return ty::ControlId{};
    default: return std::nullopt;
  }
}

}  // namespace

PResult<QorvType> Parser::parse_type() {
  if (auto t = keyword_type(kind())) {
    advance();
    return std::move(*t);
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
