#!/bin/sh
# Runs the guard's while-loop benchmark and the same loop in lua5.4, five
# times each, and prints the medians. Usage: run_lua_side_by_side.sh BUILD_DIR
set -eu
build=${1:?build directory with bench_vm}
here=$(dirname "$0")
"$build/bench/vm/bench_vm" --benchmark_filter=WhileLoop --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true | grep -E 'median'
times=""
for _ in 1 2 3 4 5; do
  t0=$(date +%s%N); lua5.4 "$here/while_loop.lua"; t1=$(date +%s%N)
  times="$times $(( (t1 - t0) / 1000000 ))"
done
echo "lua5.4 ms:$times (median $(echo $times | tr ' ' '\n' | sort -n | sed -n 3p))"
