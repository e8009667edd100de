#!/usr/bin/env bash
# The VM suite's programs (bench/suite) two ways: `qorv run NAME.qorv`, and
# the Rust that `qorv rust` makes of it, built in release against Debian's
# crates (tests/rust/build_with_serde.sh, offline) and run with a `main` that
# calls the checks in order. Both must print the same first line; then both
# run side by side, alternating, and a table of medians follows (target: the
# Rust program at most as long as the run; ratio = Rust / run). Use a release
# build of qorv:
#   cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORV_TESTS=OFF
#   cmake --build build/release --target qorv
# Usage: bench/rustgen/suite.sh [QORV_BINARY] [RUNS] [NAME...]
#   (default build/release/src/cli/qorv, 10, every program of bench/suite)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
runs="${2:-10}"
shift $(( $# < 2 ? $# : 2 ))
names=("$@")
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"  # no qorv.toml above: no project settings, nothing written into the tree
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-14s %12s %12s %7s\n' program "qorv run" "Rust" ratio
for q in "$root"/bench/suite/*.qorv; do
  name="$(basename "$q" .qorv)"
  if (( ${#names[@]} )) && [[ ! " ${names[*]} " == *" $name "* ]]; then continue; fi
  "$qorv" rust "$q" -o "$name.rs" >/dev/null
  # A driver of our own unless the file brings its own `main`.
  : > "$name.main.rs"
  if ! grep -q '^\(pub \)\?fn main()' "$name.rs"; then
    {
      echo "fn main() {"
      grep -o '^pub fn check_[A-Za-z0-9_]*()' "$name.rs" | sed 's/^pub fn \(.*\)$/  \1;/'
      echo "}"
    } > "$name.main.rs"
  fi
  # One crate directory for all: the dependencies build once. The script
  # runs the program once after building it.
  QORV_RUST_PROFILE=release "$root/tests/rust/build_with_serde.sh" "$name.rs" "$work/crate" "$name.main.rs" >/dev/null
  bin="$work/$name.bin"
  cp "$work/crate/target/release/qorv_driver" "$bin"
  # Whole outputs first: a pipe closed after one line would fail the writer.
  "$qorv" run "$q" > "$name.run.out" 2>/dev/null
  "$bin" > "$name.rust.out"
  want="$(head -n 1 "$name.run.out")"
  got="$(head -n 1 "$name.rust.out")"
  if [[ "$got" != "$want" ]]; then
    echo "$name: the Rust program printed '$got', qorv run '$want'" >&2
    exit 1
  fi
  python3 - "$runs" "$name" "$qorv" "$q" "$bin" <<'PY'
import statistics, subprocess, sys, time
runs, name, qorv, src, binary = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
def once(cmd):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    return time.perf_counter() - t
run_cmd, rust_cmd = [qorv, "run", src], [binary]
once(run_cmd), once(rust_cmd)  # warm-up
pairs = [(once(run_cmd), once(rust_cmd)) for _ in range(runs)]
q = statistics.median(p[0] for p in pairs)
r = statistics.median(p[1] for p in pairs)
print(f"{name:<14} {q*1000:9.1f} ms {r*1000:9.1f} ms {r/q:7.2f}")
PY
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
