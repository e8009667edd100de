#!/bin/sh
# Whole-process cost of evidence: `qorv run` of a loop that raises N alerts
# (output, evidence and cache written), at 100,000 and 1,000,000 alerts by
# default. Prints the median wall time of REPS runs, the largest peak RSS,
# and both per alert (with the processor time, user + system, which a
# loaded machine inflates less than the wall time), then the slope between
# the two largest sizes.
# Usage: alerts.sh QORV_BINARY [REPS] [N...]
set -eu
qorv=$(realpath "${1:?path to a release qorv binary}")
reps=${2:-5}
shift 2 2>/dev/null || shift $#
sizes=${*:-100000 1000000}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
prev_n="" prev_t="" prev_r=""
for n in $sizes; do
  cat > alerts.qorv <<PLAY
check alerts
  set i = 0
  while i < $n
    alert high "Brute force suspected on host-{i}: failed logins"
    change i = i + 1
  end
end
PLAY
  times="" cpus="" rss_max=0
  for _ in $(seq "$reps"); do
    /usr/bin/time -f '%e %M %U %S' -o time.txt "$qorv" run alerts.qorv >/dev/null 2>run.err
    set -- $(cat time.txt)
    times="$times $1"
    cpus="$cpus $(echo "$3 $4" | awk '{print $1 + $2}')"
    [ "$2" -gt "$rss_max" ] && rss_max=$2
  done
  t=$(echo $times | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  c=$(echo $cpus | tr ' ' '\n' | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  grep -q '"chain_length": '"$n" .qorv_evidence.json || { echo "cache of $n alerts is incomplete" >&2; exit 1; }
  awk -v n="$n" -v t="$t" -v c="$c" -v r="$rss_max" 'BEGIN {
    printf "%8d alerts: %6.3f s median (cpu %6.3f s), peak RSS %7.1f MB | %5.2f us (cpu %5.2f us) and %5.0f bytes per alert\n",
           n, t, c, r / 1024, t * 1e6 / n, c * 1e6 / n, r * 1024 / n }'
  if [ -n "$prev_n" ]; then
    awk -v n0="$prev_n" -v t0="$prev_t" -v r0="$prev_r" -v n="$n" -v t="$t" -v r="$rss_max" 'BEGIN {
      printf "  slope %d..%d: %5.2f us and %5.0f bytes per added alert\n",
             n0, n, (t - t0) * 1e6 / (n - n0), (r - r0) * 1024 / (n - n0) }'
  fi
  prev_n=$n prev_t=$t prev_r=$rss_max
done
