#!/usr/bin/env bash
# Instruction counts of the suite under callgrind: stable where wall-clock
# ratios are not (a shared, loaded machine). Each NAME.qorv and its twin
# NAME.lua run once under valgrind's callgrind; fib runs at 22 instead of 27
# (the same code, 1/11 of the calls) to keep the run short.
# Usage: bench/suite/callgrind.sh [QORV_BINARY] [NAME...]   (default build/release/src/cli/qorv, all)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
shift || true
names=("$@")
if [[ ${#names[@]} -eq 0 ]]; then
  for q in "$here"/*.qorv; do names+=("$(basename "$q" .qorv)"); done
fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"  # no qorv.toml above: no project settings
python3 "$here/make_data.py" "$work"
count() { valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | sed -n 's/.*Collected : //p'; }
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in "${names[@]}"; do
  sed 's/fib(27)/fib(22)/' "$here/$name.qorv" > "$work/$name.qorv"
  sed 's/fib(27)/fib(22)/' "$here/$name.lua" > "$work/$name.lua"
  q="$(count "$qorv" run "$work/$name.qorv")"
  l="$(count lua5.4 "$work/$name.lua")"
  python3 -c "import sys; q, l = int(sys.argv[2]), int(sys.argv[3]); print(f'{sys.argv[1]:<14} qorv {q:>14,}  lua5.4 {l:>14,}  ratio {q / l:.2f}')" "$name" "$q" "$l"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
