#!/usr/bin/env bash
# Peak memory of `qorv guard` beside `luac5.4 -p` on generated playbooks of
# 1 to 64 MB (gen.sh: a playbook and a Lua program of the same shape and
# size), one size after the other in one run, with each command's CPU time
# (and qorv's per megabyte): the ratio should stay flat as the size grows,
# and the time per megabyte too, with no cliff.
# Needs lua5.4's luac5.4 and GNU time (/usr/bin/time), measuring tools only.
# With BASELINE=OTHER_QORV in the environment, that binary (say, the tree
# before a change) is measured too at each size, in the same run.
# Usage: bench/cli/memory.sh [QORV_BINARY] [SIZES_MB...]   (default build/release/src/cli/qorv; 1 2 4 8 16 32 64)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
qorv="$(realpath "${1:-$root/build/release/src/cli/qorv}")"
shift || true
sizes=("$@")
[[ ${#sizes[@]} -gt 0 ]] || sizes=(1 2 4 8 16 32 64)
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"  # no qorv.toml above a fresh temporary directory
# Prints "max_rss_kb wall_s cpu_s" of one command, which must succeed.
measure() {
  if ! /usr/bin/time -f '%M %e %U %S' -o "$work/time" "$@" >/dev/null 2>"$work/err"; then
    echo "failed: $* ($(tail -1 "$work/err"))" >&2
    exit 1
  fi
  read -r rss wall user sys <"$work/time"
  echo "$rss $wall $(python3 -c "print(f'{$user + $sys:.2f}')")"
}
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
baseline="${BASELINE:+$(realpath "$BASELINE")}"
printf '%6s %12s %14s %8s %14s %8s %7s %9s %9s %9s' MB source qorv_guard_KB B/byte luac_p_KB B/byte ratio \
  qorv_cpu luac_cpu qorv_ms/MB
[[ -z "$baseline" ]] || printf ' %14s %9s %9s' base_KB base_cpu base_ms/MB
printf '\n'
for mb in "${sizes[@]}"; do
  # Decimal megabytes: 64 MB stays under the driver's 64 MiB source bound.
  "$root/bench/cli/gen.sh" "$work" $((mb * 1000000)) >/dev/null
  bytes=$(stat -c %s big.qorv)
  read -r q_rss q_wall q_cpu <<<"$(measure "$qorv" guard big.qorv)"
  read -r l_rss l_wall l_cpu <<<"$(measure luac5.4 -p big.lua)"
  [[ -n "$q_rss" && -n "$l_rss" ]] || exit 1
  b_rss=0 b_cpu=0
  [[ -z "$baseline" ]] || read -r b_rss b_wall b_cpu <<<"$(measure "$baseline" guard big.qorv)"
  python3 -c "
mb, b, q, l, qc, lc, br, bc = $mb, $bytes, $q_rss, $l_rss, $q_cpu, $l_cpu, $b_rss, $b_cpu
print(f'{mb:6d} {b:12,d} {q:14,d} {q * 1024 / b:8.2f} {l:14,d} {l * 1024 / b:8.2f} {q / l:7.2f} {qc:9.2f} {lc:9.2f}'
      f' {qc * 1000 / mb:9.0f}' + (f' {br:14,d} {bc:9.2f} {bc * 1000 / mb:9.0f}' if br else ''))"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
