#!/usr/bin/env bash
# `qorv fmt --stdout` of the generated 5 MB playbook beside `luac5.4 -p` on
# 5 MB of Lua of the same shape (both from bench/cli/gen.sh), as whole
# processes side by side in one hyperfine run (hyperfine and lua5.4 are
# measuring tools, not project dependencies); prints the medians, their
# ratio, the peak resident memory of each (GNU time) and the load at the
# time. Use a release build:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORV_TESTS=OFF
#   cmake --build build/release --target qorv
# Usage: bench/fmt/run.sh [QORV_BINARY] [RUNS]   (default build/release/src/cli/qorv, 20)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
runs="${2:-20}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/cli/gen.sh" "$work"
cd "$work"
# The formatter must accept the playbook and keep it: a refusal measures nothing.
"$qorv" fmt --stdout big.qorv > formatted.qorv
cmp -s formatted.qorv big.qorv || echo "note: the generated playbook is not in canonical layout" >&2
hyperfine -N --warmup 3 --runs "$runs" --export-json "$work/fmt.json" \
  -n "qorv fmt --stdout" "$qorv fmt --stdout big.qorv" \
  -n "luac5.4 -p" "luac5.4 -p big.lua" >/dev/null
python3 - "$work/fmt.json" "$(wc -c < big.qorv)" "$(wc -c < big.lua)" <<'PY'
import json, sys
q, l = json.load(open(sys.argv[1]))["results"]
print(f"sizes: big.qorv {int(sys.argv[2])} bytes, big.lua {int(sys.argv[3])} bytes")
print(f"qorv fmt --stdout {q['median']*1000:8.1f} ms   luac5.4 -p {l['median']*1000:8.1f} ms   "
      f"ratio {q['median']/l['median']:.2f}")
PY
rss() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1; }
echo "peak RSS: qorv fmt --stdout $(rss "$qorv" fmt --stdout big.qorv) KB   luac5.4 -p $(rss luac5.4 -p big.lua) KB"
echo "load:$(uptime | sed 's/.*load average//')"
