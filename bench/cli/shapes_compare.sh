#!/usr/bin/env bash
# `qorv guard` beside `luac5.4 -p` on playbooks of several shapes (see
# shapes.sh) and their Lua twins, at each size given: median wall time of
# ROUNDS runs (the two taken in turn, so a shared machine's load falls on
# both alike) and peak memory. The playbooks sit in a `qorv init` project,
# so its settings (exclusions, max_blast_radius) are in force.
# CPU time (user + system) is given beside the wall time: on a shared
# machine it moves less with the load.
# Needs lua5.4 (scripts/deps --bench) and GNU time.
# Usage: bench/cli/shapes_compare.sh [QORV] [MB...]
#   QORV    default build/release/src/cli/qorv
#   MB      default 1 5 16 64
#   ROUNDS  environment, default 5;  SHAPES  environment, default "act helpers data small nested funcs text targets verbs"
#   BASELINE  environment: a second qorv run in the same rounds ("before" columns)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
baseline="${BASELINE:+$(realpath "$BASELINE")}"
shift || true
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(1 5 16 64)
rounds=${ROUNDS:-5}
read -r -a shapes <<<"${SHAPES:-act helpers data small nested funcs text targets verbs}"
command -v luac5.4 >/dev/null || { echo "shapes_compare.sh: luac5.4 missing (scripts/deps --bench)" >&2; exit 2; }
[[ -x /usr/bin/time ]] || { echo "shapes_compare.sh: /usr/bin/time missing" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$qorv" init p >/dev/null)
proj="$work/p"

# One run of a command in DIR, its standard error in ERR_FILE:
# "wall_ms max_rss_kb exit_status cpu_ms".
measure() {
  local dir=$1 err=$2
  shift 2
  local rc=0 start end
  start=$(date +%s%N)
  (cd "$dir" && /usr/bin/time -f "%M %U %S" -o "$work/time.out" "$@" >/dev/null 2>"$err") || rc=$?
  end=$(date +%s%N)
  read -r kb user sys < <(tail -1 "$work/time.out")
  printf '%d %d %d %d\n' $(((end - start) / 1000000)) "$kb" "$rc" "$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%d", (u + s) * 1000 }')"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

if [[ -n "$baseline" ]]; then
  printf '| shape | MB | before ms | before CPU ms | before KB | guard ms | guard CPU ms | guard KB | guard exit | luac ms | luac CPU ms | luac KB | CPU / before | KB / before | CPU / luac | KB / luac |\n'
  printf '| ----- | -: | --------: | ------------: | --------: | -------: | -----------: | -------: | ---------: | ------: | ----------: | ------: | -----------: | ----------: | ---------: | --------: |\n'
else
  printf '| shape | MB | guard ms | guard CPU ms | guard KB | guard exit | luac ms | luac CPU ms | luac KB | CPU / luac | KB / luac |\n'
  printf '| ----- | -: | -------: | -----------: | -------: | ---------: | ------: | ----------: | ------: | ---------: | --------: |\n'
fi
# Median wall ms, median CPU ms, peak KB and exit statuses of a file of runs.
summary() {
  printf '%s %s %s %s\n' "$(cut -d' ' -f1 "$1" | median)" "$(cut -d' ' -f4 "$1" | median)" \
    "$(cut -d' ' -f2 "$1" | sort -n | tail -1)" "$(cut -d' ' -f3 "$1" | sort -u | tr '\n' ',' | sed 's/,$//')"
}
for mb in "${sizes[@]}"; do
  "$root/bench/cli/shapes.sh" "$proj" $((mb * 1048576)) "${shapes[@]}"
  for shape in "${shapes[@]}"; do
    : >"$work/q" && : >"$work/l" && : >"$work/b"
    for ((r = 0; r < rounds; r++)); do
      [[ -n "$baseline" ]] && measure "$proj" "$work/before.err" "$baseline" guard "$shape.qorv" >>"$work/b"
      measure "$proj" "$work/guard.err" "$qorv" guard "$shape.qorv" >>"$work/q"
      measure "$proj" "$work/luac.err" luac5.4 -p "$shape.lua" >>"$work/l"
    done
    read -r qms qcpu qkb qrc < <(summary "$work/q")
    read -r lms lcpu lkb _ < <(summary "$work/l")
    if [[ -n "$baseline" ]]; then
      read -r bms bcpu bkb _ < <(summary "$work/b")
      awk -v s="$shape" -v mb="$mb" -v bms="$bms" -v bcpu="$bcpu" -v bkb="$bkb" -v qms="$qms" -v qcpu="$qcpu" \
        -v qkb="$qkb" -v qrc="$qrc" -v lms="$lms" -v lcpu="$lcpu" -v lkb="$lkb" 'BEGIN {
        printf "| %s | %d | %d | %d | %d | %d | %d | %d | %s | %d | %d | %d | %.2f | %.2f | %.2f | %.2f |\n", s, mb,
          bms, bcpu, bkb, qms, qcpu, qkb, qrc, lms, lcpu, lkb, (bcpu > 0 ? qcpu / bcpu : 0), (bkb > 0 ? qkb / bkb : 0),
          (lcpu > 0 ? qcpu / lcpu : 0), (lkb > 0 ? qkb / lkb : 0) }'
    else
      awk -v s="$shape" -v mb="$mb" -v qms="$qms" -v qcpu="$qcpu" -v qkb="$qkb" -v qrc="$qrc" -v lms="$lms" \
        -v lcpu="$lcpu" -v lkb="$lkb" 'BEGIN {
        printf "| %s | %d | %d | %d | %d | %s | %d | %d | %d | %.2f | %.2f |\n", s, mb, qms, qcpu, qkb, qrc, lms, lcpu,
          lkb, (lcpu > 0 ? qcpu / lcpu : 0), (lkb > 0 ? qkb / lkb : 0) }'
    fi
    if [[ "$qrc" != 0 ]]; then
      echo "  ($shape at $mb MB: guard said $(head -c 300 "$work/guard.err" | tr '\n' ' '))" >&2
    fi
  done
  for shape in "${shapes[@]}"; do rm -f "$proj/$shape.qorv" "$proj/$shape.lua"; done
done
