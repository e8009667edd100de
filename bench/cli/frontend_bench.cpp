// In-process figures of the run road on a generated playbook: the front end
// (read-free: lex, parse), the analyses, and the compiler with `_init_args`.
#include <benchmark/benchmark.h>

#include <string>

#include "cli/commands.h"
#include "cli/pipeline.h"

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
  for (auto _ : state) {
    auto tokens = qorv::cli::lex_source(src);
    auto program = qorv::cli::parse_tokens(std::move(*tokens));
    auto sem = qorv::cli::check_semantics(*program);
    auto intents = qorv::cli::check_intents(*program);
    auto module = qorv::cli::compile_program(*program);
    qorv::cli::insert_init_args(*module, {});
    benchmark::DoNotOptimize(module->functions.size());
    benchmark::DoNotOptimize(sem.has_value() && intents.has_value());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_FrontEndAndCompile)->Arg(64 << 10)->Arg(5 << 20)->Unit(benchmark::kMillisecond);

// One stage at a time on the 5 MB playbook, to see where the time goes.
enum Stage { kLexParse, kSemantics, kIntents, kCompile };

void BM_Stage(benchmark::State& state) {
  const std::string src = playbook(5 << 20);
  auto program = qorv::cli::parse_tokens(std::move(*qorv::cli::lex_source(src)));
  for (auto _ : state) {
    switch (state.range(0)) {
      case kLexParse: {
        auto p = qorv::cli::parse_tokens(std::move(*qorv::cli::lex_source(src)));
        benchmark::DoNotOptimize(p.has_value());
        break;
      }
      case kSemantics: benchmark::DoNotOptimize(qorv::cli::check_semantics(*program).has_value()); break;
      case kIntents: benchmark::DoNotOptimize(qorv::cli::check_intents(*program).has_value()); break;
      case kCompile: benchmark::DoNotOptimize(qorv::cli::compile_program(*program)->functions.size()); break;
    }
  }
}
BENCHMARK(BM_Stage)
    ->ArgName("stage")
    ->Arg(kLexParse)
    ->Arg(kSemantics)
    ->Arg(kIntents)
    ->Arg(kCompile)
    ->Unit(benchmark::kMillisecond);

}  // namespace
