#!/usr/bin/env bash
# The guard beside lua5.4 on ordinary programs: each NAME.qorv here has its
# twin NAME.lua doing the same work. Both run as whole processes, side by
# side in one hyperfine run per program (hyperfine and lua5.4 are measuring
# tools, not project dependencies); the summary prints the ratio of the
# medians. Use a release build:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
#   cmake --build build/release --target qorv
# Usage: bench/suite/run.sh [QORV_BINARY] [RUNS]   (default build/release/src/cli/qorv, 10)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
runs="${2:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"  # no qorv.toml above: no project settings, nothing written into the tree
python3 "$here/make_data.py" "$work"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for q in "$here"/*.qorv; do
  name="$(basename "$q" .qorv)"
  lua="$here/$name.lua"
  # Same answer first: a faster wrong program measures nothing.
  want="$(lua5.4 "$lua")"
  got="$("$qorv" run "$q" 2>/dev/null)"
  if [[ "$got" != "$want" ]]; then
    echo "$name: qorv printed:" >&2
    diff <(echo "$want") <(echo "$got") >&2 || true
    exit 1
  fi
  hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/$name.json" \
    -n "qorv $name" "$qorv run $q" -n "lua5.4 $name" "lua5.4 $lua" >/dev/null
  python3 - "$work/$name.json" "$name" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))["results"]
q, l = r[0], r[1]
print(f"{sys.argv[2]:<14} qorv {q['median']*1000:8.1f} ms  lua5.4 {l['median']*1000:8.1f} ms  "
      f"ratio {q['median']/l['median']:.2f}  (user {q['user']*1000:.0f} / {l['user']*1000:.0f} ms)")
PY
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
