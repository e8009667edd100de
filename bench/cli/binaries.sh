#!/usr/bin/env bash
# Two qorv binaries side by side (say, before and after a change to how the
# release is linked): their sizes, their start-up under hyperfine in one run
# (`qorv run` of a one-alert playbook and `qorv -V`), and whether they answer
# the Unicode playbook of the tests and the examples alike. Needs hyperfine,
# which is for measuring only and not in scripts/deps.
# Usage: bench/cli/binaries.sh OLD_QORV NEW_QORV [RUNS]   (default 300 runs)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
old="$(realpath "${1:?old qorv}")"
new="$(realpath "${2:?new qorv}")"
runs=${3:-300}
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$root/bench/cli/gen.sh" "$work" 1000
cp "$root/tests/release/unicode.qorv" "$root"/examples/*.qorv "$work/"
cd "$work"  # no qorv.toml above a fresh temporary directory

printf '%-8s %12s bytes  %s\n' old "$(stat -c %s "$old")" "$old"
printf '%-8s %12s bytes  %s\n' new "$(stat -c %s "$new")" "$new"
for f in unicode.qorv containment.qorv refusal.qorv triage.qorv; do
  a=$("$old" run "$f" 2>&1 || true)
  b=$("$new" run "$f" 2>&1 || true)
  if [[ "$a" == "$b" ]]; then echo "same output: $f"; else echo "DIFFERENT output: $f"; fi
done
hyperfine -N --warmup 20 --runs "$runs" \
  -n "old run one_alert" "$old run one_alert.qorv" \
  -n "new run one_alert" "$new run one_alert.qorv" \
  -n "old -V" "$old -V" \
  -n "new -V" "$new -V"
