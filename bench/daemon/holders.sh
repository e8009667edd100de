#!/usr/bin/env bash
# The daemon's routes beside what one client holds rather than runs, side by
# side with the same figures unloaded, in one run: wrk from 127.0.0.1 posts
# events (one matching one-alert playbook) and gets /health (8 connections
# each) while bench/holders.py from other loopback addresses
#   held   keeps 128 heads announcing 2 MiB events it trickles,
#   churn  opens connections as fast as it can and uploads 1 MB events at
#          1.25 MB/s beside them.
# Goal: every ordinary request answered (no 503, no reset) at p99 <= 50 ms.
# Listens on 127.0.0.1 only.
#
# Figures (release, 5 s each, the shared 8-core machine at load 42-45 from
# other work; ordinary from 127.0.0.1, wrk 2 threads x 8 connections):
#   beside       POST /events p99   GET /health p99   ordinary errors   attacker
#   nothing        238.2 ms (warm-up)    13.1 ms          0
#   held            53.4 ms              11.4 ms          0           128 heads; 63 cut idle past 5 s
#   churn           37.1 ms              63.2 ms          0           6,383 connections/s; 17 of 17 uploads 200
# Before: 128 held heads made every event and /health of other clients 503.
#
# Usage: bench/daemon/holders.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10. Needs wrk and python3.
set -euo pipefail

source "$(dirname "$0")/../wrk_lib.sh"

mkdir -p "$work/playbooks"
cat >"$work/playbooks/brute.qorv" <<'QORV'
-- @triggers: BruteForce
-- @priority: 10
check brute_force
  alert high "Brute force from {event_source_ip} against {event.hostname}"
end
QORV

(cd "$work" && exec setsid "$qorv" --no-color daemon -p 0 -d playbooks --reload-interval 0 >"$work/qorv.out" 2>"$work/qorv.err") &
pid=$!
port=
for _ in $(seq 400); do
  port=$(sed -n 's/.*listening on http:\/\/[^:]*:\([0-9]*\).*/\1/p' "$work/qorv.out" | head -1)
  [[ -n "$port" ]] && curl -s -o /dev/null "http://127.0.0.1:$port/health" && break
  sleep 0.05
done
url="http://127.0.0.1:$port"
cat >"$work/done.lua" <<'LUA'
function done(summary, latency, requests)
  io.write(string.format("%.0f requests/s, p99 %.2f ms, max %.0f ms, errors %d (of them not 2xx: %d)\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, latency.max / 1000,
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    summary.errors.status))
end
LUA
cat "$here/post_event.lua" "$work/done.lua" >"$work/post.lua"

ordinary() {  # label
  echo -n "  $1 POST /events: "
  wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$work/post.lua" "$url" | tail -1
  echo -n "  $1 GET /health:  "
  wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$work/done.lua" "$url/health" | tail -1
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
echo "== unloaded"
ordinary "unloaded"
for attack in held churn; do
  echo "== beside $attack"
  python3 "$root/bench/holders.py" "$attack" "$port" /events "$((2 * secs + 6))" >"$work/attack.out" &
  attacker=$!
  sleep 3
  ordinary "beside $attack"
  wait "$attacker"
  echo "  attacker: $(tail -1 "$work/attack.out")"
  sleep 2
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
