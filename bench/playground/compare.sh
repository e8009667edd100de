#!/usr/bin/env bash
# Two builds of `qorv playground` measured back to back, in turns, so both
# see the same load on a shared machine: every figure of run.sh for each,
# ROUNDS times.
#
# Usage: bench/playground/compare.sh OLD_QORV NEW_QORV [SECONDS] [ROUNDS]
#   SECONDS per measurement defaults to 10, ROUNDS to 1.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
old=${1:?usage: compare.sh OLD_QORV NEW_QORV [SECONDS] [ROUNDS]}
new=${2:?usage: compare.sh OLD_QORV NEW_QORV [SECONDS] [ROUNDS]}
secs=${3:-10}
rounds=${4:-1}

for r in $(seq "$rounds"); do
  for pair in "old:$old" "new:$new"; do
    echo "== round $r, ${pair%%:*}: ${pair#*:}"
    "$here/run.sh" "${pair#*:}" "$secs"
  done
done
