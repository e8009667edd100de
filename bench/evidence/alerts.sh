#!/bin/sh
# Whole-process cost of evidence: `qorv run` of a loop that raises N alerts
# (output, evidence journal and cache written), at 100,000 and 1,000,000
# alerts by default. Prints the median wall time of REPS runs, the largest
# peak RSS, and both per alert (with the processor time, user + system,
# which a loaded machine inflates less than the wall time), then the slope
# between the two largest sizes.
# With BASELINE set to another qorv binary, the two run in turns, rep by
# rep in the same directory, and each size ends with the ratio of their
# medians (QORV_BINARY over BASELINE): a side-by-side figure on a machine
# whose load changes from minute to minute.
# Usage: [BASELINE=OTHER_QORV] alerts.sh QORV_BINARY [REPS] [N...]
set -eu
qorv=$(realpath "${1:?path to a release qorv binary}")
base=${BASELINE:+$(realpath "$BASELINE")}
reps=${2:-5}
shift 2 2>/dev/null || shift $#
sizes=${*:-100000 1000000}
. "$(dirname "$0")/alerts_playbook.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# One timed run of binary $1: appends its wall and cpu times to $2_t and $2_c.
timed() {
  rm -f .qorv_evidence.json .qorv_evidence.journal
  /usr/bin/time -f '%e %M %U %S' -o time.txt "$1" run alerts.qorv >/dev/null 2>run.err
  set -- "$2" $(cat time.txt)
  eval "$1_t=\"\$$1_t $2\"; $1_c=\"\$$1_c $(echo "$4 $5" | awk '{print $1 + $2}')\""
  eval "[ $3 -gt \$$1_r ] && $1_r=$3 || true"
  grep -q '"chain_length": '"$n" .qorv_evidence.json || { echo "cache of $n alerts is incomplete" >&2; exit 1; }
}
report() {  # label n wall cpu rss
  awk -v l="$1" -v n="$2" -v t="$3" -v c="$4" -v r="$5" 'BEGIN {
    printf "%-8s %8d alerts: %6.3f s median (cpu %6.3f s), peak RSS %7.1f MB | %5.2f us (cpu %5.2f us) and %5.0f bytes per alert\n",
           l, n, t, c, r / 1024, t * 1e6 / n, c * 1e6 / n, r * 1024 / n }'
}
prev_n="" prev_t="" prev_r=""
for n in $sizes; do
  write_alerts "$n"
  a_t="" a_c="" a_r=0 b_t="" b_c="" b_r=0
  for _ in $(seq "$reps"); do
    [ -n "$base" ] && timed "$base" b
    timed "$qorv" a
  done
  t=$(echo $a_t | median) c=$(echo $a_c | median)
  report "" "$n" "$t" "$c" "$a_r"
  if [ -n "$base" ]; then
    bt=$(echo $b_t | median) bc=$(echo $b_c | median)
    report "baseline" "$n" "$bt" "$bc" "$b_r"
    awk -v t="$t" -v bt="$bt" -v c="$c" -v bc="$bc" 'BEGIN {
      printf "  ratio: %.2fx wall, %.2fx cpu\n", t / bt, c / bc }'
  fi
  if [ -n "$prev_n" ]; then
    awk -v n0="$prev_n" -v t0="$prev_t" -v r0="$prev_r" -v n="$n" -v t="$t" -v r="$a_r" 'BEGIN {
      printf "  slope %d..%d: %5.2f us and %5.0f bytes per added alert\n",
             n0, n, (t - t0) * 1e6 / (n - n0), (r - r0) * 1024 / (n - n0) }'
  fi
  prev_n=$n prev_t=$t prev_r=$a_r
done
