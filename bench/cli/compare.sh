#!/usr/bin/env bash
# Whole-process timings, side by side (needs hyperfine and lua5.4, which are
# for measuring only and not in scripts/deps):
#   1. `qorv run` of a one-alert playbook outside any project and `qorv -V`,
#      next to the Lua 5.4 interpreter starting on an empty program and to
#      /bin/true (the cost of exec itself on this machine); with perf, the
#      page faults of each, which are most of a start-up's time on a VM;
#   2. `qorv guard` and `qorv run` of a generated 5 MB playbook, next to
#      `luac5.4 -p` on 5 MB of Lua of the same shape, then their peak memory.
# On a shared machine, bench/cli/interleave.sh gives fairer side-by-side
# figures (commands in turn, round after round).
# Usage: bench/cli/compare.sh [QORV_BINARY]   (default build/release/src/cli/qorv)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/cli/gen.sh" "$work"
cd "$work"  # no qorv.toml above a fresh temporary directory
hyperfine -N --warmup 20 --runs 300 \
  "$qorv run one_alert.qorv" \
  "$qorv -V" \
  "lua5.4 -e ''" \
  "/bin/true"
if command -v perf >/dev/null; then
  for cmd in "$qorv run one_alert.qorv" "$qorv -V" "lua5.4 -e ''" "/bin/true"; do
    faults=$(eval "perf stat -x, -e page-faults -r 20 $cmd" 2>&1 >/dev/null | awk -F, '/page-faults/ {print $1}')
    printf '%-50s %s page faults\n' "${cmd/#$qorv/qorv}" "$faults"
  done
fi
hyperfine -N --warmup 3 --runs 20 \
  "$qorv guard big.qorv" \
  "$qorv run big.qorv" \
  "luac5.4 -p big.lua"
# Peak memory of the same three.
for cmd in "$qorv guard big.qorv" "$qorv run big.qorv" "luac5.4 -p big.lua"; do
  /usr/bin/time -f "%M KB max RSS  $cmd" $cmd >/dev/null 2>"$work/time.err" || true
  tail -1 "$work/time.err"
done
