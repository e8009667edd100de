#!/usr/bin/env bash
# Load figures for `qorv veltrix-dev`, side by side with nginx in one run:
#   1. POST /api/v1/transactions (wrk + post_tx.lua), 64 connections;
#   2. GET /health, 64 connections;
#   3. nginx serving a small static file, 64 connections.
# Everything listens on 127.0.0.1 only. Prints requests/s and p99 latency of
# each, and the load average before and after (the machine may be shared).
#
# Usage: bench/veltrix/run.sh [QORV_BINARY] [SECONDS]
#   QORV_BINARY defaults to build/release/src/cli/qorv (built if missing);
#   SECONDS per measurement defaults to 10. Needs wrk and nginx-light
#   (installed with apt-get when missing and running as root).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
qorv=${1:-$root/build/release/src/cli/qorv}
secs=${2:-10}
threads=${WRK_THREADS:-4}
conns=64

need() { command -v "$1" >/dev/null 2>&1 || [[ -x "$2" ]]; }
if ! need wrk /usr/bin/wrk || ! need nginx /usr/sbin/nginx; then
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk nginx-light >/dev/null
  else
    echo "run.sh: needs wrk and nginx-light (apt-get install wrk nginx-light)" >&2
    exit 1
  fi
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

if [[ ! -x "$qorv" ]]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORV_TESTS=OFF -DQORV_BENCH=OFF >/dev/null
  cmake --build "$root/build/release" --target qorv -j4 >/dev/null
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The simulator, on a port it picks; its notice names it.
"$qorv" --no-color veltrix-dev -p 0 >"$work/qorv.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  port=$(sed -n 's|.*listening on http://127.0.0.1:\([0-9]*\)$|\1|p' "$work/qorv.out")
  [[ -n "$port" ]] && break
  sleep 0.05
done
[[ -n "${port:-}" ]] || { cat "$work/qorv.out" >&2; exit 1; }

# nginx with a small static file of about the size of the health answer.
# nginx cannot report a port it picks, so it is given one and tried again on
# another when the bind fails (it exits): it holds the port once it runs.
mkdir -p "$work/www" "$work/logs" "$work/tmp"
health_body='{"status":"ok","block_height":0,"transactions":0}'
printf '%s' "$health_body" >"$work/www/health.json"
ngport=
for _ in $(seq 20); do
  try=$((20000 + RANDOM % 40000))
  cat >"$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  server {
    listen 127.0.0.1:$try;
    root $work/www;
    location / { default_type application/json; }
  }
}
CONF
  "$nginx_bin" -p "$work" -c "$work/nginx.conf" &
  ngpid=$!
  for _ in $(seq 100); do
    # Our file, not another server's answer on the same port.
    if [[ "$(curl -s "http://127.0.0.1:$try/health.json" 2>/dev/null)" == "$health_body" ]]; then ngport=$try; break; fi
    kill -0 "$ngpid" 2>/dev/null || break
    sleep 0.05
  done
  if [[ -n "$ngport" ]]; then pids+=("$ngpid"); break; fi
  kill "$ngpid" 2>/dev/null || true
  wait "$ngpid" 2>/dev/null || true
done
[[ -n "$ngport" ]] || { cat "$work/logs/error.log" >&2; exit 1; }

measure() {  # key, name, wrk arguments...
  local key=$1 name=$2
  shift 2
  local out
  out=$(wrk -t"$threads" -c"$conns" -d"${secs}s" --latency "$@")
  local rps p99
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  printf '%-34s %12s req/s   p99 %s\n' "$name" "$rps" "$p99"
  echo "$rps" >"$work/$key.rps"
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)   processors: $(nproc)"
echo "wrk: $threads threads, $conns connections, ${secs}s each"
measure submit "qorv POST /api/v1/transactions" -s "$here/post_tx.lua" "http://127.0.0.1:$port"
measure health "qorv GET /health" "http://127.0.0.1:$port/health"
measure static "nginx GET /health.json (static)" "http://127.0.0.1:$ngport/health.json"
echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg)"
health=$(cat "$work/health.rps")
static=$(cat "$work/static.rps")
python3 -c "print(f'GET /health / nginx static: {float($health)/float($static):.2f}')"
curl -s "http://127.0.0.1:$port/health"; echo
