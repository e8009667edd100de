// One more input to a shell that holds N stored statements and definitions:
// the rebuilt source through the whole pipeline and the new output shown.
// The figure to hold: under 20 ms at N = 200, growing no faster than N.
#include <benchmark/benchmark.h>

#include <string>

#include <fmt/format.h>

#include "shell/eval.h"
#include "shell/state.h"
#include "support/heap.h"

namespace {

using namespace qorv::shell;

// A mix like a working session: variables, alerts, evidence, a `do` block,
// functions, intents and check blocks (one in ten items is a definition).
ReplState stored(int n) {
  ReplState s;
  for (int i = 0; i < n; ++i) {
    switch (i % 10) {
      case 0: s.definitions.push_back(fmt::format("define f{}(x: Number)\n  return x + {}\nend", i, i)); break;
      case 1: s.statements.push_back(fmt::format("set v{} = f{}({})", i, i - 1, i)); break;
      case 2: s.statements.push_back(fmt::format("alert low \"stored alert {}\"", i)); break;
      case 3: s.statements.push_back(fmt::format("when v{} > 3\n  print(\"v{} is large\")\nend", i - 2, i - 2)); break;
      case 4: s.statements.push_back(fmt::format("do\n  firewall block \"203.0.113.{}\"\nend", i % 250)); break;
      case 5: s.statements.push_back(fmt::format("evidence record \"note {}\"", i)); break;
      case 6: s.statements.push_back(fmt::format("set t{} = \"text {{v{}}}\"", i, i - 5)); break;
      case 7: s.statements.push_back(fmt::format("each k in [1, 2, 3]\n  change v{} = v{} + k\nend", i - 6, i - 6)); break;
      case 8: s.statements.push_back(fmt::format("notify slack channel \"#soc\" message \"n{}\"", i)); break;
      case 9: s.statements.push_back(fmt::format("set w{} = [v{}, {}]", i, i - 8, i)); break;
    }
  }
  return s;
}

void BM_OneMoreInput(benchmark::State& bench) {
  const int n = static_cast<int>(bench.range(0));
  const ReplState base = stored(n);
  const Io io{[](std::string_view t) { benchmark::DoNotOptimize(t.data()); },
              [](std::string_view t) { benchmark::DoNotOptimize(t.data()); }, {}};
  const Style style(false);
  RunRules rules;
  qorv::support::prepare_heap(std::size_t{16} << 20);  // as the shell's process does at start
  for (auto _ : bench) {
    bench.PauseTiming();
    ReplState state = base;
    bench.ResumeTiming();
    state.statements.push_back("alert high \"one more\"");
    auto run = exec_entry(state, true, rules, style, io);
    if (!run) {
      bench.SkipWithError(run.error().message.c_str());
      break;
    }
    show_output(*run, state, style, io);
  }
  bench.SetComplexityN(n);
}
BENCHMARK(BM_OneMoreInput)->Arg(50)->Arg(100)->Arg(200)->Arg(400)->Arg(800)->Arg(1600)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace
