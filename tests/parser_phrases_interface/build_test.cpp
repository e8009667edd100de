// Phrase statements of builds, packages, containers, remote execution,
// synchronisation, models and source control.
#include <gtest/gtest.h>

#include "describe.h"

namespace qorv::parser::phrase_test {
namespace {

// Feeds phrase statements to the parser and compares one-line descriptions of what comes out. Most
// cases go through body_of, which places the source inside a check block, parses it and joins the
// described statements with "; ", so a row also shows how many statements were made. A recognised
// phrase becomes a domain or nerith action; otherwise the leading word is dropped and the rest is
// read as an expression. Two further tests call the parser on whole sources to pin error texts and
// source positions, which the descriptions leave out.
class BuildPhrases : public testing::TestWithParam<Case> {};
// A parse error does not abort the case: body_of returns it as text starting with "error: ", and
// the comparison then fails showing that message. The source is streamed as well, to identify the
// row.
TEST_P(BuildPhrases, Parse) { EXPECT_EQ(body_of(GetParam().src), GetParam().want) << GetParam().src; }

// "build" works without a second word and then goes to cargo. Of the words that may follow,
// "debug" and "project" vanish, while "release" and "target" are kept as a first argument. After
// "docker" this no longer applies, so "release" there is an ordinary argument. An optional word is
// dropped once: "clean project project" keeps the second. "init", "doc" and the like have no such
// default and fall back to an expression.
INSTANTIATE_TEST_SUITE_P(
    BuildAndPackages, BuildPhrases,
    testing::Values(
        Case{"build", "domain Other:cargo \"build\"()"},
        Case{"build docker img", "domain Other:docker \"build\"(img)"},
        Case{"build docker release", "domain Other:docker \"build\"(release)"},
        Case{"build debug x", "domain Other:cargo \"build\"(x)"},
        Case{"build project x", "domain Other:cargo \"build\"(x)"},
        Case{"build release x", "domain Other:cargo \"build\"(release, x)"},
        Case{"build target t", "domain Other:cargo \"build\"(target, t)"},
        Case{"build release", "domain Other:cargo \"build\"(release)"},
        Case{"build Docker", "domain Other:cargo \"build\"(Docker)"},
        Case{"build x y", "domain Other:cargo \"build\"(x, y)"},
        Case{"clean", "domain Other:cargo \"clean\"()"},
        Case{"clean project", "domain Other:cargo \"clean\"()"},
        Case{"clean project project", "domain Other:cargo \"clean\"(project)"},
        Case{"clean x", "domain Other:cargo \"clean\"(x)"},
        Case{"init package p", "domain Other:cargo \"init\"(p)"},
        Case{"init x", "expr x"},
        Case{"doc cargo", "domain Other:cargo \"doc\"()"},
        Case{"doc x", "expr x"},
        Case{"install plugin p", "domain Other:plugin \"install\"(p)"},
        Case{"install x", "expr x"},
        Case{"uninstall package p", "domain Other:cargo \"uninstall\"(p)"},
        Case{"uninstall x", "expr x"},
        Case{"vendor package", "domain Other:cargo \"vendor\"()"},
        Case{"vendor x", "expr x"},
        Case{"publish cargo", "domain Other:cargo \"publish\"()"},
        Case{"publish package p", "domain Other:cargo \"publish\"(p)"},
        Case{"publish x", "expr x"}));

// "run" and "sync" choose their module by the second word, and "run model" alone yields a nerith
// action here. The parentheses in "run(x)" only group x; they do not make a call named run. "sync
// Copy" shows that the second word must match in case: the capitalised word becomes the
// expression.
INSTANTIATE_TEST_SUITE_P(
    ContainersRemoteModels, BuildPhrases,
    testing::Values(
        Case{"run docker img", "domain Other:docker \"run\"(img)"},
        Case{"run remote h cmd", "domain Other:remote \"exec\"(h, cmd)"},
        Case{"run model \"m\"", "nerith Custom:run(\"m\")"},
        Case{"run x", "expr x"},
        Case{"run(x)", "expr x"},
        Case{"exec docker c \"ls\"", "domain Other:docker \"exec\"(c, \"ls\")"},
        Case{"exec x", "expr x"},
        Case{"sync remote r", "domain Other:remote \"sync\"(r)"},
        Case{"sync copy a b", "domain Other:sync \"copy\"(a, b)"},
        Case{"sync delta a", "domain Other:sync \"delta\"(a)"},
        Case{"sync mirror a b", "domain Other:sync \"mirror\"(a, b)"},
        Case{"sync Copy", "expr Copy"},
        Case{"sync x", "expr x"}));

// Each verb appears twice, once with "git" and once with a plain x, so a verb that claimed its
// line without "git" would be caught. An empty argument list is accepted, as in "log git".
INSTANTIATE_TEST_SUITE_P(
    SourceControl, BuildPhrases,
    testing::Values(
        Case{"tag git v", "domain Other:git \"tag\"(v)"},
        Case{"log git", "domain Other:git \"log\"()"},
        Case{"push git origin main", "domain Other:git \"push\"(origin, main)"},
        Case{"pull git origin", "domain Other:git \"pull\"(origin)"},
        Case{"diff git a b", "domain Other:git \"diff\"(a, b)"},
        Case{"clone git \"url\"", "domain Other:git \"clone\"(\"url\")"},
        Case{"fetch git", "domain Other:git \"fetch\"()"},
        Case{"stash git", "domain Other:git \"stash\"()"},
        Case{"commit git \"msg\"", "domain Other:git \"commit\"(\"msg\")"},
        Case{"branch git b", "domain Other:git \"branch\"(b)"},
        Case{"rebase git main", "domain Other:git \"rebase\"(main)"},
        Case{"status git", "domain Other:git \"status\"()"},
        Case{"remote git", "domain Other:git \"remote\"()"},
        Case{"checkout git b", "domain Other:git \"checkout\"(b)"},
        Case{"tag x", "expr x"},
        Case{"log x", "expr x"},
        Case{"push x", "expr x"},
        Case{"pull x", "expr x"},
        Case{"diff x", "expr x"},
        Case{"clone x", "expr x"},
        Case{"fetch x", "expr x"},
        Case{"stash x", "expr x"},
        Case{"commit x", "expr x"},
        Case{"branch x", "expr x"},
        Case{"rebase x", "expr x"},
        Case{"status x", "expr x"},
        Case{"remote x", "expr x"},
        Case{"checkout x", "expr x"},
        Case{"commit Git", "expr Git"}));

// Arguments stop at the line end too: in the last row "push" starts a second statement instead of
// becoming a third argument of "build".
INSTANTIATE_TEST_SUITE_P(
    LineEnds, BuildPhrases,
    testing::Values(
        // a word that build can do without stays for the next line's statement
        Case{"build\nrelease", "domain Other:cargo \"build\"(); expr release"},
        Case{"clean\nproject", "domain Other:cargo \"clean\"(); expr project"},
        Case{"build release x\npush git", "domain Other:cargo \"build\"(release, x); domain Other:git \"push\"()"}));

// These sources are whole files, not block bodies, so a row can leave out the closing "end" and
// reach Eof. Arguments are separated by blanks alone: after "run model a" the comma can neither
// continue the list nor start a statement. The colon in "build a : b" likewise forms no named
// argument.
TEST(BuildPhraseErrors, ExactTexts) {
  const Case cases[] = {
      {"check t\ncommit\nend", "unexpected token End, expected expression"},
      {"check t\ninstall", "unexpected token Eof, expected expression"},
      {"check t\nrun model a, b\nend", "unexpected token Comma, expected expression"},
      {"check t\nbuild a : b\nend", "unexpected token Colon, expected expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.src), c.want) << c.src;
}

// "release" is rebuilt as an identifier rather than read as an expression, so its position has to
// be checked separately from its name.
TEST(BuildPhraseSpans, InsertedIdentifierAndAction) {
  auto p = parse_source("check t\n  build release x\n  run model m\nend");
  // Stops the test on a parse error, since the lines below dereference p.
  ASSERT_TRUE(p) << p.error().message();
  const auto& b = std::get<ast::CheckBlock>(p->items.at(0)).body;
  ASSERT_EQ(b.size(), 2u);
  // Start and end offset, line, column. "check t" and its newline take 8 bytes and the indent 2,
  // so "build" covers 10 to 15, with the end exclusive; line and column count from 1.
  const ast::Span build{10, 15, 2, 3};
  EXPECT_EQ(b[0].span, build);
  const auto& d = std::get<ast::DomainAction>(b[0].kind);
  EXPECT_EQ(d.span, build);
  ASSERT_EQ(d.positional_args.size(), 2u);
  // The inserted argument takes the span of "build", not 16 to 23 where "release" stands in the
  // source.
  EXPECT_EQ(d.positional_args[0].span, build);
  EXPECT_TRUE(d.named_args.empty());
  // The third line starts at offset 26, so with its indent "run" covers 28 to 31.
  const ast::Span run{28, 31, 3, 3};
  EXPECT_EQ(b[1].span, run);
  const auto& n = std::get<ast::NerithAction>(b[1].kind);
  EXPECT_EQ(n.span, run);
  EXPECT_EQ(n.verb, ast::NerithVerb(ast::nerith::Custom{"run"}));
}

}  // namespace
}  // namespace qorv::parser::phrase_test
