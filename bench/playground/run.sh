#!/usr/bin/env bash
# Load figures for `qorv playground`: POST /api/tokens and POST /api/guard
# with a 200-line playbook, 64 connections each (wrk + post.lua); then a
# hostile mix: ordinary runs on 16 connections while 4 more post nothing but
# heavy runs (memory, time, one builtin doing much work), which must all be
# refused by their bounds while the ordinary runs keep a p99 of 50 ms or
# less; then a burst of 40 connections of runs that each take the whole time
# limit, beside ordinary runs and guard requests, whose p99 must stay under
# a second (runs past the server's cap are refused at once with 503).
# Listens on 127.0.0.1 only; prints requests/s and p99 of each and the load
# average.
#
# Usage: bench/playground/run.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10. Needs wrk.
set -euo pipefail

source "$(dirname "$0")/../wrk_lib.sh"

# A 200-line playbook: 20 checks of 10 lines each, with alerts, do blocks,
# conditions and prints, so every stage has real work.
python3 - "$work/body.json" <<'PY'
import json, sys
lines = []
for k in range(20):
    lines += [
        f"check rule_{k}",
        f"  set host = \"10.0.{k}.1\"",
        f"  set count = {k} * 3 + 1",
        "  when count > 5",
        f"    alert high \"suspicious host {{host}} rule {k}\"",
        "    do",
        "      firewall block host",
        "    end",
        "  end",
        "end",
    ]
assert len(lines) == 200
open(sys.argv[1], "w").write(json.dumps({"source": "\n".join(lines) + "\n"}))
PY

# The hostile mix: an ordinary run, and three heavy ones.
python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def put(name, source):
    open(f"{work}/{name}.json", "w").write(json.dumps({"source": source}))
put("ordinary", "check c\n  set n = 0\n  each i in split(\"a,b,c,d\", \",\")\n    change n = n + 1\n  end\n"
    "  alert low \"seen {n}\"\n  print(n)\nend\n")
put("memory", "check grow\n  set s = \"x\"\n" + "  change s = \"{s}{s}{s}{s}{s}{s}{s}{s}\"\n" * 14 + "end\n")
put("work", "check c\n  while true\n    set s = repeat(\"x\", 10000000)\n  end\nend\n")
put("slow", "check spin\n  while true\n    set x = 1\n  end\nend\n")
put("sorts", "check c\n  set l = split(repeat(\"b,a,\", 200000), \",\")\n"
    "  each i in split(repeat(\"a,\", 100000), \",\")\n    set s = sort(l)\n  end\nend\n")
PY

start_qorv playground -p 0
port=$(server_port)
for _ in $(seq 100); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.05
done

echo "load before: $(uptime)"
for path in /api/tokens /api/guard; do
  code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary @"$work/body.json" "http://127.0.0.1:$port$path")
  [[ "$code" == 200 ]] || { echo "$path answered $code" >&2; exit 1; }
  # A short warm-up, then the measured run.
  PLAYBOOK_JSON="$work/body.json" wrk -t"$threads" -c64 -d2s -s "$here/post.lua" "http://127.0.0.1:$port$path" >/dev/null
  echo -n "POST $path, 64 connections: "
  PLAYBOOK_JSON="$work/body.json" wrk -t"$threads" -c64 -d"${secs}s" --latency -s "$here/post.lua" \
    "http://127.0.0.1:$port$path" | tail -1
done

code=$(curl -s -o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' --data-binary @"$work/ordinary.json" "http://127.0.0.1:$port/api/run")
[[ "$code" == 200 ]] || { echo "/api/run answered $code" >&2; exit 1; }
echo "hostile mix, ${secs}s: 4 connections of heavy runs beside 16 of ordinary ones"
HEAVY_JSON="$work/memory.json:$work/work.json:$work/sorts.json" \
  wrk -t1 -c4 -d"$((secs + 2))s" --timeout 30s -s "$here/heavy.lua" "http://127.0.0.1:$port/api/run" >"$work/heavy.out" &
heavy=$!
sleep 1
echo -n "POST /api/run (ordinary) beside them: "
PLAYBOOK_JSON="$work/ordinary.json" wrk -t"$threads" -c16 -d"${secs}s" --latency -s "$here/post.lua" \
  "http://127.0.0.1:$port/api/run" | tail -1
wait "$heavy"
tail -1 "$work/heavy.out"

# A burst: more runs that each take the whole time limit than the server
# runs at once. Past its cap they are refused at once (503, Retry-After), so
# an ordinary request is answered within a second whatever the burst does.
echo "burst, ${secs}s: 40 connections of runs to the time limit beside 16 of ordinary ones"
HEAVY_JSON="$work/slow.json" \
  wrk -t2 -c40 -d"$((2 * secs + 3))s" --timeout 30s -s "$here/heavy.lua" "http://127.0.0.1:$port/api/run" >"$work/burst.out" &
burst=$!
sleep 1
echo -n "POST /api/run (ordinary) during the burst: "
PLAYBOOK_JSON="$work/ordinary.json" wrk -t"$threads" -c16 -d"${secs}s" --timeout 30s --latency -s "$here/post.lua" \
  "http://127.0.0.1:$port/api/run" | tail -1
echo -n "POST /api/guard during the burst: "
PLAYBOOK_JSON="$work/body.json" wrk -t"$threads" -c16 -d"${secs}s" --timeout 30s --latency -s "$here/post.lua" \
  "http://127.0.0.1:$port/api/guard" | tail -1
wait "$burst"
tail -1 "$work/burst.out"
echo "load after: $(uptime)"
