#!/bin/sh
# What the evidence record costs a whole run, wherever its lines go: `qorv
# run` of N alerts and of N simulated actions, its standard output to
# /dev/null, a file, a pipe and a terminal (a pseudo-terminal made by
# script(1)), beside BASELINE (another qorv binary, e.g. the build before
# the journal), the two in turns, rep by rep, in the same directory. Each
# row ends with the ratio of the medians (wall time, QORV over BASELINE).
# Then the start-up: a one-alert run beside `lua5.4 -e 'print(1)'` (and
# BASELINE), LOOP runs of each per round, median of REPS rounds.
# Usage: BASELINE=OTHER_QORV [LOOP=200] sinks.sh QORV [REPS] [N]
#
# Figures (N = 100,000, ratio of medians over the build before the
# journal, two passes of 5 and 7 reps; an 8-core VM at a load of 20 to 35,
# so a row moves by up to 0.3x between passes). Output written in blocks on
# a terminal too, each line still shown before the run waits:
#   alerts   null 1.17x 1.11x  file 1.11x 1.00x  pipe 1.11x 1.30x  tty 0.62x 0.78x
#   actions  null 1.19x 1.13x  file 1.45x 1.29x  pipe 1.28x 1.48x  tty 1.06x 1.28x
#   start-up 0.98x 1.18x of the baseline (lua5.4 0.99x 1.11x)
# Before (a journal write and a write(2) per line on a terminal), passes
# beside these:
#   alerts   null 1.30x 1.09x  file 0.88x 0.94x  pipe 1.28x 1.02x  tty 1.23x 0.96x
#   actions  null 1.31x 1.17x  file 1.48x 1.19x  pipe 1.24x 1.39x  tty 1.34x 1.18x
# What is left over the baseline is mostly the journal itself: its ~20 MB
# of lines copied into the page cache, and the cache handed to the disk.
set -eu
qorv=$(realpath "${1:?path to a release qorv binary}")
base=$(realpath "${BASELINE:?path to the qorv binary to compare with}")
reps=${2:-7}
n=${3:-100000}
loop=${LOOP:-200}
. "$(dirname "$0")/alerts_playbook.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s%N; }

write_alerts "$n"
cat > actions.qorv <<PLAY
check actions
  set i = 0
  while i < $n
    do
      firewall block "203.0.113.7"
    end
    change i = i + 1
  end
end
PLAY
printf 'check one\n  alert high "one"\nend\n' > one.qorv

# One run of binary $1 on playbook $2 with its output to sink $3; prints seconds.
once() {
  rm -f .qorv_evidence.json .qorv_evidence.journal
  t0=$(now)
  case $3 in
    null) "$1" run "$2" >/dev/null 2>run.err ;;
    file) "$1" run "$2" >out.txt 2>run.err ;;
    pipe) "$1" run "$2" 2>run.err | cat >/dev/null ;;
    tty) script -qec "'$1' run '$2' 2>run.err" /dev/null >/dev/null ;;
  esac
  t1=$(now)
  grep -q '"chain_length": '"$n" .qorv_evidence.json || { echo "$2 to $3: cache of $n pieces is incomplete" >&2; exit 1; }
  echo "$t0 $t1" | awk '{printf "%.4f", ($2 - $1) / 1e9}'
}

printf '%-8s %-5s %10s %10s %7s\n' playbook sink qorv base ratio
for play in alerts actions; do
  for sink in null file pipe tty; do
    a="" b=""
    for _ in $(seq "$reps"); do
      b="$b $(once "$base" $play.qorv $sink)"
      a="$a $(once "$qorv" $play.qorv $sink)"
    done
    ta=$(echo $a | median) tb=$(echo $b | median)
    awk -v p=$play -v s=$sink -v a="$ta" -v b="$tb" 'BEGIN { printf "%-8s %-5s %9.3fs %9.3fs %6.2fx\n", p, s, a, b, a / b }'
  done
done

# Start-up: LOOP runs per round, ms per run.
round() {
  t0=$(now)
  i=0
  while [ $i -lt "$loop" ]; do
    "$@" >/dev/null 2>&1
    i=$((i + 1))
  done
  t1=$(now)
  echo "$t0 $t1" | awk -v l="$loop" '{printf "%.3f", ($2 - $1) / 1e6 / l}'
}
q="" b="" l=""
for _ in $(seq "$reps"); do
  l="$l $(round lua5.4 -e 'print(1)')"
  b="$b $(round "$base" run one.qorv)"
  q="$q $(round "$qorv" run one.qorv)"
done
tq=$(echo $q | median) tb=$(echo $b | median) tl=$(echo $l | median)
awk -v q="$tq" -v b="$tb" -v l="$tl" 'BEGIN {
  printf "start-up (one alert, output to /dev/null): qorv %.2f ms, base %.2f ms, lua5.4 %.2f ms | qorv/lua %.2fx, base/lua %.2fx, qorv/base %.2fx\n",
         q, b, l, q / l, b / l, q / b }'
