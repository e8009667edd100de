#!/usr/bin/env bash
# Whether two qorv binaries answer every playbook in the tree alike (the
# examples, the tests' playbooks, the fuzz corpora of the playbook readers
# and a generated 1 MB playbook): `guard`, `guard --json`, `fmt --stdout` and
# `rust`, their stdout, stderr and exit status, outside a project and inside
# one made by `qorv init` (its settings and guard-rail files in force).
# Prints each difference and a count; exits 1 when there is one.
# Usage: bench/cli/outputs.sh OLD_QORV NEW_QORV
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
old="$(realpath "${1:?old qorv}")"
new="$(realpath "${2:?new qorv}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

files=()
while IFS= read -r -d '' f; do files+=("$f"); done < <(
  find "$root/examples" "$root/tests" "$root/bench" -name '*.qorv' -print0
  find "$root"/fuzz/{analysis,fmt,guard,lexer,parser,rustgen}/corpus -type f -print0)
"$root/bench/cli/gen.sh" "$work/gen" 1048576
files+=("$work/gen/big.qorv")

mkdir "$work/bare"  # no qorv.toml above a fresh temporary directory
(cd "$work" && "$new" init proj >/dev/null)

runs=0
differ=0
for f in "${files[@]}"; do
  for place in "$work/bare" "$work/proj/src"; do
    cp "$f" "$place/p.qorv"
    for args in "guard p.qorv" "guard --json p.qorv" "fmt --stdout p.qorv" "rust p.qorv"; do
      for side in old new; do
        bin=$old
        [[ $side == new ]] && bin=$new
        # shellcheck disable=SC2086  # the arguments are words
        (cd "$place" && timeout 60 "$bin" $args >"$work/$side.out" 2>"$work/$side.err"
          echo $? >"$work/$side.rc") || true
      done
      runs=$((runs + 1))
      if ! cmp -s "$work/old.out" "$work/new.out" || ! cmp -s "$work/old.err" "$work/new.err" ||
        ! cmp -s "$work/old.rc" "$work/new.rc"; then
        differ=$((differ + 1))
        echo "DIFFERENT: qorv $args on ${f#"$root"/} in ${place#"$work"/}"
      fi
    done
  done
done
echo "$runs runs over ${#files[@]} playbooks, $differ different"
[[ $differ == 0 ]]
