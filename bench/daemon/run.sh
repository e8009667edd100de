#!/usr/bin/env bash
# Load figures for `qorv daemon`: events per second and p99 latency of
# POST /events with one matching one-alert playbook, 16 connections (wrk +
# post_event.lua, ids unique to each run: the daemon keeps its record of
# handled ids), then GET /health for the layer's own ceiling, and the ratio
# of the two. Listens on
# 127.0.0.1 only. Prints the load average before and after (the machine may
# be shared). Then a hostile mix: the same events on 16 connections while 4
# more post events whose playbooks grow memory, do much work in one builtin
# or loop without end; those runs must end at their bounds (counted from the
# daemon's "vm error" lines) while the ordinary events keep a p99 of 50 ms
# or less.
#
# Usage: bench/daemon/run.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10. Needs wrk (installed with
#   apt-get when missing and running as root).
#
# Figures (2026-12-17, 8 shared processors; the record on ext4 without a
# journal, where a sync after an append writes the inode under the file's
# lock, so writes to the log wait behind it; a raw write+fdatasync takes
# 0.11-0.19 ms when the machine is quiet, 2-4 ms at a load of 16-36).
#   Quiet (load 1-8), compare.sh OLD NEW 8 2, where OLD is the build before
#   the record (c8eaa56) and NEW this one, its claims written in one write
#   by the writer that syncs:
#     before the record  26545-29222 events/s, p99 2.2-2.3 ms, 0.31 of /health
#     this               8586-9084 events/s,  p99 9-12 ms,    0.11 of /health
#   Under load 19-32, the log before its claims were held (each claim its own
#   write, every waiter woken at each sync) against holding them, 3 rounds:
#     1084-1989 against 1004-2220 events/s; per event (with end lines also
#     held for the next write, since taken back) write(2) 3.02 -> 1.69,
#     futex 28.4 -> 26.7, context switches 15.4 -> 13.8, processor time
#     0.52 -> 0.47 ms (the build before the record: 8.5 futex, 3.5 switches).
#   Under load 13-39 (2026-12-17, late), the writers of a sync woken with one
#   futex call on a word of its parity, without the log's lock (NEW), against
#   the condition variables before it (CUR) and the build before the record
#   (OLD); compare.sh 8 s, rounds interleaved:
#     OLD  8221-8362 events/s, p99 14-80 ms, 0.28-0.38 of /health
#     CUR  2828-3848 events/s, p99 26-49 ms, 0.11-0.17 of /health
#     NEW  3164-3714 events/s, p99 21-71 ms, 0.11-0.17 of /health
#   (CUR and NEW within the machine's noise). Per event (perf stat over 4 s
#   of 16 connections; CUR 5 runs, NEW 8): futex 21.7-25.4 -> 17.0-24.4,
#   context switches 11.2-13.2 -> 9.3-13.2, processor time 0.32-0.38 ->
#   0.30-0.38 ms: lower in most pairs, by less than the load moves them.
#   The record on tmpfs, where a sync costs nothing: OLD 8.0-9.8 futex,
#   3.7-4.7 switches, 0.13-0.17 ms; CUR 12.8-14.2, 5.8-6.6, 0.23-0.24 ms;
#   NEW 12.6-13.7, 5.9-6.4, 0.22-0.24 ms. The log's own futex calls are
#   under one an event there: the rest is the run pool's scheduler (its
#   mutex and condition variable), which the events of one sync, released
#   together, reach together when their runs end.
#   Tried and left: a thread of the log's own running every sync (its wake
#   on a busy machine halved the syncs a second: 1.4-2.3 against 3.8-4.7
#   thousand events/s beside CUR) and the runs' pieces and end lines in a
#   second file (no gain within the noise).
#   2026-12-18, compare.sh 8 s, 2 rounds, load 3-11: the build before the
#   record 22220-37835 events/s, p99 1.3-4.0 ms, 0.25-0.29 of /health; this
#   11603-12535, p99 9-26 ms, 0.15-0.17. The record on tmpfs (run by hand,
#   load 10): 27902 events/s, 0.31 of /health: the disk's sync is what is
#   left. Tried and left: the writer that runs a sync lingering (up to half
#   the last sync) for the writers the last sync covered: 9051-11643 against
#   10264-11920 beside it.
#   2026-12-18 (later), the log written over zeros laid ahead of it (a sync
#   then writes no new size: a raw write+fdatasync 0.11-0.14 ms against
#   0.19-0.26 ms appended), compare.sh 8 s, 2 rounds, load 6-9: the build
#   before it 11147-13631 events/s, p99 7.6-37 ms, 0.12 of /health; this
#   14663-16603, p99 11-13 ms, 0.15-0.18. Beside the build before the record
#   (load 4-11): 29336-30220 against 12921-13938. With the record on tmpfs
#   (quiet): 27673-27834 events/s, and 34726-35620 with no record at all: the
#   record's own work is a fifth of an event's processor time there, the rest
#   is the server's (5.4 processors busy at 35 thousand events/s).
#   Tried and left: the appends of the runs written by one writer for all
#   waiting (as the claims are): no gain within the noise.
#   A record of 1.57 million pairs (a 38 MB index, copied in before each
#   run; go.sh-style 10 s runs, 2 rounds): the build before 69-70 ms p99,
#   16712-17101 events/s; with the merges of the sorted pairs built outside
#   the record's lock 41-43 ms; and with the index handed to the disk a
#   mebibyte at a time, each waited for, 20-21 ms, 13646-13995 events/s
#   (14381-14550 beside it). On a fresh record the same build: p99 3.9-4.4
#   ms against 7.3-9.9 ms, 13923-14320 events/s against 14269-14694.
#   2026-12-18, where an event's time goes (perf stat on the daemon, 5 s of
#   16 connections, 2 rounds at load 10-13; events/s, processor time and
#   context switches an event):
#     c8eaa56 (no record)        35069-36454  109-115 us  3.0
#     this, record on tmpfs      29295-29336  176-177 us  5.2
#     this, record on the disk   16143-17637  243-252 us  8.9-9.6
#   A sync in the daemon took 0.24 ms (median; 0.43 p90) beside 0.12-0.13
#   ms for a raw write+fdatasync, back to back, about 4.4 events each. On
#   the disk each event sleeps until its sync ends, and waking an idle
#   processor (an interprocessor interrupt and the halt's exit) is the
#   largest part of what an event costs here: 18% of the daemon's samples.
#   Tried on a branch and left (level within the noise, 2 rounds each):
#   runs started beside their claims' sync, each waiting for it at its
#   first road out (a line shown, an act outside, its end) - the run's work
#   before its first line is microseconds of the 0.5 ms an event waits,
#   and a playbook looping 3,000 turns before its alert gained nothing
#   either; two syncs in flight (13046-14853 against 12778-15068); the
#   writer that ran a sync running the next one too; waiters spinning 150
#   or 400 us before they sleep; end lines held for the next sync's write.
# What bounds it: an event acts only after a sync covers its claim, one sync
# runs at a time, and 16 connections put at most 16 claims under one (4-6
# under load: the rest wait for a processor), so events/s stay below
# 16 / (1.5 syncs + the event's own work); the build before the record syncs
# nothing, and this VM charges about 10 us a system call. A raw
# write+fdatasync took 2.9-4.7 ms at load 18-24 here, which alone caps a
# log that syncs each batch below the build before the record (16 claims a
# sync at most: 3.4-5.5 thousand events/s).
set -euo pipefail

source "$(dirname "$0")/../wrk_lib.sh"
conns=${DAEMON_CONNS:-16}
export QORV_BENCH_RUN="$$-$(date +%s%N)"

mkdir -p "$work/playbooks"
cat >"$work/playbooks/brute.qorv" <<'QORV'
-- @triggers: BruteForce
-- @priority: 10
check brute_force
  alert high "Brute force from {event_source_ip} against {event.hostname}"
end
QORV

# Heavy playbooks for the hostile mix, each answering an event kind of its own.
{
  echo '-- @triggers: DDoS'
  echo 'check grow'
  echo '  set s = "x"'
  for _ in $(seq 14); do echo '  change s = "{s}{s}{s}{s}{s}{s}{s}{s}"'; done
  echo 'end'
} >"$work/playbooks/grow.qorv"
cat >"$work/playbooks/work.qorv" <<'QORV'
-- @triggers: MalwareDetected
check work
  while true
    set s = repeat("x", 10000000)
  end
end
QORV
cat >"$work/playbooks/spin.qorv" <<'QORV'
-- @triggers: DataExfiltration
check spin
  while true
    set x = 1
  end
end
QORV

# The daemon on a port it picks; its notice names it. The playbook's alert
# lines go to a file of their own.
start_qorv daemon -p 0 -d playbooks --reload-interval 5
port=$(server_port)

# One event by hand: the playbook must match and run.
reply=$(curl -s -H 'Content-Type: application/json' --data \
  '{"id":"probe","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"BruteForce"},"source":"edr","severity":"High","source_ip":"203.0.113.7","raw_payload":null}' \
  "http://127.0.0.1:$port/events")
grep -q '"playbooks_matched":\["brute"\]' <<<"$reply" || { echo "probe failed: $reply" >&2; exit 1; }

measure() {  # name, wrk arguments...; sets $rps
  local name=$1
  shift
  local out p99
  out=$(wrk -t"$threads" -c"$conns" -d"${secs}s" --latency "$@")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-40s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
  grep -E 'Non-2xx|Socket errors' <<<"$out" || true
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)"
echo "wrk: $threads threads, $conns connections, ${secs}s each"
measure "qorv daemon POST /events (1 playbook)" -s "$here/post_event.lua" "http://127.0.0.1:$port"
events=$rps
measure "qorv daemon GET /health" "http://127.0.0.1:$port/health"
awk -v e="$events" -v h="$rps" 'BEGIN { if (h > 0) printf "events/s over /health req/s: %.2f\n", e / h }'

echo "hostile mix: 4 connections of heavy events beside 16 of ordinary ones"
wrk -t1 -c4 -d"$((secs + 2))s" --timeout 30s -s "$here/heavy_event.lua" "http://127.0.0.1:$port" >"$work/heavy.out" &
heavy=$!
sleep 1
conns=16 measure "POST /events (ordinary) beside them" -s "$here/post_event.lua" "http://127.0.0.1:$port"
wait "$heavy"
tail -1 "$work/heavy.out"
echo "heavy runs ended at a bound: $(grep -c 'vm error in' "$work/qorv.err" || true)" \
  "(memory $(grep -c 'memory limit' "$work/qorv.err" || true), budget $(grep -c 'instruction budget' "$work/qorv.err" || true)," \
  "time $(grep -c 'time limit' "$work/qorv.err" || true))"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
if grep -v 'vm error in' "$work/qorv.err" | grep -q .; then
  echo "daemon errors:" >&2
  grep -v 'vm error in' "$work/qorv.err" | head -5 >&2
fi
