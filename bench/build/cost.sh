#!/usr/bin/env bash
# What a build costs, for each git revision given, side by side in one run:
# each revision is exported into a fresh directory (no build tree, no
# compiler cache), then
#   run  the README's run command (scripts/run on an example: a clean
#        release build of qorv, then the run), pinned to CORES;
#   ci   .ci/run (sanitized build, every test, release build, fuzz runs),
#        pinned to CORES.
# Prints wall seconds and CPU seconds (user + system of every process) of
# each, and the disk the finished tree holds. Revisions measured with `ci`
# run one after another unless PARALLEL_CORES pins each to its own cores.
# Usage: bench/build/cost.sh run|ci REV...        (e.g. run a382ef9 HEAD)
#   CORES=0,1 (default)   PARALLEL_CORES="0,1 2,3" (one set per revision)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
what=$1
shift
cores=${CORES:-0,1}
read -r -a sets <<<"${PARALLEL_CORES:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

measure() {  # REV CORES : prints one line
  trap - EXIT  # a measurement run in the background must not clean up the others' trees
  local rev=$1 pin=$2 dir="$work/$1"
  mkdir -p "$dir"
  git -C "$root" archive "$rev" | tar -x -C "$dir"
  local cmd=(bash scripts/run examples/containment.qorv)
  [[ $what == ci ]] && cmd=(env CI=true bash .ci/run)
  local status=0
  (cd "$dir" && CCACHE_DISABLE=1 taskset -c "$pin" /usr/bin/time -f '%e %U %S' -o "$dir.time" \
    "${cmd[@]}" >"$dir.log" 2>&1) || status=$?
  read -r wall user sys <"$dir.time" || true
  local disk
  disk=$(du -sh "$dir" | cut -f1)
  printf '%-10s %-4s cores %-5s wall %7.1f s  cpu %7.1f s  disk %6s  exit %d\n' \
    "$rev" "$what" "$pin" "$wall" "$(echo "$user + $sys" | bc)" "$disk" "$status"
  rm -rf "$dir"
}

echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
if [[ ${#sets[@]} -gt 0 ]]; then
  i=0
  for rev in "$@"; do
    measure "$rev" "${sets[$i]}" &
    i=$((i + 1))
  done
  wait
else
  for rev in "$@"; do measure "$rev" "$cores"; done
fi
