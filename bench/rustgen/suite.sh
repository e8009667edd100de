#!/usr/bin/env bash
# The VM suite's programs (bench/suite), and this directory's own, two ways:
# `qorv run NAME.qorv`, and the Rust that `qorv rust` makes of it, built in
# release against Debian's crates (tests/rust/build_with_serde.sh, offline)
# as the program its own `main` makes, which runs the checks in order. Both must print the same first line; then both
# run side by side, alternating, and a table of processor times follows
# (target: the Rust program at most as long as the run; ratio = Rust / run,
# of the minimums and of the medians). Use a release
# build of qorv:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORV_TESTS=OFF
#   cmake --build build/release --target qorv
# Usage: bench/rustgen/suite.sh [QORV_BINARY] [RUNS] [NAME...]
#   (default build/release/src/cli/qorv, 9 rounds, every program of bench/suite)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
runs="${2:-9}"
shift $(( $# < 2 ? $# : 2 ))
names=("$@")
progs=()
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"  # no qorv.toml above: no project settings, nothing written into the tree
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
# The VM suite's programs, then this directory's own (what the generator
# itself must keep fast, such as a regex reused on every call).
for q in "$root"/bench/suite/*.qorv "$root"/bench/rustgen/*.qorv; do
  name="$(basename "$q" .qorv)"
  if (( ${#names[@]} )) && [[ ! " ${names[*]} " == *" $name "* ]]; then continue; fi
  "$qorv" rust "$q" -o "$name.rs" >/dev/null
  # One crate directory for all: the dependencies build once. The file's
  # own `main` runs the checks; the script builds it as the program NAME.
  QORV_RUST_PROFILE=release "$root/tests/rust/build_with_serde.sh" "$name.rs" "$work/crate" 2>/dev/null
  bin="$work/$name.bin"
  cp "$work/crate/target/release/$name" "$bin"
  # Whole outputs first: a pipe closed after one line would fail the writer.
  "$qorv" run "$q" > "$name.run.out" 2>/dev/null
  "$bin" > "$name.rust.out"
  want="$(head -n 1 "$name.run.out")"
  got="$(head -n 1 "$name.rust.out")"
  if [[ "$got" != "$want" ]]; then
    echo "$name: the Rust program printed '$got', qorv run '$want'" >&2
    exit 1
  fi
  progs+=("$name" "$q" "$bin")
done
# Round by round over every program, run and Rust taking turns to go first,
# so a load that comes and goes falls on both alike. The figure is processor
# time (user + system) as compare.py takes it; wall time beside it.
python3 - "$root/bench/suite" "$runs" "$qorv" "${progs[@]}" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[1])
from compare import run_once
runs, qorv, rest = int(sys.argv[2]), sys.argv[3], sys.argv[4:]
progs = [rest[i:i + 3] for i in range(0, len(rest), 3)]
cpu = {(n, w): [] for n, _, _ in progs for w in ("run", "rust")}
wall = {(n, w): [] for n, _, _ in progs for w in ("run", "rust")}
for rnd in range(runs + 1):  # round 0 warms up
    for i, (name, src, binary) in enumerate(progs):
        order = [("run", [qorv, "run", src]), ("rust", [binary])]
        if (rnd + i) % 2:
            order.reverse()
        for who, cmd in order:
            c, w, _ = run_once(cmd, None)
            if rnd:
                cpu[(name, who)].append(c)
                wall[(name, who)].append(w)
med, ms = statistics.median, lambda x: x * 1000
print(f"CPU ms (user + system), min / median of {runs} rounds; ratio = Rust / run")
print(f"{'program':<14} {'qorv run':>15} {'Rust':>15} {'ratio min/med':>14} {'wall ratio':>11}")
for name, _, _ in progs:
    q, r = cpu[(name, "run")], cpu[(name, "rust")]
    wq, wr = wall[(name, "run")], wall[(name, "rust")]
    print(f"{name:<14} {ms(min(q)):7.1f}/{ms(med(q)):<7.1f} {ms(min(r)):7.1f}/{ms(med(r)):<7.1f} "
          f"{min(r) / min(q):6.2f}/{med(r) / med(q):<6.2f} {med(wr) / med(wq):>8.2f}")
PY
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
