#!/usr/bin/env bash
# Writes cmake/startup.order: the functions that short runs of qorv execute,
# in the order first met, for the linker to place side by side (a measuring
# tool like compare.sh; needs valgrind, which is not in scripts/deps).
# Run it on a static release build after start-up code changed much; a stale
# list only costs a few more page faults.
# Usage: bench/cli/startup_order.sh [QORV_BINARY]   (default build/release/src/cli/qorv.symbols,
# the release binary before it was stripped)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv.symbols}")"
out="$root/cmake/startup.order"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/cli/gen.sh" "$work" 1000
cp "$root/examples/triage.qorv" "$work/"

# The measured commands first: their functions lead the list. A fresh
# project's run reads its settings and records its guard rails first.
(cd "$work" && "$qorv" init proj >/dev/null 2>&1)
runs=(
  "@proj run src/main.qorv"
  "run one_alert.qorv"
  "-V"
  "run triage.qorv"
  "guard one_alert.qorv"
  "test one_alert.qorv"
  "export evidence"
)
i=0
for r in "${runs[@]}"; do
  dir="$work"
  if [[ $r == @* ]]; then
    dir="$work/${r%% *}"
    dir="${dir/@/}"
    r="${r#* }"
  fi
  # shellcheck disable=SC2086
  (cd "$dir" && valgrind -q --tool=callgrind --demangle=no --compress-strings=no \
     --callgrind-out-file="$work/cg.$i" "$qorv" $r >/dev/null 2>&1 || true)
  i=$((i + 1))
done

nm --defined-only "$qorv" | awk '$2 ~ /^[TtWwi]$/ {print $3}' | sort -u >"$work/defined"
# What valgrind does not name: the process entry, and the resolvers of every
# indirect function, which a static executable runs before main.
{
  printf '%s\n' _start __libc_start_main __libc_start_main_impl __libc_start_call_main frame_dummy \
    register_tm_clones deregister_tm_clones __do_global_dtors_aux _init _fini _dl_relocate_static_pie
  grep '_ifunc$' "$work/defined"
  for ((j = 0; j < i; j++)); do sed -n 's/^fn=//p' "$work/cg.$j"; done
} |
  sed "s/'[0-9]*\$//" |
  awk 'FNR == NR { defined[$1] = 1; next }
       ($1 in defined) && !seen[$1]++ { print $1 }' "$work/defined" - >"$work/executed"

# valgrind's CPU picks other string-function variants than the real one: the
# functions met come first, then every variant of the string functions met,
# one instruction-set family after another, so that the family a processor
# uses lies together.
awk 'FNR == NR { all[++n] = $1; next }
     match($1, /^__[a-z0-9]+_(sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|evex|avx512|erms)/) {
       base = substr($1, 1, index(substr($1, 3), "_") + 2)
       bases[base] = 1
       if (base == "__memcpy_" || base == "__mempcpy_") bases["__memmove_"] = 1
       next
     }
     { print }
     END {
       split("evex avx512 avx2 avx sse4_2 sse42 sse4_1 ssse3 sse2 erms", families, " ")
       for (f = 1; f <= 11; f++)
         for (k = 1; k <= n; k++) {
           name = all[k]
           for (b in bases)
             if (index(name, b) == 1 && (f == 11 || index(name, "_" families[f]) > 0) && !printed[name]++) print name
         }
     }' "$work/defined" "$work/executed" | awk '!seen[$1]++' >"$out"
echo "$(wc -l <"$out") functions written to $out"
