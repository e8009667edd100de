// Lex + parse of a generated playbook of about 5 MB whose values are nearly
// all phrase expressions (time, tooling, text, mathematics, files, maps,
// streams, encodings). Compare with BM_LexParse of bench_parser, which
// measures an ordinary playbook whose check blocks hold about 7 statements;
// the argument is the number of statements per check block. Read the
// medians of one case per process (--benchmark_filter): qorv parses once per
// process, and a case that follows others in the same process finds the
// general allocator's heap fragmented by their trees.
#include <benchmark/benchmark.h>

#include <array>
#include <string>

#include "lexer/lexer.h"
#include "parser/parser.h"
#include "support/heap.h"

namespace {

// qorv readies the heap this way before reading a large playbook; the
// benchmark measures the front end under the same conditions.
void prepare_heap_like_qorv(const std::string& src) { qorv::support::prepare_heap(src.size() * 128); }

constexpr std::array kValues = {
    "write date with time_format in now",
    "time passed started_at today",
    "random in range 1 10 + random whole number",
    "show info \"scanning \" + host_name",
    "unwrap value cached_score or default_score",
    "TEXT is empty user_name",
    "lower text trim start user_name",
    "remove duplicates from list source_hosts",
    "join text source_hosts with \", \"",
    "replace in text message \"password\" with \"***\"",
    "square root variance + minimum low_mark high_mark * maximum first_seen last_seen",
    "arc tangent two delta_y delta_x - power with integer 2 8",
    "log base ten event_count + hyperbolic cosine time_delta",
    "read file lines \"/var/log/auth.log\"",
    "Make temp file \"scan-report\"",
    "Is absolute path full path report_path",
    "file exists report_path and can read report_path",
    "get access rule_name in firewall_rules",
    "put key \"source_ip\" value address in map seen_hosts",
    "find all \"[0-9]+\" in log_line",
    "take first 5 from sort list risk_scores",
    "use this this when none cached_score 0",
    "read exact 16 from standard input",
    "encode base64 decode hex file_digest",
    "relative path target_path project_root",
    "map has key host_name in seen_hosts",
    "mix between 0 100 by threat_ratio",
    "first in list source_hosts + last source_hosts",
};

// The same trees written as plain calls: the cost of the phrases themselves
// is the difference between the two cases.
constexpr std::array kCalls = {
    "format_time(now(), time_format)",
    "elapsed(started_at, today())",
    "range(1, 10) + int()",
    "log_info(\"scanning \" + host_name)",
    "unwrap_or(cached_score, default_score)",
    "len(user_name) == 0",
    "lower(trim_start(user_name))",
    "unique(source_hosts)",
    "join(source_hosts, \", \")",
    "replace(message, \"password\", \"***\")",
    "sqrt(variance) + min(low_mark, high_mark) * max(first_seen, last_seen)",
    "atan2(delta_y, delta_x) - powi(2, 8)",
    "log10(event_count) + cosh(time_delta)",
    "fs_read_lines(\"/var/log/auth.log\")",
    "fs_tempfile(\"scan-report\")",
    "path_is_absolute(path_full(report_path))",
    "fs_exists(report_path) and perm_can_read(report_path)",
    "map_get(firewall_rules, rule_name)",
    "map_put(seen_hosts, \"source_ip\", address)",
    "regex_find_all(log_line, \"[0-9]+\")",
    "take(sort(risk_scores), 5)",
    "unwrap_or(cached_score, 0)",
    "stream_read_exact(stdin(), 16)",
    "base64_encode(hex_decode(file_digest))",
    "path_relative(target_path, project_root)",
    "map_contains_key(seen_hosts, host_name)",
    "lerp(0, 100, threat_ratio)",
    "first(source_hosts) + last(source_hosts)",
};

// Check blocks of `per_block` statements, cycling through every value.
template <class Values>
std::string playbook(const Values& values, std::size_t target_bytes, std::size_t per_block) {
  std::string s = "-- generated phrase-dense playbook\n";
  for (std::size_t i = 0; s.size() < target_bytes; ++i) {
    s += "check Phrases_" + std::to_string(i) + "\n";
    for (std::size_t k = 0; k < per_block; ++k) {
      s += "  set v";
      s += std::to_string(k);
      s += " = ";
      s += values[(i * per_block + k) % values.size()];
      s += '\n';
    }
    s += "end\n\n";
  }
  return s;
}

void BM_LexParsePhrases(benchmark::State& state) {
  const std::string src = playbook(kValues, 5 * 1024 * 1024, static_cast<std::size_t>(state.range(0)));
  prepare_heap_like_qorv(src);
  const auto token_count = static_cast<double>(qorv::lexer::lex(src)->size());
  for (auto _ : state) {
    auto program = qorv::parser::parse_source(src);
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["tokens"] = benchmark::Counter(token_count * static_cast<double>(state.iterations()),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LexParsePhrases)
    ->Arg(7)
    ->Arg(28)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_LexParseCalls(benchmark::State& state) {
  const std::string src = playbook(kCalls, 5 * 1024 * 1024, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto program = qorv::parser::parse_source(src);
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_LexParseCalls)
    ->Arg(7)
    ->Arg(28)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The two halves apart, to tell a slow matcher from a slow lexer.
void BM_LexOnlyPhrases(benchmark::State& state) {
  const std::string src = playbook(kValues, 5 * 1024 * 1024, static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    auto tokens = qorv::lexer::lex(src);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_LexOnlyPhrases)->Arg(7)->Arg(28)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ParseOnlyPhrases(benchmark::State& state) {
  const std::string src = playbook(kValues, 5 * 1024 * 1024, static_cast<std::size_t>(state.range(0)));
  const auto tokens = *qorv::lexer::lex(src);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = tokens;
    state.ResumeTiming();
    auto program = qorv::parser::parse(std::move(copy));
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_ParseOnlyPhrases)->Arg(7)->Arg(28)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
