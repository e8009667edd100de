// Phrase statements on files, documents and data: every form, every
// continuation that matches no form and the listed edge cases.
#include <gtest/gtest.h>

#include "render.h"

namespace qorv::parser::phrase_test {
namespace {

// A row of the tables below, with both texts held as pointers to string literals, which live as
// long as the program.
struct Case {
  // The fragment without any block around it, since body_of adds the `check` line and the closing
  // `end`. That is why a lone `read` fails on token End in these tables and not on the end of
  // input.
  const char* src;
  // The rendered statements joined by "; ", or "error: " followed by the parser's message.
  const char* want;
};

// Several tables share this fixture. GoogleTest tells them apart by the first macro argument, so a
// new table needs a name not yet used with this fixture.
class FilePhrases : public testing::TestWithParam<Case> {};
// Rows show how much each phrase takes. A domain phrase gathers a run of arguments, while `print`
// and `sha256 hash` take one full expression: `sha256 hash x + y z` becomes a call on `x + y`, and
// `z` starts a new statement. A word that selects nothing stays in the run, as in `open key store
// lmdb x`, which keeps the sled module and has lmdb as its first argument. The source is streamed
// because Case has no printer of its own here.
TEST_P(FilePhrases, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// Documents, workbooks and printers.
INSTANTIATE_TEST_SUITE_P(
    Documents, FilePhrases,
    testing::Values(
        Case{"open pdf f", "Domain Other(pdf) \"open\" [f]"},
        Case{"open document f", "Domain Other(doc) \"open\" [f]"},
        Case{"open sheet f", "Domain Other(workbook) \"open\" [f]"},
        Case{"open print p", "Domain Other(printer) \"context\" [p]"},
        Case{"save pdf f", "Domain Other(pdf) \"save\" [f]"},
        Case{"save document f", "Domain Other(doc) \"save\" [f]"},
        Case{"save sheet f", "Domain Other(workbook) \"save\" [f]"},
        Case{"save scan f", "Domain Other(scan) \"save scan\" [f]"},
        Case{"write cell x y", "Domain Other(workbook) \"write cell\" [x, y]"},
        Case{"write range r v", "Domain Other(workbook) \"write range\" [r, v]"},
        Case{"pdf metadata f", "Domain Other(pdf) \"metadata\" [f]"},
        Case{"pdf image f", "Domain Other(pdf) \"add/extract image\" [f]"},
        Case{"pdf table f", "Domain Other(pdf) \"draw table\" [f]"},
        Case{"pdf page f 2", "Domain Other(pdf) \"page access\" [f, 2.0]"},
        Case{"pdf text x", "Domain Other(pdf) \"add/read text\" [x]"},
        Case{"document to html d", "Domain Other(doc) \"to html\" [d]"},
        Case{"document to pdf d", "Domain Other(doc) \"export pdf\" [d]"},
        Case{"print job", "Domain Other(printer) \"print job\" []"},
        Case{"print setup p", "Domain Other(printer) \"page setup\" [p]"},
        Case{"print preview p", "Domain Other(printer) \"preview\" [p]"},
        Case{"print x", "call print(x)"}, Case{"print x y", "call print(x); expr y"},
        Case{"print x + 1", "call print((x Add 1.0))"},
        Case{"print \"hi\"", "call print(\"hi\")"},
        // Empty parentheses: the call with no argument (prints an empty line).
        Case{"print()", "call print()"}, Case{"print(x)", "call print(x)"},
        // A parenthesis starts the value, which may go on past it.
        Case{"print(x) + 1", "call print((x Add 1.0))"}, Case{"print (x)\nprint(y)", "call print(x); call print(y)"}));

// Databases, key-value stores and caches.
INSTANTIATE_TEST_SUITE_P(
    Data, FilePhrases,
    testing::Values(
        Case{"open database p", "Domain Other(db) \"open\" [p]"},
        Case{"open memory database", "Domain Other(db) \"open_in_memory\" []"},
        Case{"open cloud database c", "Domain Other(cloud) \"db\" [c]"},
        Case{"open key store", "Domain Other(sled) \"open\" []"},
        Case{"open key store sled p", "Domain Other(sled) \"open\" [p]"},
        Case{"open key store redb x", "Domain Other(redb) \"open\" [x]"},
        Case{"open key store rocksdb x", "Domain Other(rocksdb) \"open\" [x]"},
        Case{"open key store lmdb x", "Domain Other(sled) \"open\" [lmdb, x]"},
        Case{"database transaction c", "Domain Other(db) \"transaction\" [c]"},
        Case{"database pool c 4", "Domain Other(db) \"pool\" [c, 4.0]"},
        Case{"cache time to live", "Domain Other(cache) \"ttl\" []"},
        Case{"cache time to live c 5", "Domain Other(cache) \"ttl\" [c, 5.0]"}));

// Encoders, hashes, system services, devices and accessibility.
INSTANTIATE_TEST_SUITE_P(
    Services, FilePhrases,
    testing::Values(
        Case{"write qr v", "Domain Other(qr) \"encode\" [v]"},
        Case{"write barcode v", "Domain Other(barcode) \"encode\" [v]"},
        Case{"sha256 hash x", "call sha256(x)"},
        Case{"sha256 hash x + y z", "call sha256((x Add y)); expr z"},
        Case{"raw rust code", "Domain Other(rust) \"passthrough\" [code]"},
        Case{"dump crash x", "Domain Other(recovery) \"dump\" [report, x]"},
        Case{"dump stop x", "Domain Other(recovery) \"dump\" [report, x]"},
        Case{"dump crash", "Domain Other(recovery) \"dump\" [report]"},
        Case{"open camera 0", "Domain Other(camera) \"open\" [0.0]"},
        Case{"open webcam 0", "Domain Other(webcam) \"open\" [0.0]"},
        Case{"read gps", "Domain Other(gps) \"read\" []"},
        Case{"read gyro", "Domain Other(gyro) \"read\" []"},
        Case{"read magnet m", "Domain Other(magnet) \"read\" [m]"},
        Case{"read accelerometer a", "Domain Other(accel) \"read\" [a]"},
        Case{"close notification n", "Domain Other(notify) \"close\" [n]"},
        Case{"access announce \"hi\"", "Domain Other(a11y) \"announce\" [\"hi\"]"},
        Case{"access shortcut k", "Domain Other(a11y) \"shortcut\" [k]"},
        Case{"access contrast c", "Domain Other(a11y) \"contrast\" [c]"},
        Case{"access label l", "Domain Other(a11y) \"label\" [l]"},
        Case{"access focus f", "Domain Other(a11y) \"focus\" [f]"},
        Case{"access scale s", "Domain Other(a11y) \"scale\" [s]"},
        Case{"access role r", "Domain Other(a11y) \"role\" [r]"}));

// Model operations of the agent.
INSTANTIATE_TEST_SUITE_P(
    Agent, FilePhrases,
    testing::Values(
        Case{"classify x", "Nerith Custom(classify) [x]"},
        Case{"classify data x", "Nerith Custom(classify) [x]"},
        Case{"classify x\nset y = 1", "Nerith Custom(classify) [x]; SetVar"},
        Case{"classify x set y = 1", "Nerith Custom(classify) [x]; SetVar"},
        Case{"tokenize text x", "Nerith Custom(tokenize) [x]"},
        Case{"tokenize x", "Nerith Custom(tokenize) [x]"},
        Case{"tokenize", "Nerith Custom(tokenize) []"},
        Case{"generate text p", "Nerith Custom(generate) [p]"},
        Case{"generate p", "Nerith Custom(generate) [p]"},
        Case{"summarize text t", "Nerith Summarize [t]"}, Case{"summarize", "Nerith Summarize []"},
        Case{"transcribe audio a", "Nerith Custom(transcribe) [a]"},
        Case{"transcribe a", "Nerith Custom(transcribe) [a]"},
        Case{"load model m", "Nerith Custom(load) [m]"},
        Case{"segment image i", "Domain Other(vision) \"segment\" [i]"},
        Case{"segment i", "Domain Other(vision) \"segment\" [i]"}));

// Continuations that match no form.
INSTANTIATE_TEST_SUITE_P(
    Fallbacks, FilePhrases,
    testing::Values(
        Case{"open \"a.pdf\"", "expr \"a.pdf\""}, Case{"open zzz x", "expr zzz; expr x"},
        Case{"open key x", "expr x"}, Case{"open cloud x", "expr x"},
        Case{"open memory x", "expr x"}, Case{"read x", "expr x"}, Case{"write x", "expr x"},
        Case{"save x", "expr x"}, Case{"load x", "expr x"}, Case{"close x", "expr x"},
        Case{"pdf x", "expr x"}, Case{"document x", "expr x"}, Case{"document to x", "expr x"},
        Case{"database x", "expr x"}, Case{"cache x", "expr x"}, Case{"cache time x", "expr x"},
        Case{"cache time to x", "expr x"}, Case{"access x", "expr x"}, Case{"raw x", "expr x"},
        Case{"sha256 x", "expr x"}, Case{"dump x", "expr x"},
        Case{"open pdf x, y", "error: unexpected token Comma, expected expression"},
        Case{"read", "error: unexpected token End, expected expression"}));

// A separate row type because these fragments go through error_at_end, which closes no block and
// returns the message without the "error: " prefix.
struct EndCase {
  // The last text the parser sees; neither a line break nor an `end` follows it.
  const char* src;
  // The bare parser message, compared in full, including the name of the token that was met.
  const char* error;
};

class FilePhraseEndOfInput : public testing::TestWithParam<EndCase> {};
TEST_P(FilePhraseEndOfInput, Fails) {
  // If the program parses after all, error_at_end returns "ok", so a row that stops failing shows
  // up as a mismatch.
  EXPECT_EQ(error_at_end(GetParam().src), GetParam().error) << GetParam().src;
}
// The expected half of each message tells how far the parser got. `document to` has used up both
// words and still needs a value, so it asks for an expression. `read gyro` needs no argument, so
// the phrase succeeds and the enclosing check is what asks for End.
INSTANTIATE_TEST_SUITE_P(
    Cases, FilePhraseEndOfInput,
    testing::Values(
        EndCase{"read", "unexpected token Eof, expected expression"},
        EndCase{"document to", "unexpected token Eof, expected expression"},
        EndCase{"open key", "unexpected token Eof, expected expression"},
        EndCase{"cache time to", "unexpected token Eof, expected expression"},
        EndCase{"sha256 hash", "unexpected token Eof, expected expression"},
        EndCase{"print", "unexpected token Eof, expected expression"},
        EndCase{"print(", "unexpected token Eof, expected expression"},
        // A form whose run is empty is complete; the check then misses its end.
        EndCase{"read gyro", "unexpected token Eof, expected End"}));

// Covers nodes that have no text of their own in the source: the `report` argument added by `dump
// crash`, and the call built from `print`.
TEST(FilePhraseSpans, InsertedReportAndCallCarryFirstWord) {
  // `b` owns the statements. The references taken below point into it, so it has to stay alive
  // until the end of the test.
  auto b = body("dump crash x\nprint y");
  ASSERT_TRUE(b) << b.error().message();
  // Stops the test before the indexing below, which does not check its bounds.
  ASSERT_EQ(b->size(), 2u);
  const ast::Span dump_span{8, 12, 2, 1};
  EXPECT_EQ((*b)[0].span, dump_span);
  const auto& d = std::get<ast::DomainAction>((*b)[0].kind);
  EXPECT_EQ(d.span, dump_span);
  ASSERT_EQ(d.positional_args.size(), 2u);
  // `report` was never typed, so it borrows the position of `dump`. `crash`, the word it stands in
  // for, is not used as its position.
  EXPECT_EQ(d.positional_args[0].span, dump_span);
  // A typed argument keeps its real place: `x` is 11 bytes into the fragment, so 8 + 11 = 19, at
  // column 12.
  EXPECT_EQ(d.positional_args[1].span, (ast::Span{19, 20, 2, 12}));
  // The inserted value is positional; nothing may appear among the named arguments.
  EXPECT_TRUE(d.named_args.empty());

  const ast::Span print_span{21, 26, 3, 1};
  EXPECT_EQ((*b)[1].span, print_span);
  // The call expression also takes the span of `print`, not that of its argument `y` at byte 27.
  EXPECT_EQ(std::get<ast::ExprStmt>((*b)[1].kind).expr.span, print_span);
}

TEST(FilePhraseSpans, AgentActionCarriesFirstWord) {
  // Uses the form with the optional word `text`, to show that this word does not stretch the span.
  auto b = body("summarize text t");
  ASSERT_TRUE(b) << b.error().message();
  // `at` and `std::get` throw when the list is empty or the statement is of another kind.
  // GoogleTest reports that as a failure of this test instead of reading a wrong object.
  const auto& n = std::get<ast::NerithAction>(b->at(0).kind);
  // `summarize` has nine letters, so after the 8-byte header it runs from byte 8 to 17. The
  // argument `t` lies at byte 23, outside the span.
  EXPECT_EQ(n.span, (ast::Span{8, 17, 2, 1}));
  // Statement and action must agree, as they do for domain phrases.
  EXPECT_EQ(b->at(0).span, n.span);
  EXPECT_TRUE(n.named_args.empty());
}

}  // namespace
}  // namespace qorv::parser::phrase_test
