// sort and unique of up to 100,000 elements and regex_replace_all over up to
// 1 MB of text, through the dispatch as a playbook reaches them. The
// complexity fits show how each grows with its input.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "values/stdlib.h"
#include "values/value.h"

namespace {

using qorv::vm::Value;
namespace stdlib = qorv::vm::stdlib;

constexpr std::uint16_t kSort = 21, kUnique = 22, kRegexReplaceAll = 53;

// Numbers with a sprinkling of texts, as logs of mixed fields give.
Value mixed_list(std::size_t n, std::size_t distinct) {
  std::mt19937_64 rng(42);
  std::uniform_int_distribution<std::size_t> pick(0, distinct - 1);
  std::vector<Value> items;
  items.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t k = pick(rng);
    if (k % 8 == 0)
      items.emplace_back("host-" + std::to_string(k));
    else
      items.emplace_back(static_cast<double>(k) - static_cast<double>(distinct) / 2 + 0.25);
  }
  return Value::list(std::move(items));
}

void BM_Sort(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<Value> args = {mixed_list(n, n)};
  for (auto _ : state) benchmark::DoNotOptimize(stdlib::dispatch(kSort, args));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Sort)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);

void BM_Unique(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<Value> args = {mixed_list(n, n / 2)};
  for (auto _ : state) benchmark::DoNotOptimize(stdlib::dispatch(kUnique, args));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Unique)->RangeMultiplier(10)->Range(1000, 100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Log-like lines with addresses and numbers every few words.
std::string log_text(std::size_t bytes) {
  std::string s;
  s.reserve(bytes + 80);
  for (std::size_t i = 0; s.size() < bytes; ++i)
    s += "conn from 10.0." + std::to_string(i % 256) + "." + std::to_string(i % 200) +
         " user=admin" + std::to_string(i % 97) + " status=ok\n";
  s.resize(bytes);
  return s;
}

void run_replace_all(benchmark::State& state, const std::vector<Value>& args);

void BM_RegexReplaceAll(benchmark::State& state, const char* pattern, const char* replacement) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::vector<Value> args = {Value(log_text(bytes)), Value(pattern), Value(replacement)};
  run_replace_all(state, args);
}

void run_replace_all(benchmark::State& state, const std::vector<Value>& args) {
  for (auto _ : state) benchmark::DoNotOptimize(stdlib::dispatch(kRegexReplaceAll, args));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetComplexityN(state.range(0));
}
BENCHMARK_CAPTURE(BM_RegexReplaceAll, address, R"((\d+)\.(\d+)\.(\d+)\.(\d+))", "$4.$3.$2.$1")
    ->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_RegexReplaceAll, unicode_word, R"(user=(\w+))", "user=<${1}>")
    ->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Patterns that make a backtracking engine take exponential time, over a run
// of the letter they repeat.
void BM_RegexReplaceAllHostile(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::vector<Value> args = {Value(std::string(bytes, 'a')), Value("(a|aa)*c|(a+a+)+b|x"), Value("-")};
  run_replace_all(state, args);
}
BENCHMARK(BM_RegexReplaceAllHostile)
    ->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// The known limit of leftmost-first iteration: every match of "a" must first
// rule out the longer "a*b" to the end of the run, so the matches cost
// quadratic time in the run's length.
void BM_RegexReplaceAllLookahead(benchmark::State& state) {
  const auto bytes = static_cast<std::size_t>(state.range(0));
  const std::vector<Value> args = {Value(std::string(bytes, 'a')), Value("a*b|a"), Value("-")};
  run_replace_all(state, args);
}
BENCHMARK(BM_RegexReplaceAllLookahead)
    ->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNSquared);

}  // namespace
