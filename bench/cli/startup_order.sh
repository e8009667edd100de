#!/usr/bin/env bash
# Writes cmake/startup.order: the functions that short runs of qorv execute,
# in the order first met, for the linker to place side by side (a measuring
# tool like compare.sh; needs valgrind, which is not in scripts/deps).
# Run it on a static release build after start-up code changed much; a stale
# list only costs a few more page faults.
# Usage: bench/cli/startup_order.sh [QORV_BINARY]   (default build/release/src/cli/qorv)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
out="$root/cmake/startup.order"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/cli/gen.sh" "$work" 1000
cp "$root/examples/triage.qorv" "$work/"

# The measured command first: its functions lead the list.
runs=(
  "run one_alert.qorv"
  "-V"
  "run triage.qorv"
  "guard one_alert.qorv"
  "test one_alert.qorv"
  "export evidence"
)
i=0
for r in "${runs[@]}"; do
  # shellcheck disable=SC2086
  (cd "$work" && valgrind -q --tool=callgrind --demangle=no --compress-strings=no \
     --callgrind-out-file="$work/cg.$i" "$qorv" $r >/dev/null 2>&1 || true)
  i=$((i + 1))
done

nm --defined-only "$qorv" | awk '$2 ~ /^[TtWwi]$/ {print $3}' | sort -u >"$work/defined"
for ((j = 0; j < i; j++)); do sed -n 's/^fn=//p' "$work/cg.$j"; done |
  sed "s/'[0-9]*\$//" |
  awk 'FNR == NR { defined[$1] = 1; next }
       ($1 in defined) && !seen[$1]++ { print $1 }' "$work/defined" - >"$work/executed"

# valgrind's CPU picks other string-function variants than the real one:
# every variant of a function met joins the list right after it.
awk 'FNR == NR { all[++n] = $1; next }
     { print
       if (match($1, /^__[a-z0-9]+_(sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|evex|avx512|erms)/)) {
         base = substr($1, 1, index(substr($1, 3), "_") + 2)
         if (base == "__memcpy_" || base == "__mempcpy_") base = "__memmove_"
         if (!(base in done)) {
           done[base] = 1
           for (k = 1; k <= n; k++) if (index(all[k], base) == 1 && !printed[all[k]]++) print all[k]
         }
       }
     }' "$work/defined" "$work/executed" | awk '!seen[$1]++' >"$out"
echo "$(wc -l <"$out") functions written to $out"
