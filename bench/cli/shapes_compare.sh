#!/usr/bin/env bash
# `qorv guard` beside `luac5.4 -p` on playbooks of several shapes (see
# shapes.sh, and `gen`: gen.sh's playbook) and their Lua twins, at each size
# given, the two taken in turn for ROUNDS rounds so a shared machine's load
# falls on both alike: the least CPU time (user + system, to the
# microsecond) and the least peak memory of the rounds, their ratios, and
# the median wall time. The playbooks sit in a `qorv init` project, so its
# settings (exclusions, max_blast_radius) are in force.
# Needs lua5.4 (scripts/deps --bench) and a C compiler (cc) for the timer.
# Usage: bench/cli/shapes_compare.sh [QORV] [MB...]
#   QORV    default build/release/src/cli/qorv
#   MB      default 1 5 16 64
#   ROUNDS  environment, default 5;  SHAPES  environment, default "act helpers data small nested funcs text targets verbs gen"
#   BASELINE  environment: a second qorv run in the same rounds ("before" columns)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
baseline="${BASELINE:+$(realpath "$BASELINE")}"
shift || true
sizes=("$@")
[[ ${#sizes[@]} -eq 0 ]] && sizes=(1 5 16 64)
rounds=${ROUNDS:-5}
read -r -a shapes <<<"${SHAPES:-act helpers data small nested funcs text targets verbs gen}"
command -v luac5.4 >/dev/null || { echo "shapes_compare.sh: luac5.4 missing (scripts/deps --bench)" >&2; exit 2; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
(cd "$work" && "$qorv" init p >/dev/null)
proj="$work/p"

# The timer: runs a command, its output to /dev/null and its standard error
# to a file, and prints "cpu_us max_rss_kb exit_status" from wait4(). GNU
# time rounds CPU to 10 ms, as much as a whole 1 MB run; a small process of
# its own forks it, so the peak is the command's and not a large parent's.
cat >"$work/timer.c" <<'C'
#include <fcntl.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    int out = open("/dev/null", O_WRONLY), err = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(126);
    dup2(out, 1);
    dup2(err, 2);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  struct rusage ru;
  if (pid < 0 || wait4(pid, &status, 0, &ru) < 0) return 2;
  long us = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1000000L + ru.ru_utime.tv_usec + ru.ru_stime.tv_usec;
  printf("%ld %ld %d\n", us, ru.ru_maxrss, WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
  return 0;
}
C
"${CC:-cc}" -O2 -o "$work/timer" "$work/timer.c" || { echo "shapes_compare.sh: no C compiler for the timer" >&2; exit 2; }

# One run of a command in DIR, its standard error in ERR_FILE:
# "wall_ms max_rss_kb exit_status cpu_us".
measure() {
  local dir=$1 err=$2
  shift 2
  local start end us kb rc
  start=$(date +%s%N)
  read -r us kb rc < <(cd "$dir" && "$work/timer" "$err" "$@")
  end=$(date +%s%N)
  printf '%d %d %d %d\n' $(((end - start) / 1000000)) "$kb" "$rc" "$us"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : int((v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
least() { sort -n | head -1; }

if [[ -n "$baseline" ]]; then
  printf '| shape | MB | before CPU ms | before KB | guard CPU ms | guard KB | guard exit | guard ms | luac CPU ms | luac KB | CPU / before | KB / before | CPU / luac | KB / luac |\n'
  printf '| ----- | -: | ------------: | --------: | -----------: | -------: | ---------: | -------: | ----------: | ------: | -----------: | ----------: | ---------: | --------: |\n'
else
  printf '| shape | MB | guard CPU ms | guard KB | guard exit | guard ms | luac CPU ms | luac KB | luac ms | CPU / luac | KB / luac |\n'
  printf '| ----- | -: | -----------: | -------: | ---------: | -------: | ----------: | ------: | ------: | ---------: | --------: |\n'
fi
# Least CPU us, least peak KB, median wall ms and exit statuses of a file of runs.
summary() {
  printf '%s %s %s %s\n' "$(cut -d' ' -f4 "$1" | least)" "$(cut -d' ' -f2 "$1" | least)" \
    "$(cut -d' ' -f1 "$1" | median)" "$(cut -d' ' -f3 "$1" | sort -u | tr '\n' ',' | sed 's/,$//')"
}
# Writes SHAPE.qorv and SHAPE.lua of about BYTES into DIR.
generate() {
  local dir=$1 bytes=$2 shape=$3
  if [[ $shape == gen ]]; then
    "$root/bench/cli/gen.sh" "$work/gen" "$bytes" >/dev/null
    mv "$work/gen/big.qorv" "$dir/gen.qorv" && mv "$work/gen/big.lua" "$dir/gen.lua"
  else
    "$root/bench/cli/shapes.sh" "$dir" "$bytes" "$shape"
  fi
}
for mb in "${sizes[@]}"; do
  for shape in "${shapes[@]}"; do
    generate "$proj" $((mb * 1048576)) "$shape"
    : >"$work/q" && : >"$work/l" && : >"$work/b"
    for ((r = 0; r < rounds; r++)); do
      [[ -n "$baseline" ]] && measure "$proj" "$work/before.err" "$baseline" guard "$shape.qorv" >>"$work/b"
      measure "$proj" "$work/guard.err" "$qorv" guard "$shape.qorv" >>"$work/q"
      measure "$proj" "$work/luac.err" luac5.4 -p "$shape.lua" >>"$work/l"
    done
    read -r qus qkb qms qrc < <(summary "$work/q")
    read -r lus lkb lms _ < <(summary "$work/l")
    if [[ -n "$baseline" ]]; then
      read -r bus bkb _ _ < <(summary "$work/b")
      awk -v s="$shape" -v mb="$mb" -v bus="$bus" -v bkb="$bkb" -v qus="$qus" -v qkb="$qkb" -v qrc="$qrc" -v qms="$qms" \
        -v lus="$lus" -v lkb="$lkb" 'BEGIN {
        printf "| %s | %d | %.1f | %d | %.1f | %d | %s | %d | %.1f | %d | %.2f | %.2f | %.2f | %.2f |\n", s, mb,
          bus / 1000, bkb, qus / 1000, qkb, qrc, qms, lus / 1000, lkb, (bus > 0 ? qus / bus : 0), (bkb > 0 ? qkb / bkb : 0),
          (lus > 0 ? qus / lus : 0), (lkb > 0 ? qkb / lkb : 0) }'
    else
      awk -v s="$shape" -v mb="$mb" -v qus="$qus" -v qkb="$qkb" -v qrc="$qrc" -v qms="$qms" -v lus="$lus" -v lkb="$lkb" \
        -v lms="$lms" 'BEGIN {
        printf "| %s | %d | %.1f | %d | %s | %d | %.1f | %d | %d | %.2f | %.2f |\n", s, mb, qus / 1000, qkb, qrc, qms,
          lus / 1000, lkb, lms, (lus > 0 ? qus / lus : 0), (lkb > 0 ? qkb / lkb : 0) }'
    fi
    if [[ "$qrc" != 0 ]]; then
      echo "  ($shape at $mb MB: guard said $(head -c 300 "$work/guard.err" | tr '\n' ' '))" >&2
    fi
    rm -f "$proj/$shape.qorv" "$proj/$shape.lua"
  done
done
