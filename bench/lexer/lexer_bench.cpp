// Tokenizing throughput on a generated playbook of a few megabytes.
#include <benchmark/benchmark.h>

#include <string>

#include "lexer/lexer.h"

namespace {

// Realistic text: checks, intents, do blocks, strings with escapes and
// interpolation, comments, numbers, durations and emoji markers.
std::string make_playbook(std::size_t target_bytes) {
  std::string s;
  // The loop checks the size before each section, so the text runs past the target by up to one
  // section; the 4096 spare bytes hold that last one without a reallocation.
  s.reserve(target_bytes + 4096);
  for (std::size_t i = 0; s.size() < target_bytes; ++i) {
    const std::string n = std::to_string(i);
    s += "-- Playbook section " + n + ": contain lateral movement from compromised hosts\n";
    s += "\xF0\x9F\x9B\xA1\xEF\xB8\x8F check contain_host_" + n + " intent \"isolate-" + n + "\" do\n";
    s += "  set threshold = " + std::to_string(i % 97 + 3) + "\n";
    // Always two digits after the point: i % 89 + 10 runs from 10 to 98, so the fractions read
    // 0.10 to 0.98.
    s += "  set ratio = 0." + std::to_string(i % 89 + 10) + "\n";
    s += "  set src_ip = \"10.0." + std::to_string(i % 256) + "." + std::to_string(i % 200) + "\"\n";
    s += "  when alert.severity >= threshold and host.tags != [\"lab\", \"test\"] then\n";
    s += "    \xF0\x9F\x9A\xA8 alert critical \"Host {host.name} beaconing to {src_ip}\\n\\tseen " + n +
         " times\"\n";
    s += "    isolate host.id for 30 minutes\n";
    s += "    block ip src_ip on firewall for 2 hours -- temporary block\n";
    s += "    evidence record \"net-flow\" with { host: host.name, count: " + n + ", score: 7.5 }\n";
    s += "  otherwise\n";
    s += "    notify slack channel \"#soc-alerts\" message \"low risk on {host.name}\"\n";
    s += "    wait 5 seconds\n";
    s += "  end\n";
    s += "  each user in incident.users do\n";
    s += "    revoke user.sessions\n";
    s += "    rotate user.credentials -- forces a new password\n";
    s += "    \xE2\x9A\xA1 reset user.mfa\n";
    s += "  end\n";
    s += "end\n\n";
  }
  return s;
}

void BM_Tokenize(benchmark::State& state) {
  // The argument is in MiB: 4 << 20 asks for 4,194,304 bytes, and the text ends on the first whole
  // section at or past that.
  const std::string src = make_playbook(static_cast<std::size_t>(state.range(0)) << 20);
  std::size_t tokens = 0;
  for (auto _ : state) {
    auto r = qorv::lexer::tokenize(src);
    if (!r) {
      // Ends the run on a lexing error, so no throughput is reported for text that was only partly
      // tokenized.
      state.SkipWithError(r.error().message().c_str());
      return;
    }
    // Each iteration lexes the same text, so the last count stands for all. The result is freed at
    // the end of the loop body, inside the timing.
    tokens = r->size();
    benchmark::DoNotOptimize(r->data());
  }
  // Counts the real length of the text, since it overshoots the requested size.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["bytes"] = static_cast<double>(src.size());
}
BENCHMARK(BM_Tokenize)->Arg(4)->Unit(benchmark::kMillisecond);

// A playbook of ordinary size, lexed over and over as a server would: the
// token storage comes back from the allocator warm.
void BM_TokenizeSmall(benchmark::State& state) {
  // The argument is in KiB here: 64 << 10 is 65,536 bytes.
  const std::string src = make_playbook(static_cast<std::size_t>(state.range(0)) << 10);
  for (auto _ : state) {
    auto r = qorv::lexer::tokenize(src);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_TokenizeSmall)->Arg(64);

// Uses the same text and size as BM_Tokenize but goes through lex(), so the two figures can be
// compared directly.
void BM_Lex(benchmark::State& state) {
  const std::string src = make_playbook(static_cast<std::size_t>(state.range(0)) << 20);
  for (auto _ : state) {
    auto r = qorv::lexer::lex(src);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}
BENCHMARK(BM_Lex)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace
