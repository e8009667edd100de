// Lex + parse of a generated playbook of about 5 MB (check blocks with
// control statements, domain actions, interpolated texts and expressions),
// and of one small playbook parsed over and over, as a server sees requests.
// Every case frees what it built inside the timed region: tearing the tree
// down is part of the cost. The heap is readied as qorv readies it for a
// large playbook. Each case runs several repetitions; read the
// median (wall clock: the allocator's page faults count too).
#include <benchmark/benchmark.h>

#include <string>

#include "lexer/lexer.h"
#include "parser/parser.h"
#include "support/heap.h"

namespace {

// qorv readies the heap this way before reading a large playbook; the
// benchmark measures the front end under the same conditions.
void prepare_heap_like_qorv(const std::string& src) { qorv::support::prepare_heap(src.size() * 128); }

std::string playbook(std::size_t target_bytes) {
  std::string s =
      "-- generated playbook\n"
      "import \"lib/common.qorv\"\n"
      "intent Containment {\n  max_targets 5\n  time_limit 10 minutes\n"
      "  allowed_actions [block, isolate]\n  requires_approval mfa\n}\n"
      "record Host\n  name: Text\n  ip: IP\n  tags: List[Text]\nend\n";
  for (std::size_t i = 0; s.size() < target_bytes; ++i) {
    const std::string n = std::to_string(i);
    s += "define score_" + n + "(host: Host, weight: Number): Number\n"
         "  return host.risk * weight + " + n + " / 2\n"
         "end\n\n"
         "check Incident_" + n + " intent Containment\n"
         "  -- triage\n"
         "  set threshold: Number = " + n + " * 3 + 1\n"
         "  set hosts = [\"web-" + n + "\", \"db-" + n + "\", event.source.host]\n"
         "  set note = \"host {event.host} scored {score_" + n + "(event.host, 2)}\"\n"
         "  when event.severity is \"high\" and not event.muted or event.count > threshold then\n"
         "    \xe2\x9a\xa1 firewall block ip event.source.ip\n"
         "    edr isolate host event.host\n"
         "  otherwise\n"
         "    change threshold = threshold - 1\n"
         "  end\n"
         "  do\n"
         "    each h in hosts\n"
         "      iam revoke sessions h {reason: \"containment\", ticket: " + n + "}\n"
         "    end\n"
         "  end\n"
         "  try\n"
         "    set data = fetch_json(\"https://intel.example/\" + event.hash)\n"
         "  catch err\n"
         "    wait 5 seconds\n"
         "  end\n"
         "  while threshold > 0\n"
         "    change threshold = threshold - random bytes 1\n"
         "  end\n"
         "end\n\n";
  }
  return s;
}

void BM_LexParse(benchmark::State& state) {
  const std::string src = playbook(5 * 1024 * 1024);
  prepare_heap_like_qorv(src);
  for (auto _ : state) {
    auto program = qorv::parser::parse_source(src);
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_LexParse)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

void BM_LexOnly(benchmark::State& state) {
  const std::string src = playbook(5 * 1024 * 1024);
  prepare_heap_like_qorv(src);
  for (auto _ : state) {
    auto tokens = qorv::lexer::lex(src);
    benchmark::DoNotOptimize(tokens);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_LexOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// The token list is copied outside the timed region; parsing, freeing the
// tokens (the parser owns them) and freeing the tree are timed.
void BM_ParseOnly(benchmark::State& state) {
  const std::string src = playbook(5 * 1024 * 1024);
  prepare_heap_like_qorv(src);
  const auto tokens = *qorv::lexer::lex(src);
  for (auto _ : state) {
    state.PauseTiming();
    auto copy = tokens;
    state.ResumeTiming();
    {
      auto program = qorv::parser::parse(std::move(copy));
      if (!program) state.SkipWithError(program.error().message().c_str());
      benchmark::DoNotOptimize(program);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_ParseOnly)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// One realistic playbook of about 1.3 KB (imports, an intent, a record, a
// function and a check), lexed and parsed afresh per request.
void BM_LexParseSmall(benchmark::State& state) {
  const std::string src = playbook(1000);
  for (auto _ : state) {
    auto program = qorv::parser::parse_source(src);
    if (!program) state.SkipWithError(program.error().message().c_str());
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
  state.counters["bytes"] = static_cast<double>(src.size());
}
BENCHMARK(BM_LexParseSmall)
    ->Unit(benchmark::kMicrosecond)
    ->MinTime(0.5)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace
