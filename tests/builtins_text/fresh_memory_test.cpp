// Builtins that build a large text in fresh memory look at the stop flag as
// they build: raised before the call, each gives up within one step (the
// guard then ends the run) and builds no more than that; unraised, the text
// built a step at a time is the very text built whole.
#include <atomic>
#include <csignal>
#include <cstring>

#include "case_table.h"
#include "stdlib/codecs.h"
#include "stdlib/text_algorithms.h"

namespace qorv::vm::testing {
namespace {

namespace lib = qorv::stdlib;

constexpr std::uint64_t kGaveUp = std::uint64_t{1} << 62;  // what Context::give_up charges at least
constexpr std::size_t kStep = stdlib::kFreshStep;

// 5 MiB of every byte value, HTML's specials and commas among them: more
// than a step's worth of every builder's text.
const std::string& large_text() {
  static const std::string text = [] {
    std::string s(5u << 20, '\0');
    std::uint64_t x = 0x9e3779b97f4a7c15;
    for (std::size_t k = 0; k + 8 <= s.size(); k += 8) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      std::memcpy(s.data() + k, &x, 8);
    }
    return s;
  }();
  return text;
}

struct Builder {
  const char* name;
  std::uint16_t id;
  std::vector<Value> args;
  std::string (*whole)();  // the text built in one go
};

const std::vector<Builder>& builders() {
  const Value t(large_text());  // one text the cases share
  static const std::vector<Builder> all = {
      {"repeat", kRepeat, {T("abc"), Value(static_cast<double>(2u << 20))},
       [] { return lib::str_replace(std::string(2u << 20, '.'), ".", "abc"); }},
      {"join", kJoin, {L({t, t, Value(std::string())}), T(",")},
       [] { return large_text() + "," + large_text() + ","; }},
      {"replace", kReplace, {t, T(","), T("<,>")}, [] { return lib::str_replace(large_text(), ",", "<,>"); }},
      {"hex_encode", 200, {t}, [] { return lib::hex_encode(large_text()); }},
      {"base32_encode", 202, {t}, [] { return lib::base32_encode(large_text()); }},
      {"url_encode", 206, {t}, [] { return lib::url_encode(large_text()); }},
      {"html_escape", 208, {t}, [] { return lib::html_escape_simple(large_text()); }},
      {"base64_encode", 36, {t}, [] { return lib::base64_encode(large_text()); }},
  };
  return all;
}

TEST(FreshMemory, EachLargeBuilderStopsWithinAStepOfTheFlag) {
  for (const auto& b : builders()) {
    SCOPED_TRACE(b.name);
    std::atomic<int> stop{SIGTERM};
    stdlib::Context ctx;
    ctx.interrupt = &stop;
    const Value r = stdlib::dispatch(b.id, b.args, ctx);
    EXPECT_GE(ctx.charged, kGaveUp);
    const std::string* text = r.text();
    EXPECT_TRUE(!text || text->size() <= 2 * kStep) << text->size();
  }
}

TEST(FreshMemory, APassedDeadlineStopsThemAlike) {
  for (const auto& b : builders()) {
    SCOPED_TRACE(b.name);
    stdlib::Context ctx;
    ctx.deadline = std::chrono::steady_clock::now();
    (void)stdlib::dispatch(b.id, b.args, ctx);
    EXPECT_GE(ctx.charged, kGaveUp);
  }
}

TEST(FreshMemory, BuiltAStepAtATimeIsTheWholeText) {
  for (const auto& b : builders()) {
    SCOPED_TRACE(b.name);
    std::atomic<int> stop{0};
    stdlib::Context ctx;
    ctx.interrupt = &stop;
    const Value r = stdlib::dispatch(b.id, b.args, ctx);
    EXPECT_LT(ctx.charged, kGaveUp);
    ASSERT_NE(r.text(), nullptr);
    EXPECT_TRUE(*r.text() == b.whole()) << r.text()->size();
  }
}

// split's pieces are fresh memory too: it stops at the flag, and unraised
// it gives every piece.
TEST(FreshMemory, SplitStopsAtTheFlagAndOtherwiseGivesEveryPiece) {
  const std::string text = [] {
    std::string s;
    for (int k = 0; s.size() < (1u << 20); ++k) s += std::to_string(k) + ",";
    return s;
  }();
  std::atomic<int> stop{SIGTERM};
  stdlib::Context stopped;
  stopped.interrupt = &stop;
  (void)stdlib::dispatch(kSplit, std::vector<Value>{Value(text), T(",")}, stopped);
  EXPECT_GE(stopped.charged, kGaveUp);

  stdlib::Context ctx;
  const Value r = stdlib::dispatch(kSplit, std::vector<Value>{Value(text), T(",")}, ctx);
  const List* parts = r.get_if<List>();
  ASSERT_NE(parts, nullptr);
  EXPECT_EQ(parts->size(), lib::str_split(text, ",").size());
  EXPECT_EQ(*parts->items().back().text(), "");
  EXPECT_EQ(*parts->items()[123456].text(), "123456");
}

}  // namespace
}  // namespace qorv::vm::testing
