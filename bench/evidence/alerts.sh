#!/bin/sh
# Whole-process cost of an alert with its evidence record beside a print of
# the same text: `qorv run` of a loop that raises N alerts and of the same
# loop printing the text, in a `qorv init` project (the journal and the
# evidence cache written, as `run` does there) and with --dry-run (no
# journal, no cache), at 100,000 alerts by default. All runs take turns,
# round by round, so a loaded machine weighs on each alike; each row shows
# the minimum wall and processor (user + system) times of REPS rounds, the
# largest peak RSS, and the alert's ratio over the print beside it.
# With BASELINE set to another qorv binary, its alert runs (with and without
# --dry-run) take their turns too and each size ends with the ratios over it.
# With CALLGRIND=1 (valgrind installed), each size ends with the instruction
# counts of one run of each under callgrind and their ratio (valgrind hides
# the processor's SHA instructions, so the hash weighs more there than on
# the machine).
# Usage: [BASELINE=OTHER_QORV] [CALLGRIND=1] alerts.sh QORV_BINARY [REPS] [N...]
#
# Figures (N = 100,000), newest first. CPU is perf's task-clock (user +
# system of every thread), the minimum of interleaved rounds.
#
# Entries kept packed (evidence/entries.h), an 8-core VM at a load of 24 to 42
# (other builds running; 15 rounds), beside the build before (BASELINE=):
#                        print      alert     alert/print   alert/before
#   cache (init project)  60 ms     170 ms      2.85x         0.73x (233 ms)
#   --dry-run             68 ms     125 ms      1.84x         0.67x (187 ms)
#   peak RSS             14.8 MB    19.6 MB                    (29.0 MB)
# and at a load of 12 to 14 (perf stat, 7 to 9 rounds): print 31-32 ms,
# alert 134 ms (4.2x; the build before 153-162 ms), --dry-run alert 82 ms.
# At these loads the ratio over print moves by a factor of two between
# passes; the ratio over the build before, taken in the same rounds, holds.
# Where an alert's ~1.3 us over the loop goes at the lower load (each part
# measured by leaving it out of a run, 100,000 alerts):
#   the loop (interpolating the text)     ~0.20 us  (print's too)
#   the line on standard output           ~0.12 us  (print's too)
#   SHA-256 of the chain link             ~0.22 us  fixed: 6 compressions of
#       ~330 bytes whose form every stored cache and journal fixes; libcrypto's
#       SHA-NI block routine (sha256_block_data_order_shaext) through the
#       SHA256_* routines on a context kept by the hasher, no allocation, one
#       Update of the whole link text from the stack (no EVP, no provider)
#   keeping the entry to the end          ~0.15 us  (was ~0.42 us: a vector of
#       three strings, ~400 bytes of fresh memory an alert with the vector's
#       growth; this VM pays 8-16 us for the first touch of a 4 KiB page)
#   journal line (JSON, 15 MB written)    ~0.18 us
#   cache record (23 MB written, fsync)   ~0.26 us
#   listing line, alert/detail texts, UTF-8 checks, link frame  ~0.15 us
# 1.5x of print (~46 ms at the lower load) would leave an alert 0.15 us over
# a print: less than the hash alone. The journal and the cache are bytes the
# formats fix (38 MB to the page cache, ~0.1 us an alert at best), and both
# must be written before the run reports success; a second thread for the
# hash adds CPU (and the chain is serial: link n hashes link n-1's digest).
#
# Before (an 8-core VM at a load of 27 to 37, so processor times move by
# 10-20% between passes; callgrind is exact), an alert over a print of its
# text:
#                              cache      --dry-run
#   callgrind, four texts      8.42x      7.26x    (19,997 instructions an alert)
#   callgrind, one             8.38x      7.30x    (19,904)
#   processor, this script     5.25x      2.50x    (min of 9 rounds)
#   the earlier build beside:  6.25x      -        (same rounds; 0.84x of it)
# and `perf stat` task-clock, min of 15 interleaved rounds: print 41.8 ms,
# alert 216.6 ms, the earlier build's alert 216.7 ms (5.2x both).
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
# and cpu seconds to LABEL_w and LABEL_c (perf's task-clock where perf is
# installed: time's user and system times come in 10 ms steps) and keeps its
# largest RSS in LABEL_r.
perf=""
command -v perf >/dev/null 2>&1 && perf stat -x, -e task-clock true >/dev/null 2>&1 && perf="perf stat -x, -o clock.txt -e task-clock --"
once() {
  label=$1 bin=$2 play=$3
  shift 3
  rm -f .qorv_evidence.json .qorv_evidence.journal
  t0=$(now)
  $perf /usr/bin/time -f '%M %U %S' -o time.txt "$bin" run "$@" "$play" >/dev/null 2>run.err || { cat run.err >&2; exit 1; }
  t1=$(now)
  read -r m u s < time.txt
  eval "${label}_w=\"\$${label}_w $(echo "$t0 $t1" | awk '{printf "%.4f", ($2 - $1) / 1e9}')\""
  if [ -n "$perf" ]; then
    c=$(awk -F, '/task-clock/ {printf "%.5f", $1 / 1000}' clock.txt)
  else
    c=$(echo "$u $s" | awk '{print $1 + $2}')
  fi
  eval "${label}_c=\"\$${label}_c $c\""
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
  base_w="" base_c="" base_r=0 base_dry_w="" base_dry_c="" base_dry_r=0
  for _ in $(seq "$reps"); do
    once print "$qorv" prints.qorv
    once alert "$qorv" alerts.qorv
    once dry_print "$qorv" prints.qorv --dry-run
    once dry_alert "$qorv" alerts.qorv --dry-run
    if [ -n "$base" ]; then
      once base "$base" alerts.qorv
      once base_dry "$base" alerts.qorv --dry-run
    fi
  done
  echo "$n alerts beside $n prints of the same text (load $(cut -d' ' -f1 /proc/loadavg)):"
  row print
  row alert print
  row dry_print
  row dry_alert dry_print
  if [ -n "$base" ]; then
    row base print && row alert base
    row base_dry dry_print && row dry_alert base_dry
  fi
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
