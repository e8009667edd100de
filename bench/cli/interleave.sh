#!/usr/bin/env bash
# Whole-process wall times of several commands run in turn, round after
# round, so that load from other users of a shared machine falls on all of
# them alike; prints the minimum and the median of each. Run it in the
# directory written by gen.sh.
# Usage: bench/cli/interleave.sh ROUNDS 'command 1' 'command 2' ...
set -euo pipefail
rounds=${1:?rounds}
shift
declare -a times
for ((r = 0; r < rounds; r++)); do
  i=0
  for cmd in "$@"; do
    start=$(date +%s%N)
    $cmd >/dev/null 2>&1 || true
    end=$(date +%s%N)
    times[$i]+="$(((end - start) / 1000000)) "
    i=$((i + 1))
  done
done
i=0
for cmd in "$@"; do
  sorted=$(tr ' ' '\n' <<<"${times[$i]}" | grep . | sort -n)
  min=$(head -1 <<<"$sorted")
  median=$(sed -n "$(((rounds + 1) / 2))p" <<<"$sorted")
  printf '%-50s min %5d ms   median %5d ms\n' "$cmd" "$min" "$median"
  i=$((i + 1))
done
