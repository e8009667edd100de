#!/usr/bin/env bash
# Times the language server from the client side on a 5,000-line playbook.
# Usage: bench/lsp/run.sh [build-dir]   (a Release build with bench_lsp and qorv)
set -euo pipefail
build=${1:-build/release}
uptime
"$build/bench/lsp/bench_lsp" "$build/src/cli/qorv" 5000 50
