#!/usr/bin/env bash
# `qorv guard` beside `luac5.4 -p` on playbooks of several shapes (see
# shapes.sh) and their Lua twins, at each size given: median wall time of
# ROUNDS runs (the two taken in turn, so a shared machine's load falls on
# both alike) and peak memory. The playbooks sit in a `qorv init` project,
# so its settings (exclusions, max_blast_radius) are in force.
# Needs lua5.4 (scripts/deps --bench) and GNU time.
# Usage: bench/cli/shapes_compare.sh [QORV] [MB...]
#   QORV    default build/release/src/cli/qorv
#   MB      default 1 5 16 64
#   ROUNDS  environment, default 5;  SHAPES  environment, default "act helpers data small nested funcs text"
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
shift || true
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(1 5 16 64)
rounds=${ROUNDS:-5}
read -r -a shapes <<<"${SHAPES:-act helpers data small nested funcs text}"
command -v luac5.4 >/dev/null || { echo "shapes_compare.sh: luac5.4 missing (scripts/deps --bench)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "shapes_compare.sh: /usr/bin/time missing" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$qorv" init p >/dev/null)
proj="$work/p"

# One run of a command in DIR, its standard error in ERR_FILE:
# "wall_ms max_rss_kb exit_status".
measure() {
  local dir=$1 err=$2
  shift 2
  local rc=0 start end
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f "%M" -o "$work/time.out" "$@" >/dev/null 2>"$err") || rc=$?
  end=$(date +%s%N)
  printf '%d %d %d\n' $(((end - start) / 1000000)) "$(tail -1 "$work/time.out")" "$rc"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

printf '| shape | MB | guard ms | guard KB | guard exit | luac ms | luac KB | time / luac | memory / luac |\n'
printf '| ----- | -: | -------: | -------: | ---------: | ------: | ------: | ----------: | ------------: |\n'
for mb in "${sizes[@]}"; do
  "$root/bench/cli/shapes.sh" "$proj" $((mb * 1048576)) "${shapes[@]}"
  for shape in "${shapes[@]}"; do
    : >"$work/q" && : >"$work/l"
    for ((r = 0; r < rounds; r++)); do
      measure "$proj" "$work/guard.err" "$qorv" guard "$shape.qorv" >>"$work/q"
      measure "$proj" "$work/luac.err" luac5.4 -p "$shape.lua" >>"$work/l"
    done
    qms=$(cut -d' ' -f1 "$work/q" | median)
    qkb=$(cut -d' ' -f2 "$work/q" | sort -n | tail -1)
    qrc=$(cut -d' ' -f3 "$work/q" | sort -u | tr '\n' ' ' | sed 's/ $//')
    lms=$(cut -d' ' -f1 "$work/l" | median)
    lkb=$(cut -d' ' -f2 "$work/l" | sort -n | tail -1)
    awk -v s="$shape" -v mb="$mb" -v qms="$qms" -v qkb="$qkb" -v qrc="$qrc" -v lms="$lms" -v lkb="$lkb" 'BEGIN {
      printf "| %s | %d | %d | %d | %s | %d | %d | %.2f | %.2f |\n", s, mb, qms, qkb, qrc, lms, lkb,
        (lms > 0 ? qms / lms : 0), (lkb > 0 ? qkb / lkb : 0) }'
    if [[ "$qrc" != 0 ]]; then
      echo "  ($shape at $mb MB: guard said $(head -c 300 "$work/guard.err" | tr '\n' ' '))" >&2
    fi
  done
  rm -f "$proj"/{act,helpers,data,small}.{qorv,lua}
done
