// Phrase statements on files, documents and data: open pdf f, write cell
// c v, open key store redb x, summarize text t, ... Every form is a row of
// one table; print has an arm of its own for its empty parentheses.
#include <array>

#include "parser/phrase_stmt_forms.h"
#include "support/short_copy.h"

namespace qorv::parser {
namespace {

using namespace forms;

using enum Shape;

// "Text" is the word of the type keyword that text always lexes as; "stop"
// is the word of the keyword that crash lexes as.
constexpr auto kFilesForms = std::to_array<Form>({
    {"access", "announce", Domain, "a11y", "announce"},
    {"access", "shortcut", Domain, "a11y", "shortcut"},
    {"access", "contrast", Domain, "a11y", "contrast"},
    {"access", "label", Domain, "a11y", "label"},
    {"access", "focus", Domain, "a11y", "focus"},
    {"access", "scale", Domain, "a11y", "scale"},
    {"access", "role", Domain, "a11y", "role"},
    {"cache", "time to live", Domain, "cache", "ttl"},
    {"classify", "[data]", Agent, "", "classify"},
    {"close", "notification", Domain, "notify", "close"},
    {"database", "transaction", Domain, "db", "transaction"},
    {"database", "pool", Domain, "db", "pool"},
    {"document", "to html", Domain, "doc", "to html"},
    {"document", "to pdf", Domain, "doc", "export pdf"},
    {"dump", "stop", Domain, "recovery", "dump", "report"},
    {"generate", "[Text]", Agent, "", "generate"},
    {"load", "model", Agent, "", "load"},
    {"open", "pdf", Domain, "pdf", "open"},
    {"open", "document", Domain, "doc", "open"},
    {"open", "sheet", Domain, "workbook", "open"},
    {"open", "print", Domain, "printer", "context"},
    {"open", "database", Domain, "db", "open"},
    {"open", "memory database", Domain, "db", "open_in_memory"},
    {"open", "cloud database", Domain, "cloud", "db"},
    // The engine word is optional; any other word begins the arguments.
    {"open", "key store", Domain, "sled", "open"},
    {"open", "key store sled", Domain, "sled", "open"},
    {"open", "key store redb", Domain, "redb", "open"},
    {"open", "key store rocksdb", Domain, "rocksdb", "open"},
    {"open", "camera", Domain, "camera", "open"},
    {"open", "webcam", Domain, "webcam", "open"},
    {"pdf", "metadata", Domain, "pdf", "metadata"},
    {"pdf", "image", Domain, "pdf", "add/extract image"},
    {"pdf", "table", Domain, "pdf", "draw table"},
    {"pdf", "page", Domain, "pdf", "page access"},
    {"pdf", "Text", Domain, "pdf", "add/read text"},
    {"print", "job", Domain, "printer", "print job"},
    {"print", "setup", Domain, "printer", "page setup"},
    {"print", "preview", Domain, "printer", "preview"},
    // Any other continuation prints the value, words included.
    {"print", "", CallExpr, "", "print"},
    {"raw", "rust", Domain, "rust", "passthrough"},
    {"read", "gps", Domain, "gps", "read"},
    {"read", "gyro", Domain, "gyro", "read"},
    {"read", "magnet", Domain, "magnet", "read"},
    {"read", "accelerometer", Domain, "accel", "read"},
    {"save", "pdf", Domain, "pdf", "save"},
    {"save", "document", Domain, "doc", "save"},
    {"save", "sheet", Domain, "workbook", "save"},
    {"save", "scan", Domain, "scan", "save scan"},
    {"segment", "[image]", Domain, "vision", "segment"},
    {"sha256", "hash", CallExpr, "", "sha256"},
    {"summarize", "[Text]", Summarize, "", ""},
    {"tokenize", "[Text]", Agent, "", "tokenize"},
    {"transcribe", "[audio]", Agent, "", "transcribe"},
    {"write", "cell", Domain, "workbook", "write cell"},
    {"write", "range", Domain, "workbook", "write range"},
    {"write", "qr", Domain, "qr", "encode"},
    {"write", "barcode", Domain, "barcode", "encode"},
});
using Files = FormTable<kFilesForms>;

PResult<ast::Statement> print_rows(Parser& p, const ast::Span& s) {
  static constexpr std::span<const forms::Form> kPrintRows = Files::rows_of("print");
  return Files::run(p, s, kPrintRows);
}

// `print()` prints an empty line: empty parentheses start no expression, so
// they are read as the call's (empty) argument list.
PResult<void> print_arm(Parser& p, const ast::Span& s, ast::Statement& out) {
  if (p.peek().kind == lexer::TokenKind::LParen) {
    // `print(...)`, the common form: no row's word is a parenthesis, so the
    // rows would only fall through to the call of the value; take it
    // directly, built in place.
    ast::Expr& call = out.kind.emplace<ast::ExprStmt>().expr;
    call.span = s;
    auto& f = call.kind.emplace<ast::FunctionCall>();
    support::set_text(f.name, "print");  // built in place: no text to move in
    p.advance();
    if (p.peek().kind == lexer::TokenKind::RParen) {
      p.advance();
      p.advance();
      return {};
    }
    f.args.reserve(1);  // the one value: allocated at once rather than grown into
    return p.expr_into(f.args.emplace_back());
  }
  return arm_of<&print_rows>(p, s, out);
}

constexpr std::array kFilesIrregular = {PhraseStmtEntry{"print", &print_arm}};
constexpr auto kFilesEntries = Files::entries<kFilesIrregular>();
static_assert(kFilesEntries.size() == 21);

}  // namespace

std::span<const PhraseStmtEntry> files_phrase_stmts() { return kFilesEntries; }
std::span<const forms::Form> forms::files_phrase_stmts_forms() { return kFilesForms; }

}  // namespace qorv::parser
