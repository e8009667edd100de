#!/usr/bin/env bash
# Ordinary latency beside hostile posts: for each hostile kind, sixteen
# connections post nothing but that kind while wrk measures the p99 of
# GET / and of a small POST /api/run (goal: under 50 ms each). The hostile
# connections come from HOSTILE_CLIENTS other loopback addresses (default 1:
# one client bursting; 16: sixteen clients), and the server's resident size
# is shown before, at its peak during, and after each kind. The kinds
# are a huge source to the guard, the formatter, the token and the syntax
# tree routes, a deeply nested source to the formatter, and runs whose one
# builtin call does much work (regex, glob) or whose JSON writing grows past
# the memory bound. After the last kind the server is stopped with SIGTERM
# and the time it takes to end is printed (goal: under one second) with its
# largest resident size. Listens on 127.0.0.1 only.
#
# Usage: bench/playground/hostile.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10; HOSTILE_KINDS="fmt:huge run:regex"
#   picks kinds. Needs wrk and python3.
#
# Figures (release, 8 s, hostile posts from one address, the shared 8-core
# machine quiet: load 5.7 at the start, 14.5 at the end from the run itself):
#   kind        GET / p99   /api/run p99   /api/run answers/s   hostile answers
#   guard:huge     5.6          15.8             4535             200 and 503
#   fmt:huge      17.0          34.3             2446             200 and 503
#   tokens:huge    7.9          19.8             4616             413 and 503
#   ast:huge      21.2          24.1             3674             413 and 503
#   fmt:deep       6.0          11.8             5097             200 and 503
#   run:regex     11.5          20.0             2350             200 and 503
#   run:glob      18.2          33.3             1784             200 and 503
#   run:json      19.0          30.7             1770             200 and 503
# Resident size at most 1,044 MiB during a kind and 22-67 MiB 2 s after;
# SIGTERM with 16 posts in flight: 56 ms, status 0. At load 35-38 the same
# run gave /api/run p99 98-300 ms: there the wait is the machine's.
# Where an ordinary /api/run's time went, stage by stage inside the server
# (fmt:huge beside it, load 21-31; processor and run-queue time from the
# run thread's schedstat): the run stage was 3 ms at the median alone (0.4
# ms of it processor time; the rest making and removing its scratch
# directory on a journalled disk with discards, queued on the temporary
# directory's lock) and 537 ms at p99 beside the heavy posts, of it 6.5 ms
# processor and 90 ms waiting for one: the rest blocked, on that directory
# lock and on heap arenas held by a trim of 0.4-1.7 s every two seconds.
# With the directory on /dev/shm and the trim only after half a second
# with no run: 0.15 ms alone, 33-73 ms at p99 beside them; the server's
# whole handling 101-217 ms at p99 (was 567), and ordinary runs answered
# 2-4 times as often (fmt:huge: 103-115/s before at load 21-31). What is
# left is waiting for a processor and for the memory map's lock beside the
# heavy work's large allocations. Front-end work is not lowered: lowered at
# load 35, a syntax-tree dump that ends in time unlowered missed its 5 s
# deadline. A client past its share is refused on its request's head (the
# 503s above come in 4-36 ms at the median, no body read). SIGTERM with 16
# posts in flight: 484 ms, status 0.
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
# The server in a session of its own, as a service runs: with the kernel's
# autogroups the clients below would otherwise share its processor time
# (the hostile client answering 503s at thousands a second takes a core).
(cd "$work" && exec setsid "$qorv" --no-color playground -p 0 >"$work/qorv.out" 2>"$work/qorv.err") &
pid=$!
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
# The hostile client: sixteen connections posting one body again and again,
# from HOSTILE_CLIENTS loopback addresses (127.0.0.2 on), never waiting on
# Retry-After; it prints how the posts were answered.
cat >"$work/hostile.py" <<'PY'
import collections, http.client, sys, threading, time
port, path, body_file, clients, secs = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4]), float(sys.argv[5])
body = open(body_file, "rb").read()
codes, lock, times = collections.Counter(), threading.Lock(), []
def loop(i):
    conn, end = None, time.time() + secs
    while time.time() < end:
        t0 = time.time()
        try:
            if conn is None:
                conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60,
                                                  source_address=(f"127.0.0.{2 + i % clients}", 0))
            conn.request("POST", path, body, {"Content-Type": "application/json"})
            r = conn.getresponse()
            r.read()
            code = r.status
            if (r.getheader("connection") or "").lower() == "close":
                conn.close()
                conn = None
        except Exception:
            code, conn = "error", None
        with lock:
            codes[code] += 1
            times.append(time.time() - t0)
threads = [threading.Thread(target=loop, args=(i,)) for i in range(16)]
for t in threads: t.start()
for t in threads: t.join()
times.sort()
print("hostile answers (%s), p50 %.0f ms, max %.0f ms" % (", ".join(f"{k}: {v}" for k, v in sorted(codes.items(), key=str)),
      1000 * times[len(times) // 2] if times else 0, 1000 * times[-1] if times else 0))
PY

rss() { awk '/VmRSS/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0; }
clients=${HOSTILE_CLIENTS:-1}
echo "load before: $(uptime)"
echo "hostile posts come from $clients address(es); ordinary requests from 127.0.0.1"
for kind in ${HOSTILE_KINDS:-guard:huge fmt:huge tokens:huge ast:huge fmt:deep run:regex run:glob run:json}; do
  route=/api/${kind%%:*}
  body=$work/${kind#*:}.json
  echo "== 16 connections posting ${kind#*:} to $route"
  before=$(rss)
  python3 "$work/hostile.py" "$port" "$route" "$body" "$clients" "$((2 * secs + 3))" >"$work/hostile.out" &
  hostile=$!
  peak=$before
  ( while kill -0 "$hostile" 2>/dev/null; do r=$(rss); ((r > peak)) && peak=$r && echo "$peak" >"$work/peak"; sleep 0.2; done ) &
  sampler=$!
  sleep 1
  echo -n "  GET / beside them: "
  wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$work/get.lua" "$url/" | tail -1
  echo -n "  POST /api/run (ordinary) beside them: "
  PLAYBOOK_JSON="$work/ordinary.json" wrk -t2 -c8 -d"${secs}s" --timeout 30s --latency -s "$here/post.lua" \
    "$url/api/run" | tail -1
  wait "$hostile"
  wait "$sampler" 2>/dev/null || true
  echo -n "  "
  tail -1 "$work/hostile.out"
  # Its work done, the server gives back what it took.
  sleep 2
  echo "  resident: before $((before / 1024)) MiB, peak during $(($(cat "$work/peak" 2>/dev/null || echo "$before") / 1024)) MiB, 2 s after $(($(rss) / 1024)) MiB"
  rm -f "$work/peak"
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
