// One evidence step as the guard takes it: a chain link and a collector
// record for the same entry, with the real clock; and the journal line it
// writes before the act, with and without the step.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "evidence/chain.h"
#include "evidence/collector.h"
#include "evidence/journal.h"
#include "evidence/run_log.h"

namespace {

using namespace qorv::evidence;

constexpr int kRunLength = 4096;  // entries per simulated run

std::uint64_t now_ms() {
  const auto ms = unix_millis(system_now());
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

void BM_AppendAndRecord(benchmark::State& state) {
  const std::string detail = "Blocked 203.0.113.7 on edge firewall (rule \"deny-inbound\")";
  auto chain = std::make_unique<EvidenceChain>();
  auto collector = std::make_unique<EvidenceCollector>();
  int n = 0;
  for (auto _ : state) {
    if (n == kRunLength) {  // a new run, as each guard starts empty
      chain = std::make_unique<EvidenceChain>();
      collector = std::make_unique<EvidenceCollector>();
      n = 0;
    }
    const std::uint64_t ts = now_ms();
    (void)chain->append(EvidenceKind::Custom{"domain_call", detail}, ts);
    const auto& r = collector->record(detail, "domain_call", "runtime", Metadata{{"detail", detail}}, {});
    benchmark::DoNotOptimize(&r);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendAndRecord);

void BM_ChainAppend(benchmark::State& state) {
  EvidenceChain chain;
  for (auto _ : state) {
    if (chain.size() == kRunLength) chain = EvidenceChain{};
    (void)chain.append(EvidenceKind::Custom{"alert", "Suspicious login from 10.0.0.5"}, 1'700'000'000'000);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChainAppend);

void BM_CollectorRecord(benchmark::State& state) {
  auto collector = std::make_unique<EvidenceCollector>();
  int n = 0;
  for (auto _ : state) {
    if (n++ == kRunLength) {
      collector = std::make_unique<EvidenceCollector>();
      n = 1;
    }
    collector->record("Suspicious login from 10.0.0.5", "alert", "runtime",
                      Metadata{{"detail", "Suspicious login from 10.0.0.5"}}, {});
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollectorRecord);

void BM_Finalize(benchmark::State& state) {
  EvidenceCollector collector;
  for (int i = 0; i < state.range(0); ++i) collector.record("entry", "alert", "runtime", {}, {});
  for (auto _ : state) benchmark::DoNotOptimize(collector.finalize());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Finalize)->Arg(1000);

// A journal in the temporary directory, removed at the end.
struct TempJournal {
  std::string path = (std::filesystem::temp_directory_path() / ("qorv-bench-journal-" + std::to_string(::getpid())))
                         .string();
  Journal journal = std::move(*Journal::create(path, "bench.qorv", 0));
  ~TempJournal() { std::filesystem::remove(path); }
};

// The guard's step as a run takes it: the lean log's entry and link, then
// its journal line (one write(2)).
void BM_LogAndJournal(benchmark::State& state) {
  const std::string detail = "HIGH: Brute force suspected on host-42: failed logins";
  auto j = std::make_unique<TempJournal>();
  auto log = std::make_unique<EvidenceLog>();
  for (auto _ : state) {
    if (log->size() == kRunLength) {
      state.PauseTiming();
      j = std::make_unique<TempJournal>();
      log = std::make_unique<EvidenceLog>();
      state.ResumeTiming();
    }
    log->add("alert", detail);
    const auto& e = log->entries().back();
    benchmark::DoNotOptimize(j->journal.append(e.tag, e.detail, e.timestamp_ms, log->head()));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogAndJournal);

// The same step without the journal: what the line adds is the difference.
void BM_LogOnly(benchmark::State& state) {
  const std::string detail = "HIGH: Brute force suspected on host-42: failed logins";
  auto log = std::make_unique<EvidenceLog>();
  for (auto _ : state) {
    if (log->size() == kRunLength) log = std::make_unique<EvidenceLog>();
    log->add("alert", detail);
    benchmark::DoNotOptimize(log->head());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogOnly);

}  // namespace
