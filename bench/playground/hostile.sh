#!/usr/bin/env bash
# Ordinary latency beside hostile posts: for each hostile kind, sixteen
# connections post nothing but that kind while wrk measures the p99 of
# GET / and of a small POST /api/run (goal: under 50 ms each). The kinds
# are a huge source to the guard, the formatter, the token and the syntax
# tree routes, a deeply nested source to the formatter, and runs whose one
# builtin call does much work (regex, glob) or whose JSON writing grows past
# the memory bound. After the last kind the server is stopped with SIGTERM
# and the time it takes to end is printed (goal: under one second) with its
# largest resident size. Listens on 127.0.0.1 only.
#
# Usage: bench/playground/hostile.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10. Needs wrk.
set -euo pipefail

source "$(dirname "$0")/../wrk_lib.sh"

python3 - "$work" <<'PY'
import json, sys
work = sys.argv[1]
def put(name, source):
    open(f"{work}/{name}.json", "w").write(json.dumps({"source": source}))
    open(f"{work}/{name}.json.len", "w").write(str(len(json.dumps({"source": source}))))
put("ordinary", "check c\n  set n = 0\n  each i in split(\"a,b,c,d\", \",\")\n    change n = n + 1\n  end\n"
    "  alert low \"seen {n}\"\n  print(n)\nend\n")
checks = []
k = 0
while sum(map(len, checks)) < 1_700_000:
    checks.append(f"check c{k}\n  set x = [1, 2, 3, \"a{k}\"]\n  when len(x) > 2\n    alert low \"{{x}}\"\n  end\nend\n")
    k += 1
put("huge", "".join(checks))
put("deep", "check c\n  set x = " + "[" * 20000 + "1" + "]" * 20000 + "\nend\n")
put("regex", "check c\n  set alts = join(split(repeat(\"x,\", 1000), \",\"), \"a|\")\n  set p = \"({alts}b)+c\"\n"
    "  print(regex_is_match(p, repeat(\"ab\", 2000000)))\nend\n")
put("glob", "check c\n  set q = repeat(\"?\", 1000)\n  set p = \"*a{q}\"\n  print(glob_is_match(p, repeat(\"b\", 3000000)))\nend\n")
put("json", "check c\n  set l = [repeat(\"x\", 776)]\n" + "  change l = [l, l]\n" * 19 + "  print(len(json_write(l)))\nend\n")
PY

port=0
start_qorv playground -p 0
for _ in $(seq 200); do
  port=$(sed -n 's/.*http:\/\/[^:]*:\([0-9]*\).*/\1/p' "$work/qorv.out" | head -1)
  [[ -n "$port" ]] && curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.05
done
url="http://127.0.0.1:$port"

cat >"$work/get.lua" <<'LUA'
function done(summary, latency, requests)
  io.write(string.format("%.0f requests/s, p99 %.2f ms, max %.0f ms, non-2xx %d\n",
    summary.requests / (summary.duration / 1e6), latency:percentile(99) / 1000, latency.max / 1000,
    summary.errors.status))
end
LUA
cat >"$work/hostile.lua" <<'LUA'
-- Posts $HOSTILE_JSON to $HOSTILE_PATH again and again; counts the answers by status.
local f = assert(io.open(os.getenv("HOSTILE_JSON"), "rb"))
wrk.method = "POST"
wrk.body = f:read("*a")
f:close()
wrk.path = os.getenv("HOSTILE_PATH")
wrk.headers["Content-Type"] = "application/json"
local threads = {}
function setup(thread) table.insert(threads, thread) end
codes = {}
response = function(status, headers, body) codes[status] = (codes[status] or 0) + 1 end
function done(summary, latency, requests)
  local all = {}
  for _, t in ipairs(threads) do
    for s, n in pairs(t:get("codes")) do all[s] = (all[s] or 0) + n end
  end
  local parts = {}
  for s, n in pairs(all) do parts[#parts + 1] = s .. ": " .. n end
  table.sort(parts)
  io.write(string.format("hostile answers (%s), p50 %.0f ms, max %.0f ms\n", table.concat(parts, ", "),
    latency:percentile(50) / 1000, latency.max / 1000))
end
LUA

echo "load before: $(uptime)"
for kind in guard:huge fmt:huge tokens:huge ast:huge fmt:deep run:regex run:glob run:json; do
  route=/api/${kind%%:*}
  body=$work/${kind#*:}.json
  echo "== 16 connections posting ${kind#*:} to $route"
  HOSTILE_JSON="$body" HOSTILE_PATH="$route" \
    wrk -t2 -c16 -d"$((2 * secs + 3))s" --timeout 30s -s "$work/hostile.lua" "$url" >"$work/hostile.out" &
  hostile=$!
  sleep 1
  echo -n "  GET / beside them: "
  wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$work/get.lua" "$url/" | tail -1
  echo -n "  POST /api/run (ordinary) beside them: "
  PLAYBOOK_JSON="$work/ordinary.json" wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$here/post.lua" \
    "$url/api/run" | tail -1
  wait "$hostile"
  echo -n "  "
  tail -1 "$work/hostile.out"
  echo "  resident now: $(grep VmRSS /proc/$pid/status | tr -s ' ') (peak $(grep VmHWM /proc/$pid/status | awk '{print $2, $3}'))"
done

# SIGTERM with front-end work and runs in flight.
for k in $(seq 8); do
  curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary @"$work/huge.json" "$url/api/guard" &
  curl -s -o /dev/null -H 'Content-Type: application/json' --data-binary @"$work/regex.json" "$url/api/run" &
done
sleep 0.5
start=$(date +%s%N)
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
end=$(date +%s%N)
echo "SIGTERM with 16 posts in flight: ended in $(((end - start) / 1000000)) ms, status $status"
pid=
wait 2>/dev/null || true
echo "load after: $(uptime)"
