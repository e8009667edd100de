#!/usr/bin/env bash
# Builds the Rust that `qorv rust` writes for every input of the generator's
# fuzz corpus, all in one crate (one module per input), with the real rustc
# offline: what the fuzz target only checks for shape must also compile.
# Usage: fuzz/rustgen/compile_corpus.sh QORV CORPUS_DIR WORK_DIR [MAX_INPUTS]
# With MAX_INPUTS only that many inputs are tried (a sample of a fuzz run's
# findings, most of which do not parse).
set -euo pipefail
qorv=$(realpath "$1")
corpus=$(realpath "$2")
work=$3
max=${4:-0}
here=$(cd "$(dirname "$0")" && pwd)
mkdir -p "$work"
cd "$work"
# The head, prelude and gate every file starts with: what an empty program
# gives before its `main` (each file ends in a `main` of its own).
: > empty.qorv
"$qorv" rust empty.qorv -o empty.rs >/dev/null
main_at=$(grep -b '^pub fn main() {$' empty.rs | tail -n 1 | cut -d: -f1)
[[ -n $main_at ]] || { echo "the file of an empty program has no main" >&2; exit 1; }
head_len=$main_at
# What the source fixes (qorv_fixed) is the program's own, written before
# its functions: the shared head ends where it begins.
fixed_at=$(grep -b '^fn qorv_fixed() ' empty.rs | head -n 1 | cut -d: -f1 || true)
[[ -z $fixed_at ]] || head_len=$fixed_at
head -c "$head_len" empty.rs > all.rs
n=0
tried=0
for f in "$corpus"/*; do
  [[ -f $f ]] || continue
  if [[ $max -gt 0 && $tried -ge $max ]]; then break; fi
  tried=$((tried + 1))
  cp "$f" input.qorv
  # An input that does not parse has nothing to build.
  if ! "$qorv" rust input.qorv -o one.rs >/dev/null 2>&1; then continue; fi
  cmp -s -n "$head_len" empty.rs one.rs || { echo "$f: the file does not start with the prelude" >&2; exit 1; }
  n=$((n + 1))
  {
    printf 'mod input_%d {\n#![allow(unused, unreachable_code)]\nuse super::*;\n' "$n"
    tail -c +"$((head_len + 1))" one.rs
    printf '}\n'
  } >> all.rs
done
[[ $n -gt 0 ]] || { echo "no input of $corpus built" >&2; exit 1; }
# Each input's `main` is inside its module: the crate's own does nothing.
printf 'fn main() {}\n' >> all.rs
if ! "$here/../../tests/rust/build_with_serde.sh" "$PWD/all.rs" "$PWD/crate" > build.log 2>&1; then
  grep -A12 '^error' build.log >&2 || cat build.log >&2
  exit 1
fi
echo "$n inputs compiled"
