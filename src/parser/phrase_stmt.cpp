// Identifier-led phrase statements: the first-word dispatch and the shapes
// the arms share.
#include "parser/phrase_stmt.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace qorv::parser {
namespace {

// The arms by first word: an open-addressed index of pointers into the
// families' own tables, made once on first use. A map of its own keys and
// values took a few fresh pages of the heap at every start.
class ArmIndex {
 public:
  ArmIndex() {
    std::size_t count = 0;
#define QORV_PHRASE_STMTS(fn) count += fn().size();
#include "parser/phrase_stmt_tables.def"
#undef QORV_PHRASE_STMTS
    std::size_t cap = 16;
    while (cap < count * 2) cap *= 2;
    slots_.assign(cap, nullptr);
    mask_ = cap - 1;
    // A first word given twice keeps its first arm.
    auto add = [this](std::span<const PhraseStmtEntry> entries) {
      for (const PhraseStmtEntry& e : entries) {
        std::size_t i = hash(e.first_word) & mask_;
        while (slots_[i] && slots_[i]->first_word != e.first_word) i = (i + 1) & mask_;
        if (!slots_[i]) slots_[i] = &e;
      }
    };
#define QORV_PHRASE_STMTS(fn) add(fn());
#include "parser/phrase_stmt_tables.def"
#undef QORV_PHRASE_STMTS
  }

  PhraseStmtArm find(std::string_view word) const {
    for (std::size_t i = hash(word) & mask_;; i = (i + 1) & mask_) {
      const PhraseStmtEntry* e = slots_[i];
      if (!e) return nullptr;
      if (e->first_word == word) return e->arm;
    }
  }

 private:
  static std::size_t hash(std::string_view s) {
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : s) {
      h ^= c;
      h *= 1099511628211ull;
    }
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
  std::vector<const PhraseStmtEntry*> slots_;  // at most half full, so every probe ends
  std::size_t mask_ = 0;
};

// Built once, read-only afterwards.
const ArmIndex& arms() {
  static const ArmIndex m;
  return m;
}

}  // namespace

PhraseStmtArm find_phrase_stmt_arm(std::string_view first_word) {
  // Every first word is 2 to 12 bytes long.
  if (first_word.size() < 2 || first_word.size() > 12) return nullptr;
  return arms().find(first_word);
}

PResult<ast::Statement> call_statement(std::string name, std::vector<ast::Expr> args, const ast::Span& s) {
  PResult<ast::Statement> r = make_statement<ast::ExprStmt>(s);
  ast::Expr& call = std::get<ast::ExprStmt>(r->kind).expr;
  call.kind.emplace<ast::FunctionCall>(std::move(name), std::move(args));
  call.span = s;
  return r;
}

ast::Statement domain_statement(ast::DomainModule module, std::string verb,
                                std::vector<ast::Expr> positional,
                                std::vector<ast::NamedArg> named, const ast::Span& s) {
  return ast::Statement{ast::DomainAction{std::move(module), std::move(verb), std::move(positional),
                                          std::move(named), s},
                        s};
}

ast::Statement nerith_statement(ast::NerithVerb verb, std::vector<ast::Expr> args,
                                std::vector<ast::NamedArg> named, const ast::Span& s) {
  return ast::Statement{ast::NerithAction{std::move(verb), std::move(args), std::move(named), s}, s};
}

PResult<ast::Statement> expression_fallback(Parser& p, const ast::Span& s) {
  auto e = p.parse_expr();
  if (!e) return std::unexpected(std::move(e.error()));
  return make_statement<ast::ExprStmt>(s, std::move(*e));
}

ast::Expr word_identifier(std::string word, const ast::Span& s) {
  return ast::Expr::identifier(std::move(word), s);
}

}  // namespace qorv::parser
