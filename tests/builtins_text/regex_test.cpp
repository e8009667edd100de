// Regular-expression operations: the engine's semantics as the language
// defines them (Unicode classes, templates, iteration) and the fallbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "stdlib/regex.h"

namespace qorv::stdlib {
namespace {

using Texts = std::vector<std::string>;

TEST(Regex, PartEdgeCases) {
  EXPECT_TRUE(regex_is_match("abc", "b"));
  EXPECT_FALSE(regex_is_match("abc", "^b"));
  EXPECT_FALSE(regex_is_match("abc", "("));
  EXPECT_EQ(regex_find("ab12cd345", "[0-9]+"), "12");
  EXPECT_EQ(regex_find("ab12cd345", "x"), std::nullopt);
  EXPECT_EQ(regex_find("ab12cd345", "x*"), "");
  EXPECT_EQ(regex_find_all("ab12cd345", "[0-9]+"), (Texts{"12", "345"}));
  EXPECT_EQ(regex_captures_first("k=v", R"((\w+)=(\w+))"), (Texts{"k", "v"}));
  EXPECT_EQ(regex_captures_first("b", "(a)?(b)"), (Texts{"b"}));
  EXPECT_EQ(regex_captures_first("abc", "b"), Texts{});
  EXPECT_EQ(regex_captures_all("a=1 b=2", R"((\w)=(\d))"),
            (std::vector<Texts>{{"a", "1"}, {"b", "2"}}));
  EXPECT_EQ(regex_replace("a1b2", "[0-9]", "#"), "a#b2");
  EXPECT_EQ(regex_replace_all("a1b2", "[0-9]", "#"), "a#b#");
  EXPECT_EQ(regex_replace_all("a1b2", "[0-9]", "<$0>"), "a<1>b<2>");
  EXPECT_EQ(regex_split("a, b,,c", R"(,\s*)"), (Texts{"a", "b", "", "c"}));
  EXPECT_EQ(regex_split("a, b,,c", "("), (Texts{"a, b,,c"}));
  EXPECT_EQ(regex_escape_lit("1.5*x"), R"(1\.5\*x)");
}

TEST(Regex, InvalidPatternFallbacks) {
  for (const char* bad : {"(", "[a", "a{2,1}", "(?<=a)b", "(?!a)", R"((a)\1)", "\xff", "\\", R"(\Qab\E)", R"(a\C)"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(regex_is_match("ab", bad));
    EXPECT_EQ(regex_find("ab", bad), std::nullopt);
    EXPECT_TRUE(regex_find_all("ab", bad).empty());
    EXPECT_TRUE(regex_captures_first("ab", bad).empty());
    EXPECT_TRUE(regex_captures_all("ab", bad).empty());
    EXPECT_EQ(regex_replace("ab", bad, "x"), "ab");
    EXPECT_EQ(regex_replace_all("ab", bad, "x"), "ab");
    EXPECT_EQ(regex_split("ab", bad), Texts{"ab"});
  }
}

TEST(Regex, UnicodeClasses) {
  EXPECT_EQ(regex_find("x٣٤y", R"(\d+)"), "٣٤");          // Arabic-Indic digits
  EXPECT_EQ(regex_find("--héllo_ǅ--", R"(\w+)"), "héllo_ǅ");
  EXPECT_EQ(regex_find("a\u00a0\u3000b", R"(\s+)"), "\u00a0\u3000");
  EXPECT_EQ(regex_find("aé!", R"(\W)"), "!");
  EXPECT_EQ(regex_find("٣a", R"(\D)"), "a");
  EXPECT_EQ(regex_find("\u3000x", R"(\S)"), "x");
  EXPECT_EQ(regex_find("ab٣ é-", R"([\d\s]+)"), "٣ ");  // inside classes
  EXPECT_EQ(regex_find("abé-", R"([^\w])"), "-");
  EXPECT_EQ(regex_find("é-", R"([^\W])"), "é");
  EXPECT_EQ(regex_find("é-", R"([\W])"), "-");
  EXPECT_EQ(regex_find("x]y", R"([]x]+)"), "x]");  // a leading ] is literal
  EXPECT_EQ(regex_find("ab12", "[[:digit:]]+"), "12");
  EXPECT_EQ(regex_find("é", "^.$"), "é");               // . is one character
  EXPECT_FALSE(regex_is_match("\n", "."));
  EXPECT_EQ(regex_find("Ωx", R"(\u03A9|\u{3A9})"), "Ω");
  EXPECT_EQ(regex_find("ΣΑ", "(?i)σα"), "ΣΑ");
  // Counted Unicode classes stay within the engine's size limit.
  std::string word;
  for (int i = 0; i < 60; ++i) word += "é";
  EXPECT_EQ(regex_find(word, R"(\w{50})"), word.substr(0, 100));
  EXPECT_EQ(regex_find("a1 b2", R"(\w\d\s\w\d\W*\S*\D*)"), "a1 b2");
}

TEST(Regex, ReplacementTemplates) {
  const char* kv = R"((?P<key>\w+)=(?<val>\w+))";
  EXPECT_EQ(regex_replace("k=v", kv, "$val=$key"), "v=k");
  EXPECT_EQ(regex_replace("k=v", kv, "${val}:${key}"), "v:k");
  EXPECT_EQ(regex_replace("k=v", kv, "$2$1"), "vk");
  EXPECT_EQ(regex_replace("k=v", kv, "$1x"), "");        // group named "1x": nothing
  EXPECT_EQ(regex_replace("k=v", kv, "${1}x"), "kx");
  EXPECT_EQ(regex_replace("k=v", kv, "$$1"), "$1");
  EXPECT_EQ(regex_replace("k=v", kv, "$9|$nope|${}"), "||");
  EXPECT_EQ(regex_replace("k=v", kv, "a$"), "a$");
  EXPECT_EQ(regex_replace("k=v", kv, "${1"), "${1");
  EXPECT_EQ(regex_replace("k=v", kv, "$-"), "$-");
  EXPECT_EQ(regex_replace("k=v", kv, "$01"), "k");
  EXPECT_EQ(regex_replace("b", "(a)?b", "[$1]"), "[]");  // group did not take part
}

TEST(Regex, IterationSkipsEmptyMatchAtPreviousEnd) {
  EXPECT_EQ(regex_find_all("xax", "x*"), (Texts{"x", "x"}));
  EXPECT_EQ(regex_find_all("abc", "x*"), (Texts{"", "", "", ""}));
  EXPECT_EQ(regex_find_all("é", ""), (Texts{"", ""}));  // steps by character
  EXPECT_EQ(regex_replace_all("abc", "", "-"), "-a-b-c-");
  EXPECT_EQ(regex_replace_all("xax", "x*", "-"), "-a-");
  EXPECT_EQ(regex_split("abc", ""), (Texts{"", "a", "b", "c", ""}));
  EXPECT_EQ(regex_split(",a,", ","), (Texts{"", "a", ""}));
  EXPECT_EQ(regex_find_all("aaa", "^a"), Texts{"a"});  // ^ keeps its meaning past the start
  EXPECT_EQ(regex_find_all("a\nb", "(?m)^\\w"), (Texts{"a", "b"}));
  EXPECT_EQ(regex_find_all("ab\n", "b$"), Texts{});  // $ is the end of the text only
}

TEST(Regex, EscapeRoundTrips) {
  const std::string text = R"(a.b*c+d?e(f)g[h]i{j}k|l^m$n\o#p&q-r~s t)";
  const std::string escaped = regex_escape_lit(text);
  EXPECT_EQ(regex_find("xx" + text + "yy", escaped), text);
  EXPECT_EQ(regex_escape_lit("é-"), "é\\-");
}

// Every pattern, plain literal or not, answers as the engine does: a group
// around it sends the same pattern through RE2 itself. Texts hold multibyte
// characters, stray continuation and lead bytes, line breaks and NULs.
TEST(Regex, PlainPatternsAnswerAsTheEngineDoes) {
  const std::string pieces[] = {"a", "b", "ab", " ", "-", "#", "=", "é", "\xc3", "\xa9", "\n", std::string(1, '\0'),
                                ".", "*", "\\", "(", "A", "fail", "\xe2\x82", "~"};
  std::uint32_t seed = 12345;
  auto next = [&] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  auto build = [&](std::size_t most) {
    std::string s;
    for (std::size_t n = next() % (most + 1); n > 0; --n) s += pieces[next() % std::size(pieces)];
    return s;
  };
  for (int i = 0; i < 4000; ++i) {
    const std::string text = build(12), pattern = build(3);
    const std::string grouped = "(?:" + pattern + ")";
    SCOPED_TRACE("text " + ::testing::PrintToString(text) + " pattern " + ::testing::PrintToString(pattern));
    EXPECT_EQ(regex_is_match(text, pattern), regex_is_match(text, grouped));
    EXPECT_EQ(regex_find(text, pattern), regex_find(text, grouped));
  }
  EXPECT_TRUE(regex_is_match("sshd: Failed password for root", "Failed password for"));
  EXPECT_EQ(regex_find("x", ""), "");
  EXPECT_EQ(regex_find("A-B", "-B"), "-B");
  EXPECT_FALSE(regex_is_match("Failed", "failed"));
}

TEST(Regex, HostileInputRunsInLinearTime) {
  const std::string text(100'000, 'a');
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(regex_is_match(text, "^(a+)+$b"));
  EXPECT_FALSE(regex_is_match(text + "!", "^(a|aa)*$"));
  EXPECT_EQ(regex_replace_all(text, "(a*)*b", "x"), text);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 10.0);  // a backtracking engine would not finish
}

TEST(Regex, OversizedPatternDoesNotCompile) {
  EXPECT_FALSE(regex_is_match("a", "(((a{100}){100}){100})"));
  EXPECT_EQ(regex_split("a", "((a{100}){100}){100}"), Texts{"a"});
}

TEST(Regex, ConcurrentCallsAgree) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&ok, t] {
      for (int i = 0; i < 200; ++i) {
        const std::string pattern = "(\\d+)-" + std::to_string(i % 10);
        ok[t] += regex_replace_all("12-" + std::to_string(i % 10), pattern, "$1") == "12";
      }
    });
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 200);
}

// Records what a call was told about the programs it runs.
// Patterns whose matches start with literal bytes are tried where those
// stand; each case's answer is the leftmost-first match all the same.
TEST(Regex, LeadingLiteralsFindTheLeftmostMatch) {
  struct Case {
    const char* text;
    const char* pattern;
    Texts groups;  // regex_captures_first
  };
  const Case cases[] = {
      {"from x from 10.0.0.1 port 22", "from ([0-9.]+) port ([0-9]+)", {"10.0.0.1", "22"}},  // first try fails
      {"sshd[1] sshd[22]", R"(sshd\[([0-9]{2,})\])", {"22"}},  // escaped metacharacters
      {"ac", "a(b*)c", {""}},  // the literal a repetition takes is not required
      {"xac", "xab?(c)", {"c"}},
      {"xac", "xab{0,1}(c)", {"c"}},
      {"abc ab", R"(ab\b(.*))", {""}},  // \b sees the byte after
      {"ab cd", "(ab|cd)", {"ab"}},     // alternation: no literal road
      {"é k=v", "k=(v)", {"v"}},
      {"kk=v", "k=(v)", {"v"}},
      {"k=x", "k=(v)", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.pattern);
    EXPECT_EQ(regex_captures_first(c.text, c.pattern), c.groups);
  }
  EXPECT_EQ(regex_captures_all("k=1 kk=2 k=x k=3", R"(k=(\d))"), (std::vector<Texts>{{"1"}, {"2"}, {"3"}}));
  EXPECT_EQ(regex_find_all("ab1 ab ab22", "ab[0-9]+"), (Texts{"ab1", "ab22"}));
  EXPECT_EQ(regex_replace_all("ab1 ab ab22", "ab([0-9]+)", "<$1>"), "<1> ab <22>");
  EXPECT_EQ(regex_split("a--b-c", "--?"), (Texts{"a", "b", "c"}));
  EXPECT_EQ(regex_find("(x)", R"(\(x\))"), "(x)");
}

// A text where the literal stands at every byte and never leads to a match:
// past a bounded number of failed tries the plain search ends the call,
// with the same answer.
TEST(Regex, LeadingLiteralThatNeverLeadsToAMatch) {
  const std::string many(200000, 'a');
  EXPECT_TRUE(regex_captures_first(many, "a(b)").empty());
  EXPECT_EQ(regex_captures_first(many + "b", "a(b)"), Texts{"b"});
  EXPECT_EQ(regex_find(many + "xy", "a[a-z]*x(y)"), many + "xy");
  EXPECT_EQ(regex_captures_all(many + "ab", "a(b)").size(), 1u);
}

struct Seen final : RegexWork {
  std::size_t size = 0;
  bool fresh = false;
  bool compiled(std::size_t program_size, bool f) override {
    size = program_size;
    fresh = f;
    return true;
  }
  bool step() override { return true; }
};

// A server runs one program after another, each with a new large pattern:
// the cache shared by them stays within its bound, and a pattern in use
// stays in it while the new ones push the old out.
TEST(RegexCache, StaysWithinItsBytesAndKeepsWhatIsUsed) {
  const std::string hot = "hot[0-9]+";
  Seen seen;
  (void)regex_is_match("hot1", hot, &seen);
  for (int i = 0; i < 100; ++i) {
    const std::string large = "\\w\\s" + std::to_string(i);
    Seen fresh;
    (void)regex_is_match("x", large, &fresh);
    EXPECT_TRUE(fresh.fresh) << i;
    EXPECT_GT(fresh.size, 1000u) << i;
    Seen again;
    EXPECT_TRUE(regex_is_match("hot7", hot, &again));
    EXPECT_FALSE(again.fresh) << i;
  }
  // The newest is still held; the first large patterns were dropped to make
  // room: compiled anew.
  Seen newest;
  (void)regex_is_match("x", "\\w\\s99", &newest);
  EXPECT_FALSE(newest.fresh);
  Seen first;
  (void)regex_is_match("x", "\\w\\s0", &first);
  EXPECT_TRUE(first.fresh);
}

// Threads share the cache: each finds what another compiled.
TEST(RegexCache, IsSharedBetweenThreads) {
  const std::string pattern = "shared-[a-z]{3}-between";
  std::thread([&] { EXPECT_TRUE(regex_is_match("shared-abc-between", pattern)); }).join();
  Seen seen;
  EXPECT_TRUE(regex_is_match("shared-xyz-between", pattern, &seen));
  EXPECT_FALSE(seen.fresh);
}

}  // namespace
}  // namespace qorv::stdlib
