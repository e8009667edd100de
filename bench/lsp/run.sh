#!/usr/bin/env bash
# Times the language server from the client side: a 5,000-line playbook
# many times, then documents of 1, 5, 16 and 50 MB (open with diagnostics,
# save, completion, hover and definition near the end, semantic tokens, an
# edit sent and saved), with the server's peak resident size.
# Usage: bench/lsp/run.sh [build-dir]   (a Release build with bench_lsp and qorv)
set -euo pipefail
build=${1:-build/release}
uptime
"$build/bench/lsp/bench_lsp" "$build/src/cli/qorv" 5000 50
for size in 1mb 5mb 16mb 50mb; do
  "$build/bench/lsp/bench_lsp" "$build/src/cli/qorv" "$size" 3
done
