#!/usr/bin/env bash
# Where a release build's CPU goes, translation unit by translation unit, for
# each git revision given: the revision is exported into a fresh directory and
# its release qorv built (as scripts/run builds it) with every compile and link
# timed (user + system CPU of that process and its children). Prints one line
# per object, "rev cpu-seconds object", to stdout and a total per revision to
# stderr; revisions are built one after another on CORES.
# Usage: bench/build/tu_cost.sh REV... > costs.txt
#   CORES=0,1 (default)  JOBS=2 (default)
# Compare two revisions:  sort -k3 costs.txt | awk ...  (see bench/build/README.md)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
cores=${CORES:-0,1}
jobs=${JOBS:-2}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cat >"$work/timed" <<'SH'
#!/usr/bin/env bash
# Launcher: runs the compile or link and appends "cpu object" to $QORV_TU_LOG.
out=unknown
prev=
for a in "$@"; do
  [[ $prev == -o ]] && out=$a
  prev=$a
done
exec /usr/bin/time -f "%U %S $out" -a -o "$QORV_TU_LOG" "$@"
SH
chmod +x "$work/timed"

for rev in "$@"; do
  dir="$work/$rev"
  mkdir -p "$dir"
  git -C "$root" archive "$rev" | tar -x -C "$dir"
  log="$work/$rev.log"
  : >"$log"
  (cd "$dir" && cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
     -DQORV_TESTS=OFF -DQORV_BENCH=OFF \
     -DCMAKE_CXX_COMPILER_LAUNCHER="$work/timed" -DCMAKE_CXX_LINKER_LAUNCHER="$work/timed" >/dev/null &&
   CCACHE_DISABLE=1 QORV_TU_LOG="$log" taskset -c "$cores" ninja -C build/release -j"$jobs" qorv >"$work/$rev.ninja" 2>&1) ||
    { echo "tu_cost: build of $rev failed" >&2; tail -30 "$work/$rev.ninja" >&2; exit 1; }
  awk -v rev="$rev" '{ sub(/.*\/build\/release\//, "", $3); printf "%s %.2f %s\n", rev, $1 + $2, $3; t += $1 + $2 }
       END { printf "%s total %.1f CPU-s over %d steps\n", rev, t, NR > "/dev/stderr" }' "$log"
  rm -rf "$dir"
done
