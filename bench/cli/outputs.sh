#!/usr/bin/env bash
# Whether two qorv binaries answer every playbook in the tree alike: the
# bytes of stdout and stderr and the exit status of `guard`, `guard --json`,
# `fmt --stdout` and `rust`, outside a project and inside a `qorv init` one.
# The playbooks are the examples, the tests' files and the fuzz corpora of
# the front-end targets (each copied under a fresh temporary directory, so
# the run sees the same paths for both binaries). Prints each difference and
# a count; exits 1 when any differ.
# Usage: bench/cli/outputs.sh OLD_QORV NEW_QORV
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
old="$(realpath "${1:?old qorv}")"
new="$(realpath "${2:?new qorv}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$root"
mapfile -t files < <({
  find examples tests -name '*.qorv' -type f
  find fuzz/parser/corpus fuzz/guard/corpus fuzz/fmt/corpus fuzz/lexer/corpus fuzz/analysis/corpus \
    fuzz/rustgen/corpus -type f 2>/dev/null
} | sort)

mkdir -p "$work/plain"
(cd "$work" && "$old" init project >/dev/null)
[[ -f "$work/project/qorv.toml" ]] || { echo "qorv init made no project" >&2; exit 2; }

compared=0
differ=0
# One command of each binary over one copy of the file; the copy is fresh
# for each binary, as `fmt` may touch what it reads.
compare() {
  local dir=$1 name=$2
  shift 2
  local a b
  cp "$src" "$dir/$name"
  a=$(cd "$dir" && "$old" "$@" "$name" 2>&1; echo "exit $?")
  cp "$src" "$dir/$name"
  b=$(cd "$dir" && "$new" "$@" "$name" 2>&1; echo "exit $?")
  rm -f "$dir/$name"
  compared=$((compared + 1))
  if [[ "$a" != "$b" ]]; then
    differ=$((differ + 1))
    echo "DIFFERENT: $* $src (${dir##*/})"
  fi
}

for src in "${files[@]}"; do
  for at in plain:case.qorv project:src/case.qorv; do
    dir="$work/${at%%:*}"
    name="${at#*:}"
    compare "$dir" "$name" guard
    compare "$dir" "$name" guard --json
    compare "$dir" "$name" fmt --stdout
    compare "$dir" "$name" rust
  done
done
echo "${#files[@]} playbooks, $compared runs of each binary, $differ different"
[[ $differ -eq 0 ]]
