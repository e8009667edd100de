#!/usr/bin/env bash
# Two builds of `qorv daemon` measured back to back, in turns, so both see
# the same load on a shared machine: the POST /events and GET /health
# figures of run.sh for each, and their ratio, ROUNDS times, with the load
# average of each measurement.
#
# Usage: bench/daemon/compare.sh OLD_QORV NEW_QORV [SECONDS] [ROUNDS]
#   SECONDS per measurement defaults to 10, ROUNDS to 3.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
old=${1:?usage: compare.sh OLD_QORV NEW_QORV [SECONDS] [ROUNDS]}
new=${2:?usage: compare.sh OLD_QORV NEW_QORV [SECONDS] [ROUNDS]}
secs=${3:-10}
rounds=${4:-3}

for r in $(seq "$rounds"); do
  for pair in "old:$old" "new:$new"; do
    label=${pair%%:*}
    out=$("$here/run.sh" "${pair#*:}" "$secs")
    load=$(sed -n 's/^load average before: \([^ ]*\).*/\1/p' <<<"$out")
    line=$(grep -m1 'POST /events' <<<"$out")
    health=$(grep -m1 'GET /health' <<<"$out")
    ratio=$(sed -n 's/^events\/s over \/health req\/s: //p' <<<"$out")
    printf 'round %s %-3s load %-6s %s\n' "$r" "$label" "$load" "${line#qorv daemon }"
    printf 'round %s %-3s load %-6s %s   events/health %s\n' "$r" "$label" "$load" "${health#qorv daemon }" "$ratio"
  done
done
