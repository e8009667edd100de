#!/usr/bin/env bash
# Load figures for `qorv playground`: POST /api/tokens and POST /api/guard
# with a 200-line playbook, 64 connections each (wrk + post.lua). Listens on
# 127.0.0.1 only; prints requests/s and p99 of each and the load average.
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

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
start_qorv playground -p "$port"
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
echo "load after: $(uptime)"
