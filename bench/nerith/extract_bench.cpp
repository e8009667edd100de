// Indicator extraction over generated incident logs of 100 KB to 10 MB:
// throughput should stay flat as the log grows (one linear scan per kind).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "nerith/ioc.h"

namespace {

// Log lines in the shape of a SIEM export: mostly prose, some indicators of
// every kind, some near misses (bad octets, 40-digit hashes, lower-case cve).
std::string make_log(std::size_t bytes) {
  static const char* kLines[] = {
      "2025-03-04T05:06:07Z sshd[4242]: Failed password for invalid user admin from 203.0.113.{} port 51022 ssh2\n",
      "2025-03-04T05:06:08Z proxy: GET https://cdn{}.example.com/assets/app.js?v=3 200 \"Mozilla/5.0\"\n",
      "2025-03-04T05:06:09Z edr: process hash e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b78{}b855 quarantined\n",
      "2025-03-04T05:06:10Z mail: message from alerts.{}@corp-mail.example.org flagged, md5 d41d8cd98f00b204e9800998ecf8{}27e\n",
      "2025-03-04T05:06:11Z vuln: host web{}.internal.example.net matches CVE-2024-{}3400 (critical)\n",
      "2025-03-04T05:06:12Z fw: dropped 10.0.{}.999 -> 192.168.1.256 sha1 da39a3ee5e6b4b0d3255bfef95601890afd80709\n",
      "2025-03-04T05:06:13Z note: analyst reviewed the queue, nothing further to report on shift {} cve-2021-1\n",
      "2025-03-04T05:06:14Z app: user session renewed for account {} after token refresh with no anomalies\n",
  };
  std::string out;
  out.reserve(bytes + 256);
  std::uint64_t n = 0;
  while (out.size() < bytes) {
    // Each {} of the pattern becomes the digit, appended piece by piece.
    const std::string_view pattern = kLines[n % 8];
    const char digit = static_cast<char>('0' + n % 10);
    for (std::size_t from = 0;;) {
      const std::size_t at = pattern.find("{}", from);
      out.append(pattern.substr(from, at - from));
      if (at == std::string_view::npos) break;
      out += digit;
      from = at + 2;
    }
    ++n;
  }
  out.resize(bytes);
  return out;
}

void BM_ExtractIocs(benchmark::State& state) {
  const std::string log = make_log(static_cast<std::size_t>(state.range(0)));
  std::size_t found = 0;
  benchmark::DoNotOptimize(qorv::nerith::extract_iocs("warm up 10.0.0.1"));
  for (auto _ : state) {
    auto iocs = qorv::nerith::extract_iocs(log);
    found = iocs.size();
    benchmark::DoNotOptimize(iocs);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.counters["iocs"] = static_cast<double>(found);
}
BENCHMARK(BM_ExtractIocs)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
