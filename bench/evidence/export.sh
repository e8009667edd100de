#!/bin/sh
# `qorv export evidence` against the run that recorded the cache, side by
# side: a loop of N alerts (100,000 by default) is run, then exported to
# standard output and to a file. Prints the median wall time and the largest
# peak RSS of REPS repetitions of each, the export's share of the run's
# time, and the machine's load average at the start and the end.
# Usage: export.sh QORV_BINARY [REPS] [N...]
set -eu
qorv=$(realpath "${1:?path to a release qorv binary}")
reps=${2:-5}
shift 2 2>/dev/null || shift $#
sizes=${*:-100000}
. "$(dirname "$0")/alerts_playbook.sh"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
median() { tr ' ' '\n' | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
# measure LABEL CMD...: median wall and processor (user + system) seconds
# and the largest peak RSS of REPS runs; the processor time is what a
# loaded machine inflates less.
measure() {
  label=$1
  shift
  times="" cpus="" rss=0
  for _ in $(seq "$reps"); do
    /usr/bin/time -f '%e %M %U %S' -o time.txt "$@" >/dev/null 2>run.err || { cat run.err >&2; exit 1; }
    read -r t m u s < time.txt
    times="$times $t"
    cpus="$cpus $(echo "$u $s" | awk '{print $1 + $2}')"
    [ "$m" -gt "$rss" ] && rss=$m
  done
  t=$(echo "$times" | median)
  c=$(echo "$cpus" | median)
  printf '%-18s %6.3f s median (cpu %6.3f s), peak RSS %6.1f MB\n' "$label" "$t" "$c" \
    "$(echo "$rss" | awk '{print $1 / 1024}')"
  last_t=$t last_c=$c
}
for n in $sizes; do
  write_alerts "$n"
  echo "$n alerts:"
  measure "run" "$qorv" run alerts.qorv
  run_t=$last_t run_c=$last_c
  grep -q '"chain_length": '"$n" .qorv_evidence.json || { echo "cache of $n alerts is incomplete" >&2; exit 1; }
  echo "  cache: $(du -k .qorv_evidence.json | cut -f1) kB"
  measure "export to stdout" "$qorv" export evidence
  awk -v r="$run_t" -v e="$last_t" -v rc="$run_c" -v ec="$last_c" \
    'BEGIN { printf "  export / run: %.2f wall, %.2f cpu\n", e / r, ec / rc }'
  measure "export -o file" "$qorv" export evidence -o out.json
  awk -v r="$run_t" -v e="$last_t" -v rc="$run_c" -v ec="$last_c" \
    'BEGIN { printf "  export / run: %.2f wall, %.2f cpu\n", e / r, ec / rc }'
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
