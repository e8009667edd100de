#!/bin/sh
# Whole-process cost of an alert with its evidence record beside a print of
# the same text: `qorv run` of a loop that raises N alerts and of the same
# loop printing the text, in a `qorv init` project (the journal and the
# evidence cache written, as `run` does there) and with --dry-run (no
# journal, no cache), at 100,000 alerts by default. All runs take turns,
# round by round, so a loaded machine weighs on each alike; each row shows
# the minimum wall and processor (user + system) times of REPS rounds, the
# largest peak RSS, and the alert's ratio over the print beside it.
# With BASELINE set to another qorv binary, its alert runs take their turns
# too and each size ends with the ratio over it.
# With CALLGRIND=1 (valgrind installed), each size ends with the instruction
# counts of one run of each under callgrind and their ratio (valgrind hides
# the processor's SHA instructions, so the hash weighs more there than on
# the machine).
# Usage: [BASELINE=OTHER_QORV] [CALLGRIND=1] alerts.sh QORV_BINARY [REPS] [N...]
#
# Figures (N = 100,000; an 8-core VM at a load of 27 to 37, so processor
# times move by 10-20% between passes; callgrind is exact), an alert over a
# print of its text:
#                              cache      --dry-run
#   callgrind, four texts      8.42x      7.26x    (19,997 instructions an alert)
#   callgrind, one (now)       8.38x      7.30x    (19,904)
#   processor, this script     5.25x      2.50x    (min of 9 rounds)
#   the earlier build beside:  6.25x      -        (same rounds; 0.84x of it)
# and `perf stat` task-clock, min of 15 interleaved rounds: print 41.8 ms,
# alert 216.6 ms, the earlier build's alert 216.7 ms (5.2x both).
# What stays is the record's own work, not its texts: the SHA-256 of its
# chain link, ~330 bytes whose form every stored cache and journal fixes
# (0.4 us here, about one whole print; under callgrind, which hides the SHA
# instructions, 11,200 of an alert's 19,900 instructions against a print's
# 2,400), the entry the run keeps until the cache is written (fresh memory,
# which this VM pays for at first touch), the journal line and the cache
# record, and the run's listing line of each record.
set -eu
qorv=$(realpath "${1:?path to a release qorv binary}")
base=${BASELINE:+$(realpath "$BASELINE")}
reps=${2:-7}
shift 2 2>/dev/null || shift $#
sizes=${*:-100000}
. "$(dirname "$0")/alerts_playbook.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$qorv" init project >/dev/null 2>&1 || { echo "qorv init failed" >&2; exit 1; }
cd project
now() { date +%s%N; }
minimum() { tr ' ' '\n' | grep . | sort -g | head -1; }
# One timed run: `once LABEL BINARY PLAYBOOK [--dry-run]` appends its wall
# and cpu seconds to LABEL_w and LABEL_c and keeps its largest RSS in LABEL_r.
once() {
  label=$1 bin=$2 play=$3
  shift 3
  rm -f .qorv_evidence.json .qorv_evidence.journal
  t0=$(now)
  /usr/bin/time -f '%M %U %S' -o time.txt "$bin" run "$@" "$play" >/dev/null 2>run.err || { cat run.err >&2; exit 1; }
  t1=$(now)
  read -r m u s < time.txt
  eval "${label}_w=\"\$${label}_w $(echo "$t0 $t1" | awk '{printf "%.4f", ($2 - $1) / 1e9}')\""
  eval "${label}_c=\"\$${label}_c $(echo "$u $s" | awk '{print $1 + $2}')\""
  eval "[ $m -gt \${${label}_r:-0} ] && ${label}_r=$m || true"
  if [ "$play" = alerts.qorv ] && [ $# -eq 0 ]; then
    grep -q '"chain_length": '"$n" .qorv_evidence.json || { echo "cache of $n alerts is incomplete" >&2; exit 1; }
  fi
}
row() {  # label: min wall, min cpu, rss; then the ratio over the row named by $2
  eval "w=\$(echo \$$1_w | minimum) c=\$(echo \$$1_c | minimum) r=\$$1_r"
  ratio=""
  if [ -n "${2:-}" ]; then
    eval "pw=\$(echo \$$2_w | minimum) pc=\$(echo \$$2_c | minimum)"
    ratio=$(awk -v w="$w" -v c="$c" -v pw="$pw" -v pc="$pc" 'BEGIN { printf "| %5.2fx wall %5.2fx cpu over %s", w / pw, c / pc, "'"$2"'" }')
  fi
  awk -v l="$1" -v n="$n" -v w="$w" -v c="$c" -v r="$r" -v ratio="$ratio" 'BEGIN {
    printf "  %-12s %6.3f s wall %6.3f s cpu (min), %6.1f MB | %5.2f us cpu each %s\n", l, w, c, r / 1024, c * 1e6 / n, ratio }'
}
for n in $sizes; do
  write_alerts "$n"
  write_prints "$n"
  alert_w="" alert_c="" alert_r=0 print_w="" print_c="" print_r=0
  dry_alert_w="" dry_alert_c="" dry_alert_r=0 dry_print_w="" dry_print_c="" dry_print_r=0
  base_w="" base_c="" base_r=0
  for _ in $(seq "$reps"); do
    once print "$qorv" prints.qorv
    once alert "$qorv" alerts.qorv
    once dry_print "$qorv" prints.qorv --dry-run
    once dry_alert "$qorv" alerts.qorv --dry-run
    [ -n "$base" ] && once base "$base" alerts.qorv
  done
  echo "$n alerts beside $n prints of the same text (load $(cut -d' ' -f1 /proc/loadavg)):"
  row print
  row alert print
  row dry_print
  row dry_alert dry_print
  [ -n "$base" ] && row base print && row alert base
  if [ "${CALLGRIND:-0}" = 1 ]; then
    irs() {  # instructions of one run under callgrind
      rm -f .qorv_evidence.json .qorv_evidence.journal
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected/ {print $4}'
    }
    pi=$(irs "$qorv" run prints.qorv) ai=$(irs "$qorv" run alerts.qorv)
    dpi=$(irs "$qorv" run --dry-run prints.qorv) dai=$(irs "$qorv" run --dry-run alerts.qorv)
    awk -v pi="$pi" -v ai="$ai" -v dpi="$dpi" -v dai="$dai" -v n="$n" 'BEGIN {
      printf "  callgrind: print %d, alert %d instructions (%.0f / %.0f each) | %.2fx\n", pi, ai, pi / n, ai / n, ai / pi
      printf "  callgrind --dry-run: print %d, alert %d instructions (%.0f / %.0f each) | %.2fx\n", dpi, dai, dpi / n, dai / n, dai / dpi }'
  fi
done
