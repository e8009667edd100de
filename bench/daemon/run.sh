#!/usr/bin/env bash
# Load figures for `qorv daemon`: events per second and p99 latency of
# POST /events with one matching one-alert playbook, 64 connections (wrk +
# post_event.lua), then GET /health for the layer's own ceiling. Listens on
# 127.0.0.1 only. Prints the load average before and after (the machine may
# be shared).
#
# Usage: bench/daemon/run.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10. Needs wrk (installed with
#   apt-get when missing and running as root).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
qorv=$(realpath -m "${1:-$root/build/release/src/cli/qorv}")
secs=${2:-10}
threads=${WRK_THREADS:-4}
conns=64

if ! command -v wrk >/dev/null 2>&1; then
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk >/dev/null
  else
    echo "run.sh: needs wrk (apt-get install wrk)" >&2
    exit 1
  fi
fi

if [[ ! -x "$qorv" ]]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORV_TESTS=OFF -DQORV_BENCH=OFF >/dev/null
  cmake --build "$root/build/release" --target qorv -j4 >/dev/null
fi

work=$(mktemp -d)
pid=
cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/playbooks"
cat >"$work/playbooks/brute.qorv" <<'QORV'
-- @triggers: BruteForce
-- @priority: 10
check brute_force
  alert high "Brute force from {event_source_ip} against {event.hostname}"
end
QORV

# The daemon on a port it picks; its notice names it. The playbook's alert
# lines go to a file of their own.
(cd "$work" && exec "$qorv" --no-color daemon -p 0 -d playbooks --reload-interval 5 >"$work/qorv.out" 2>"$work/qorv.err") &
pid=$!
for _ in $(seq 200); do
  port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/qorv.out")
  [[ -n "$port" ]] && break
  sleep 0.05
done
[[ -n "${port:-}" ]] || { cat "$work/qorv.out" "$work/qorv.err" >&2; exit 1; }

# One event by hand: the playbook must match and run.
reply=$(curl -s -H 'Content-Type: application/json' --data \
  '{"id":"probe","timestamp":"2024-05-01T12:00:00Z","event_type":{"type":"BruteForce"},"source":"edr","severity":"High","source_ip":"203.0.113.7","raw_payload":null}' \
  "http://127.0.0.1:$port/events")
grep -q '"playbooks_matched":\["brute"\]' <<<"$reply" || { echo "probe failed: $reply" >&2; exit 1; }

measure() {  # name, wrk arguments...
  local name=$1
  shift
  local out rps p99
  out=$(wrk -t"$threads" -c"$conns" -d"${secs}s" --latency "$@")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-40s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
  grep -E 'Non-2xx|Socket errors' <<<"$out" || true
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)"
echo "wrk: $threads threads, $conns connections, ${secs}s each"
measure "qorv daemon POST /events (1 playbook)" -s "$here/post_event.lua" "http://127.0.0.1:$port"
measure "qorv daemon GET /health" "http://127.0.0.1:$port/health"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ -s "$work/qorv.err" ]]; then
  echo "daemon errors:" >&2
  head -5 "$work/qorv.err" >&2
fi
