#!/usr/bin/env bash
# Writes cmake/startup.order: the functions that short runs of qorv execute
# and the data objects they read, for the linker to place side by side (a measuring tool like compare.sh;
# needs valgrind and python3, which are not in scripts/deps).
# A page of code is mapped with its neighbours (the kernel maps up to 64 KB
# around a fault), so what a command pays in page faults and resident memory
# is the number of such windows its functions touch. The functions are laid
# out by who runs them: first what every command runs (start-up, arguments),
# then what both guard and run run (settings, the front end), then what only
# guard runs (the static reading), then what only run, test and export run
# (the machine, the evidence); within a group, what more commands run first.
# The data the same way, after the functions.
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

# Each command with its family: start (every command runs it), guard, run.
(cd "$work" && "$qorv" init proj >/dev/null 2>&1)
# guard of every shape of playbook in the project, as bench/cli measures it,
# so the code that reads each construct is in the list too
shapes=(act helpers data small nested funcs text)
"$root/bench/cli/shapes.sh" "$work/proj" 20000 "${shapes[@]}" >/dev/null
# and of 1 MB each, for what only larger inputs reach (blocks taken from and
# given back to the system by mmap, huge-page advice, sysconf): functions
# only, a memory trace of these would take long
(cd "$work" && "$qorv" init big >/dev/null 2>&1)
"$root/bench/cli/shapes.sh" "$work/big" 1048576 "${shapes[@]}" >/dev/null
# The objects of the binary's data (read-only data, data, zeroed data),
# with their addresses and sizes.
nm -S --defined-only "$qorv" | awk 'NF == 4 && $3 ~ /^[rRdDbBvV]$/ {print $1, $2, $4}' >"$work/objects"
runs=(
  "run @proj run src/main.qorv"
  "run run one_alert.qorv"
  "start -V"
  "run run triage.qorv"
  "guard guard one_alert.qorv"
  "run test one_alert.qorv"
  "run export evidence"
)
for s in "${shapes[@]}"; do runs+=("guard @proj guard $s.qorv"); done
for s in "${shapes[@]}"; do runs+=("guard @big guard $s.qorv"); done
families=()
for r in "${runs[@]}"; do
  i=${#families[@]}
  families+=("${r%% *}")
  r="${r#* }"
  dir="$work"
  if [[ $r == @* ]]; then
    dir="$work/${r%% *}"
    dir="${dir/@/}"
    r="${r#* }"
  fi
  # shellcheck disable=SC2086
  (cd "$dir" && valgrind -q --tool=callgrind --demangle=no --compress-strings=no \
     --callgrind-out-file="$work/cg.$i" "$qorv" $r >/dev/null 2>&1 || true)
  # The data the run reads and writes, named by the objects that hold it.
  : >"$work/data.$i"
  [[ $dir == "$work/big" ]] && continue
  # shellcheck disable=SC2086
  (cd "$dir" && valgrind --tool=lackey --trace-mem=yes --log-file="$work/lk" "$qorv" $r >/dev/null 2>&1 || true)
  python3 - "$work/objects" "$work/lk" >"$work/data.$i" <<'PY'
import bisect, sys
objects = []
for line in open(sys.argv[1]):
    addr, size, name = line.split(None, 2)
    objects.append((int(addr, 16), int(size, 16), name.strip()))
objects.sort()
starts = [o[0] for o in objects]
seen = set()
with open(sys.argv[2]) as log:
    for line in log:
        if len(line) < 4 or line[0] != " " or line[1] not in "LSM":
            continue
        addr = int(line[3:line.index(",")], 16)
        k = bisect.bisect_right(starts, addr) - 1
        if k >= 0 and addr < objects[k][0] + max(objects[k][1], 1) and objects[k][2] not in seen:
            seen.add(objects[k][2])
            print(objects[k][2])
PY
  rm -f "$work/lk"
done

nm --defined-only "$qorv" | awk '$2 ~ /^[TtWwi]$/ {print $3}' | sort -u >"$work/defined"
# What valgrind does not name: the process entry, and the resolvers of every
# indirect function, which a static executable runs before main: every
# command runs them.
{
  printf '%s\n' _start __libc_start_main __libc_start_main_impl __libc_start_call_main frame_dummy \
    register_tm_clones deregister_tm_clones __do_global_dtors_aux _init _fini _dl_relocate_static_pie
  grep '_ifunc$' "$work/defined"
} >"$work/entry"
python3 - "$work" "${families[@]}" <<'PY'
import re, sys
work, families = sys.argv[1], sys.argv[2:]
defined = set(open(f"{work}/defined").read().split())
everyone = [i for i, f in enumerate(families) if f == "start"]
def family(name):
    fams = {families[r] for r in used[name]}
    if "start" in fams: return 0
    if fams == {"guard", "run"}: return 1
    return 2 if fams == {"guard"} else 3
def meet(name, run):
    first.setdefault(name, len(first))
    used.setdefault(name, set()).add(run)
def write(path):
    order = sorted(first, key=lambda n: (family(n), -len(used[n]), sorted(used[n]), first[n]))
    open(path, "w").write("".join(n + "\n" for n in order))
first, used = {}, {}  # name -> first met; name -> the runs that met it
for name in open(f"{work}/entry").read().split():
    meet(name, everyone[0])
for i in range(len(families)):
    for line in open(f"{work}/cg.{i}"):
        if line.startswith("fn="):
            name = re.sub(r"'[0-9]+$", "", line[3:].strip())
            if name in defined:
                meet(name, i)
write(f"{work}/executed")
first, used = {}, {}
for i in range(len(families)):
    for name in open(f"{work}/data.{i}").read().split():
        meet(name, i)
write(f"{work}/data")
PY

# valgrind's CPU picks other string-function variants than the real one, and
# a native run calls some that none under valgrind does: the functions met
# come first, then every variant of every string function, one
# instruction-set family after another, so that the family a processor uses
# lies together.
awk 'FNR == NR {
       all[++n] = $1
       if (match($1, /^__[a-z0-9]+_(sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|evex|avx512|erms)/))
         bases[substr($1, 1, index(substr($1, 3), "_") + 2)] = 1
       next
     }
     match($1, /^__[a-z0-9]+_(sse2|ssse3|sse4_1|sse4_2|sse42|avx|avx2|evex|avx512|erms)/) { next }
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
# Then the data objects, by the same families: the linker places them first
# in their sections (read-only data, relocated read-only data, data), ahead of
# the tables and texts no short run reads.
functions=$(wc -l <"$out")
cat "$work/data" >>"$out"
echo "$functions functions and $(wc -l <"$work/data") data objects written to $out"
