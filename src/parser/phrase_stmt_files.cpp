// Phrase statements on files, documents and data: open pdf f, write cell
// c v, open key store redb x, summarize text t, ... Every form is a row of
// one table; the shared matcher reads them.
#include <array>

#include "parser/phrase_stmt_values_forms.h"

namespace qorv::parser {
namespace {

using namespace value_forms;

using F = PhraseForm;
using enum FormShape;

// Sorted by first word. "Text" is the word of the type keyword that text
// always lexes as; "stop" is the word of the keyword that crash lexes as.
constexpr std::array kForms = std::to_array<PhraseForm>({
    F{"access", "announce", "", Domain, "a11y", "announce"},
    F{"access", "shortcut", "", Domain, "a11y", "shortcut"},
    F{"access", "contrast", "", Domain, "a11y", "contrast"},
    F{"access", "label", "", Domain, "a11y", "label"},
    F{"access", "focus", "", Domain, "a11y", "focus"},
    F{"access", "scale", "", Domain, "a11y", "scale"},
    F{"access", "role", "", Domain, "a11y", "role"},
    F{"cache", "time to live", "", Domain, "cache", "ttl"},
    F{"classify", "", "data", Agent, "", "classify"},
    F{"close", "notification", "", Domain, "notify", "close"},
    F{"database", "transaction", "", Domain, "db", "transaction"},
    F{"database", "pool", "", Domain, "db", "pool"},
    F{"document", "to html", "", Domain, "doc", "to html"},
    F{"document", "to pdf", "", Domain, "doc", "export pdf"},
    F{"dump", "stop", "", Domain, "recovery", "dump", "report"},
    F{"generate", "", "Text", Agent, "", "generate"},
    F{"load", "model", "", Agent, "", "load"},
    F{"open", "pdf", "", Domain, "pdf", "open"},
    F{"open", "document", "", Domain, "doc", "open"},
    F{"open", "sheet", "", Domain, "workbook", "open"},
    F{"open", "print", "", Domain, "printer", "context"},
    F{"open", "database", "", Domain, "db", "open"},
    F{"open", "memory database", "", Domain, "db", "open_in_memory"},
    F{"open", "cloud database", "", Domain, "cloud", "db"},
    // The engine word is optional; any other word begins the arguments.
    F{"open", "key store", "", Domain, "sled", "open"},
    F{"open", "key store sled", "", Domain, "sled", "open"},
    F{"open", "key store redb", "", Domain, "redb", "open"},
    F{"open", "key store rocksdb", "", Domain, "rocksdb", "open"},
    F{"open", "camera", "", Domain, "camera", "open"},
    F{"open", "webcam", "", Domain, "webcam", "open"},
    F{"pdf", "metadata", "", Domain, "pdf", "metadata"},
    F{"pdf", "image", "", Domain, "pdf", "add/extract image"},
    F{"pdf", "table", "", Domain, "pdf", "draw table"},
    F{"pdf", "page", "", Domain, "pdf", "page access"},
    F{"pdf", "Text", "", Domain, "pdf", "add/read text"},
    F{"print", "job", "", Domain, "printer", "print job"},
    F{"print", "setup", "", Domain, "printer", "page setup"},
    F{"print", "preview", "", Domain, "printer", "preview"},
    // Any other continuation prints the value, words included.
    F{"print", "", "", CallExpr, "", "print"},
    F{"raw", "rust", "", Domain, "rust", "passthrough"},
    F{"read", "gps", "", Domain, "gps", "read"},
    F{"read", "gyro", "", Domain, "gyro", "read"},
    F{"read", "magnet", "", Domain, "magnet", "read"},
    F{"read", "accelerometer", "", Domain, "accel", "read"},
    F{"save", "pdf", "", Domain, "pdf", "save"},
    F{"save", "document", "", Domain, "doc", "save"},
    F{"save", "sheet", "", Domain, "workbook", "save"},
    F{"save", "scan", "", Domain, "scan", "save scan"},
    F{"segment", "", "image", Domain, "vision", "segment"},
    F{"sha256", "hash", "", CallExpr, "", "sha256"},
    F{"summarize", "", "Text", Summarize, "", ""},
    F{"tokenize", "", "Text", Agent, "", "tokenize"},
    F{"transcribe", "", "audio", Agent, "", "transcribe"},
    F{"write", "cell", "", Domain, "workbook", "write cell"},
    F{"write", "range", "", Domain, "workbook", "write range"},
    F{"write", "qr", "", Domain, "qr", "encode"},
    F{"write", "barcode", "", Domain, "barcode", "encode"},
});
static_assert(sorted_by_first(kForms));

PResult<ast::Statement> table_arm(Parser& p, const ast::Span& s) { return run_forms(p, s, kForms); }

constexpr std::array<PhraseStmtEntry, 0> kIrregular{};
constexpr auto kEntries =
    make_entries<entry_count(kForms, kIrregular)>(kForms, kIrregular, &table_arm);
static_assert(kEntries.size() == 21);

}  // namespace

std::span<const PhraseStmtEntry> files_phrase_stmts() { return kEntries; }

}  // namespace qorv::parser
