// In-process figures of the front end on a generated playbook: the run road
// (lex, parse, the checks, the compiler and `_init_args`) and the checks
// alone.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/commands.h"
#include "cli/pipeline.h"
#include "frontend/frontend.h"
#include "lexer/lexer.h"
#include "parser/parser.h"

namespace {

std::string playbook(std::size_t size) {
  std::string s = "check start\n  stop\nend\n\n";
  for (std::size_t i = 0; s.size() < size; ++i) {
    const std::string n = std::to_string(i);
    s += "check c" + n + "\n  set a = " + n + " + 1\n  set b = a * 2\n  when b > 10\n    print(\"big " + n +
         "\")\n  end\n  print(a)\n  print(b)\nend\n\n";
  }
  return s;
}

void BM_FrontEndAndCompile(benchmark::State& state) {
  const std::string src = playbook(static_cast<std::size_t>(state.range(0)));
  const qorv::frontend::Rules rules;
  for (auto _ : state) {
    auto out = qorv::frontend::run_stages(src, "bench.qorv", rules);
    qorv::cli::insert_init_args(*out.module, {});
    benchmark::DoNotOptimize(out.module->functions.size());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_FrontEndAndCompile)->Arg(64 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

// Lex, parse and the checks with no compile: the whole program kept
// (streamed:0), or each item let go once checked, as `guard` runs them.
void BM_ChecksOnly(benchmark::State& state) {
  const std::string src = playbook(5 << 20);
  qorv::frontend::Rules rules;
  rules.compile = qorv::frontend::Rules::Compile::Never;
  rules.keep_program = state.range(0) == 0;
  for (auto _ : state) benchmark::DoNotOptimize(qorv::frontend::run_stages(src, "bench.qorv", rules).findings.size());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_ChecksOnly)->ArgName("streamed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What streaming costs before the checks: the lexer alone, then the lexer
// and the parser with each item let go at once.
void BM_Streamed(benchmark::State& state) {
  const std::string src = playbook(5 << 20);
  for (auto _ : state) {
    std::size_t n = 0;
    if (state.range(0) == 0) {
      qorv::lexer::TokenStream s(src);
      std::vector<qorv::lexer::Token> batch(256);
      while (!s.done()) n += s.read(batch.data(), batch.size());
    } else {
      qorv::parser::Parser p{qorv::lexer::TokenStream(src)};
      while (auto item = p.parse_item()) {
        if (!*item) break;
        ++n;
      }
    }
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_Streamed)->ArgName("parse")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One stage at a time on the 5 MB playbook, to see where the time goes.
enum Stage { kLexParse, kChecks, kCompile };

void BM_Stage(benchmark::State& state) {
  const std::string src = playbook(5 << 20);
  const auto program = qorv::frontend::parse(src);
  qorv::frontend::Rules checks_only;
  checks_only.compile = qorv::frontend::Rules::Compile::Never;
  for (auto _ : state) {
    switch (state.range(0)) {
      case kLexParse: benchmark::DoNotOptimize(qorv::frontend::parse(src).has_value()); break;
      case kChecks:  // analysis, intents and exclusions (the program copy included)
        benchmark::DoNotOptimize(qorv::frontend::run_stages(*program, "bench.qorv", checks_only).findings.size());
        break;
      case kCompile: benchmark::DoNotOptimize(qorv::frontend::compile(*program)->functions.size()); break;
    }
  }
}
BENCHMARK(BM_Stage)->ArgName("stage")->Arg(kLexParse)->Arg(kChecks)->Arg(kCompile)->Unit(benchmark::kMillisecond);

}  // namespace
