// The calibration of the builtins' cost model: for a heavy call of each
// family, and for the hostile shapes whose work is far above their
// arguments' sizes (hostile_*), the time one budget unit stands for
// ("time_per_unit", aimed at 50 ns or less, so a budget of N bounds a run to
// about N x 50 ns). A family whose figure is far above the aim needs a
// larger weight in vm/stdlib_dispatch.cpp; a search paced by its time pays
// at TimedWork's rate, within its slack of the aim.
//
//   build/release/bench/vm/bench_builtin_cost --benchmark_min_time=0.2
#include <benchmark/benchmark.h>

#include <re2/re2.h>

#include <string>
#include <vector>

#include "ir/builtins.h"
#include "stdlib/regex.h"
#include "values/stdlib.h"

namespace {

using qorv::vm::List;
using qorv::vm::Object;
using qorv::vm::Value;
namespace stdlib = qorv::vm::stdlib;

Value text_of(std::size_t bytes, std::string_view unit = "ab,c") {
  std::string s;
  while (s.size() < bytes) s += unit;
  return Value(std::move(s));
}

Value list_of(std::size_t n, bool texts) {
  std::vector<Value> v;
  v.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    v.emplace_back(texts ? Value("item-" + std::to_string((i * 7919) % n)) : Value(double((i * 7919) % n)));
  return Value::list(std::move(v));
}

Value object_of(std::size_t n) {
  Object o;
  for (std::size_t i = 0; i < n; ++i) o.insert("key-" + std::to_string(i), Value(double(i)));
  return Value(std::move(o));
}

Value json_text(std::size_t n) {
  std::string s = "[";
  for (std::size_t i = 0; i < n; ++i) s += i ? ",{\"k\":\"v\"}" : "{\"k\":\"v\"}";
  return Value(s + "]");
}

// A list nested `levels` deep whose two items at each level are one shared
// storage: 2^levels leaves in `levels` allocations.
Value doubled(std::size_t levels) {
  Value l = Value::list({Value("0123456789")});
  for (std::size_t i = 0; i < levels; ++i) l = Value::list({l, l});
  return l;
}

// `n` copies of one value in a list.
Value copies(std::size_t n, const Value& v) { return Value::list(std::vector<Value>(n, v)); }

// One call of `name` on `args` per iteration; the units it charges set the rate.
void run(benchmark::State& state, std::string_view name, std::vector<Value> args) {
  const auto id = qorv::ir::builtin_id(name);
  if (!id) {
    state.SkipWithError("no such builtin");
    return;
  }
  stdlib::Context ctx;
  ctx.out = [](std::string_view) {};
  std::uint64_t units = 0;
  for (auto _ : state) {
    ctx.charged = 0;
    stdlib::charge_args(*id, args, ctx);
    Value r = stdlib::dispatch(*id, args, ctx);
    stdlib::charge_result(*id, r, ctx);
    units += ctx.charged;
    benchmark::DoNotOptimize(r);
  }
  state.counters["units"] = benchmark::Counter(double(units) / double(state.iterations()));
  state.counters["time_per_unit"] =
      benchmark::Counter(double(units), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// A search at its worst: RE2's DFA gives up (too many states) and its NFA
// steps the program on every byte. A regex call is refused before it starts
// when bytes x (instructions + 256) / 64 (kBaseSteps and kStepsPerUnit in
// the regex builtins) is more than the run has left, so
// "time_per_worst_unit" must stay under 100 ns (twice what a unit stands for).
void regex_worst(benchmark::State& state, std::string text, std::string pattern) {
  const auto translated = qorv::stdlib::regex_to_re2(pattern);
  RE2::Options o;
  o.set_log_errors(false);
  o.set_max_mem(1 << 20);
  RE2 re(*translated, o);
  if (!re.ok()) {
    state.SkipWithError("pattern does not compile");
    return;
  }
  const double program = re.ProgramSize() + re.ReverseProgramSize();
  for (auto _ : state) benchmark::DoNotOptimize(RE2::PartialMatch(text, re));
  const double worst_units = double(text.size() + 1) * (program + 256) / 64;
  state.counters["program"] = program;
  state.counters["time_per_worst_unit"] = benchmark::Counter(
      worst_units * double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

std::string alternatives(std::size_t n) {
  std::string p;
  for (std::size_t i = 0; i < n; ++i) p += (i ? "|w" : "w") + std::to_string(i) + "x[a-z]+y";
  return p;
}

std::string ab_text(std::size_t n) {
  std::string s;
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1103515245 + 12345;
    s.push_back((x >> 16) & 1 ? 'a' : 'b');
  }
  return s;
}

BENCHMARK_CAPTURE(regex_worst, alternatives, std::string(1 << 20, 'w') + "0x", alternatives(1000))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(regex_worst, dfa_states, ab_text(1 << 18), "(a|b)*a(a|b){24}c")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(regex_worst, glob_stars, std::string(100000, 'a'), "^.*a.{1000}$")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(regex_worst, classes, ab_text(1 << 16), "(\\w|\\s)*a(\\w|\\s){12}\\d")
    ->Unit(benchmark::kMillisecond);

constexpr std::size_t kText = 1 << 20;
constexpr std::size_t kItems = 100'000;

#define CASE(label, name, ...) \
  BENCHMARK_CAPTURE(run, label, name, std::vector<Value>{__VA_ARGS__})->Unit(benchmark::kMicrosecond)

// Text and lists.
CASE(upper_ascii, "upper", text_of(kText));
CASE(upper_accented, "upper", text_of(kText, "\xc3\xa9\xc3\xa0"));
CASE(trim, "trim", text_of(kText));
CASE(contains, "contains", text_of(kText), Value("zz"));
CASE(replace, "replace", text_of(kText), Value("b"), Value("xyz"));
CASE(split, "split", text_of(kText), Value(","));
CASE(join, "join", list_of(kItems, true), Value("-"));
CASE(sort_numbers, "sort", list_of(kItems, false));
CASE(sort_texts, "sort", list_of(kItems, true));
CASE(unique, "unique", list_of(kItems, true));
CASE(repeat, "repeat", Value("abc"), Value(double(kText / 3)));
CASE(levenshtein, "levenshtein", text_of(2000), text_of(2000, "ba"));
CASE(levenshtein_long, "levenshtein", text_of(20000, "abcd"), text_of(20000, "dcba"));
CASE(slug, "slug", text_of(kText, "Ab C"));
CASE(titlecase, "titlecase", text_of(kText, "ab c"));
// Regular expressions (compiled on each call) and globs.
CASE(regex_find_all, "regex_find_all", text_of(kText), Value("[a-b]+"));
CASE(regex_replace_all, "regex_replace_all", text_of(kText), Value("b|c"), Value("$0$0"));
CASE(regex_split, "regex_split", text_of(kText), Value(","));
CASE(regex_long_pattern, "regex_is_match", Value("zzz"), text_of(kText, "a|b|"));
CASE(glob, "glob_is_match", text_of(kText), Value("*a*b*c*"));
// Maps.
CASE(map_keys, "map_keys", object_of(kItems));
CASE(map_items, "map_items", object_of(kItems));
CASE(map_extend, "map_extend", object_of(kItems), object_of(1000));
CASE(map_put_shared, "map_put", object_of(kItems), Value("k"), Value(1.0));
CASE(append_shared, "append", list_of(kItems, false), Value(1.0));
// Hashing and codecs.
CASE(sha256, "sha256", text_of(kText));
CASE(base64_encode, "base64_encode", text_of(kText));
CASE(hex_encode, "hex_encode", text_of(kText));
CASE(base58_encode, "base58_encode", text_of(4096));
CASE(base58_encode_long, "base58_encode", text_of(20000));
CASE(base58_decode_long, "base58_decode", text_of(20000, "zZ9a"));
CASE(url_encode, "url_encode", text_of(kText, "a b/"));
CASE(html_escape, "html_escape", text_of(kText, "<a>&"));
CASE(utf16_encode, "utf16_encode", text_of(kText));
CASE(entropy, "entropy", text_of(kText));
// Hostile shapes: the work is far above what the arguments' sizes show.
// Leftmost-first matching scans the rest of the text for each match.
CASE(hostile_regex_find_all, "regex_find_all", text_of(20000, "a"), Value("a*b|a"));
CASE(hostile_regex_replace_all, "regex_replace_all", text_of(20000, "a"), Value("a*b|a"), Value("x"));
CASE(hostile_regex_split, "regex_split", text_of(20000, "a"), Value("a*b|a"));
// Unicode classes compile to large programs; past the cache's pattern size
// every call compiles again.
CASE(hostile_regex_program, "regex_is_match", text_of(4096, "\xc3\xa9"), text_of(4100, "\\w"));
CASE(hostile_regex_big_program, "regex_is_match", Value("x"), Value(std::string(300, 'x') + *text_of(300, "\\w").text() + std::string(4000, 'x')));
CASE(hostile_regex_classes, "regex_find_all", text_of(kText, "\xc3\xa9 "), Value("\\w\\w\\w\\w\\w\\w\\w\\w"));
// A long needle that almost matches at every place.
CASE(hostile_contains, "contains", text_of(kText, "a"), Value(std::string(kText / 2, 'a') + "b"));
CASE(hostile_split, "split", text_of(kText, "a"), Value(std::string(kText / 2, 'a') + "b"));
CASE(hostile_replace, "replace", text_of(kText, "a"), Value(std::string(kText / 2, 'a') + "b"), Value("x"));
// Items that share one storage many times over.
CASE(hostile_unique, "unique", copies(100, doubled(16)));
CASE(hostile_join, "join", copies(100, doubled(12)), Value(","));
CASE(hostile_csv_write, "csv_write", copies(1000, list_of(1000, true)));
CASE(hostile_bytes, "bytes", Value(double(1 << 20)));
// A key shown in full to be looked up: a list of one number doubled 20 times.
CASE(hostile_map_key, "map_get", Value(Object()), [] {
  Value l = Value::list({Value(1.0)});
  for (int i = 0; i < 20; ++i) l = Value::list({l, l});
  return l;
}());
CASE(hostile_json_write, "json_write", doubled(16));
CASE(hostile_glob, "glob_is_match", text_of(100000, "a"), Value("*a" + std::string(1000, '?')));
// Data formats.
CASE(json_write, "json_write", list_of(kItems, true));
CASE(json_read, "json_read", json_text(kItems));
CASE(csv_read, "csv_read", text_of(kText, "a,b,c\n"));
CASE(toml_read, "toml_read", text_of(kText / 4, "k = 1\n"));
CASE(yaml_read, "yaml_read", text_of(kText / 4, "- a\n"));
CASE(xml_read, "xml_read", Value("<a>" + std::string(kText, 'x') + "</a>"));
CASE(ini_read, "ini_read", text_of(kText / 4, "k=v\n"));
CASE(msgpack_encode, "msgpack_encode", list_of(kItems, true));

}  // namespace
