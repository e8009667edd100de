#!/usr/bin/env bash
# `qorv rust` beside `qorv guard` on the generated 5 MB playbook of
# bench/cli/gen.sh (target: rust at most twice guard), and `qorv run` of a
# one-alert playbook with the generator linked in (target: under 5 ms).
# Needs hyperfine (a measuring tool, not a project dependency). Use a release
# build:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORV_TESTS=OFF
#   cmake --build build/release --target qorv
# Usage: bench/rustgen/run.sh [QORV_BINARY] [RUNS]   (default build/release/src/cli/qorv, 10)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
runs="${2:-10}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/cli/gen.sh" "$work"
cd "$work"  # no qorv.toml above a fresh temporary directory
# Both must succeed on the playbook: a failing run measures nothing.
"$qorv" rust big.qorv -o big.rs >/dev/null
"$qorv" guard big.qorv >/dev/null
hyperfine -N --warmup 1 --runs "$runs" --export-json "$work/big.json" \
  -n "qorv rust" "$qorv rust big.qorv" -n "qorv guard" "$qorv guard big.qorv" >/dev/null
hyperfine -N --warmup 20 --runs 200 --export-json "$work/start.json" \
  -n "qorv run one_alert" "$qorv run one_alert.qorv" >/dev/null
python3 - "$work/big.json" "$work/start.json" "$(stat -c %s big.qorv)" "$(stat -c %s big.rs)" <<'PY'
import json, sys
rust, guard = json.load(open(sys.argv[1]))["results"]
start = json.load(open(sys.argv[2]))["results"][0]
print(f"playbook {int(sys.argv[3]) / 1e6:.1f} MB -> Rust {int(sys.argv[4]) / 1e6:.1f} MB")
print(f"qorv rust  {rust['median'] * 1000:8.1f} ms   qorv guard {guard['median'] * 1000:8.1f} ms   "
      f"ratio {rust['median'] / guard['median']:.2f} (target <= 2)")
print(f"qorv run one_alert {start['median'] * 1000:.2f} ms median (target < 5 ms)")
PY
