#!/usr/bin/env bash
# Whether two qorv binaries answer alike: `guard`, `guard --json`,
# `fmt --stdout` and `rust` over every playbook in the tree (examples, tests,
# docs) and every fuzz corpus file, outside a project and inside a fresh
# `qorv init` one, compared by stdout, stderr and exit status. Prints each
# difference and a count; exits 1 when any.
# Usage: bench/cli/same_outputs.sh OLD_QORV NEW_QORV
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
old="$(realpath "${1:?old qorv}")"
new="$(realpath "${2:?new qorv}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# Every input under one flat name ending in .qorv (corpus files have none).
mkdir -p "$work/in"
i=0
while IFS= read -r -d '' f; do
  cp "$f" "$work/in/$i-$(basename "${f%.*}").qorv"
  i=$((i + 1))
done < <(cd "$root" && find examples tests docs fuzz -path '*/build' -prune -o -type f \
  \( -name '*.qorv' -o -name '*.qo' -o -path 'fuzz/*/corpus/*' \) -print0 2>/dev/null)

(cd "$work" && "$old" init proj >/dev/null 2>&1)
mkdir -p "$work/proj/src"

compared=0
differ=0
run_both() {  # dir, args...
  local dir=$1
  shift
  local a b
  a=$(cd "$dir" && timeout 20 "$old" "$@" 2>&1; echo "exit $?")
  b=$(cd "$dir" && timeout 20 "$new" "$@" 2>&1; echo "exit $?")
  compared=$((compared + 1))
  if [[ "$a" != "$b" ]]; then
    differ=$((differ + 1))
    echo "DIFFERENT in $dir: qorv $*"
    diff <(echo "$a") <(echo "$b") | head -5
  fi
}
for f in "$work"/in/*.qorv; do
  name=$(basename "$f")
  cp "$f" "$work/proj/src/$name"
  for place in "$work/in" "$work/proj/src"; do
    run_both "$place" guard "$name"
    run_both "$place" guard --json "$name"
    run_both "$place" fmt --stdout "$name"
    run_both "$place" rust "$name"
  done
  rm -f "$work/proj/src/$name"
done
echo "$i inputs, $compared commands compared, $differ different"
[[ $differ -eq 0 ]]
