#!/usr/bin/env bash
# Ordinary latency beside what one client holds rather than runs, side by
# side with the same figures unloaded, in one run: wrk from 127.0.0.1 posts
# a small /api/run and gets / (8 connections each) while bench/holders.py
# from other loopback addresses
#   held   keeps 128 heads announcing 2 MiB bodies it trickles,
#   churn  opens connections as fast as it can and uploads 1 MB at
#          1.25 MB/s beside them,
#   guard  posts a 2 MiB source to /api/guard on 16 connections.
# Goal: every ordinary request answered (no 503, no reset) at p99 <= 50 ms.
# Listens on 127.0.0.1 only.
#
# Figures (release, 5 s each, the shared 8-core machine at load 41-47 from
# other work; ordinary from 127.0.0.1, wrk 2 threads x 8 connections):
#   beside       POST /api/run p99   GET / p99   ordinary errors   attacker
#   nothing          8.3 ms           11.1 ms          0
#   held             8.9 ms           15.5 ms          0           128 heads held, none refused
#   churn          134.2 ms           73.3 ms          0           6,968 connections/s; 17 of 17 uploads 200
#   guard          116.5 ms           47.3 ms          0           167 answered, 815 refused (503)
# Again on a quiet machine (load 4-7, 5 s each, release):
#   nothing          1.19 ms           0.50 ms          0
#   held             1.26 ms           0.66 ms          0           128 heads held, none refused
#   churn            2.35 ms           0.87 ms          0           6,763 connections/s; 19 uploads 200
#   guard           10.69 ms           3.43 ms          0           472 answered, 135 refused (503)
# Before: 128 held heads made every other client's /api/run and GET / 503;
# churn cut every upload that took 0.5 s or more to arrive. The guard
# flood's p99 is the machine's at that load: its /api/run answers fell from
# 6,213/s to 667/s while one address's guard work took about eight cores.
#
# Usage: bench/playground/holders.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10. Needs wrk and python3.
set -euo pipefail

source "$(dirname "$0")/../wrk_lib.sh"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
open(f"{work}/ordinary.json", "w").write(json.dumps({"source":
    "check c\n  set n = 0\n  each i in split(\"a,b,c,d\", \",\")\n    change n = n + 1\n  end\n"
    "  alert low \"seen {n}\"\n  print(n)\nend\n"}))
checks, k = [], 0
while sum(map(len, checks)) < 2_000_000:
    checks.append(f"check c{k}\n  set x = [1, 2, 3, \"a{k}\"]\n  when len(x) > 2\n    alert low \"{{x}}\"\n  end\nend\n")
    k += 1
body = json.dumps({"source": "".join(checks)})
open(f"{work}/huge.json", "w").write(body[:2 * 1024 * 1024 - 64].rsplit("check", 1)[0] + "\"}")
PY

(cd "$work" && exec setsid "$qorv" --no-color playground -p 0 >"$work/qorv.out" 2>"$work/qorv.err") &
pid=$!
port=
for _ in $(seq 400); do
  port=$(sed -n 's/.*http:\/\/[^:]*:\([0-9]*\).*/\1/p' "$work/qorv.out" | head -1)
  [[ -n "$port" ]] && curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.05
done
url="http://127.0.0.1:$port"
cat >"$work/get.lua" <<'LUA'
function done(summary, latency, requests)
  io.write(string.format("%.0f requests/s, p99 %.2f ms, max %.0f ms, errors %d (of them not 2xx: %d)\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, latency.max / 1000,
    summary.errors.status + summary.errors.connect + summary.errors.read + summary.errors.write + summary.errors.timeout,
    summary.errors.status))
end
LUA

ordinary() {  # label
  echo -n "  $1 POST /api/run: "
  PLAYBOOK_JSON="$work/ordinary.json" wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$here/post.lua" \
    "$url/api/run" | tail -1
  echo -n "  $1 GET /:         "
  wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$work/get.lua" "$url/" | tail -1
}

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg), processors: $(nproc)"
echo "== unloaded"
ordinary "unloaded"
for attack in held churn guard; do
  echo "== beside $attack"
  case $attack in
    held) python3 "$root/bench/holders.py" held "$port" /api/run "$((2 * secs + 6))" >"$work/attack.out" & ;;
    churn) python3 "$root/bench/holders.py" churn "$port" /api/run "$((2 * secs + 6))" >"$work/attack.out" & ;;
    guard) python3 "$root/bench/holders.py" flood "$port" /api/guard "$((2 * secs + 6))" "$work/huge.json" >"$work/attack.out" & ;;
  esac
  attacker=$!
  sleep 3
  ordinary "beside $attack"
  wait "$attacker"
  echo "  attacker: $(tail -1 "$work/attack.out")"
  sleep 2
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
