#!/usr/bin/env bash
# Writes a playbook of about SIZE bytes and a Lua program of the same shape
# and size, for comparing the front end with `luac5.4 -p`.
# Usage: bench/cli/gen.sh OUT_DIR [SIZE_BYTES]   (default 5 MB)
set -euo pipefail
out=${1:?output directory}
size=${2:-5242880}
mkdir -p "$out"
awk -v size="$size" 'BEGIN {
  # The first check stops the run: what is measured is reading and compiling.
  s = "check start\n  stop\nend\n\n"; n = length(s); printf "%s", s
  for (i = 0; n < size; i++) {
    s = sprintf("check c%d\n  set a = %d + 1\n  set b = a * 2\n  when b > 10\n    print(\"big %d\")\n  end\n  print(a)\n  print(b)\nend\n\n", i, i, i)
    n += length(s); printf "%s", s
  }
}' > "$out/big.qorv"
# One Lua function holds at most 131,071 others: past the first 100,000, each
# further 100,000 sit inside a function of their own.
awk -v size="$size" 'BEGIN {
  n = 0; group = 100000
  for (i = 0; n < size; i++) {
    if (i >= group && i % group == 0) {
      s = (i > group ? "end\n\n" : "") sprintf("function g%d()\n", i / group); n += length(s); printf "%s", s
    }
    s = sprintf("function c%d()\n  local a = %d + 1\n  local b = a * 2\n  if b > 10 then\n    print(\"big %d\")\n  end\n  print(a)\n  print(b)\nend\n\n", i, i, i)
    n += length(s); printf "%s", s
  }
  if (i > group) printf "end\n"
}' > "$out/big.lua"
printf 'check one_alert\n  alert high "Suspicious login for admin"\nend\n' > "$out/one_alert.qorv"
