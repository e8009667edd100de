# Shared set-up of the wrk load scripts (bench/<service>/run.sh), sourced
# after `set -euo pipefail`. It reads the two arguments the scripts take,
#   [QORV_BINARY] [SECONDS]
# (the binary defaults to build/release/src/cli/qorv, built if missing;
# SECONDS per measurement defaults to 10), installs wrk with apt-get when it
# is missing and the script runs as root, and sets:
#   here root qorv secs threads  the script's folder, the tree, the binary,
#                                the seconds per run, wrk's threads (WRK_THREADS)
#   work                         a scratch folder, removed on exit with the server
# Servers listen on 127.0.0.1 only.

here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
root=$(cd "$here/../.." && pwd)
qorv=$(realpath -m "${1:-$root/build/release/src/cli/qorv}")
secs=${2:-10}
threads=${WRK_THREADS:-4}

if ! command -v wrk >/dev/null 2>&1; then
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends wrk >/dev/null
  else
    echo "run.sh: needs wrk (apt-get install wrk)" >&2
    exit 1
  fi
fi

if [[ ! -x "$qorv" ]]; then
  cmake -S "$root" -B "$root/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQORV_TESTS=OFF -DQORV_BENCH=OFF >/dev/null
  cmake --build "$root/build/release" --target qorv -j3 >/dev/null
fi

work=$(mktemp -d)
pid=
wrk_lib_cleanup() {
  [[ -n "$pid" ]] && kill "$pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap wrk_lib_cleanup EXIT

# start_qorv ARGS...: `qorv --no-color ARGS...` in the background, in the
# scratch folder; its output goes to $work/qorv.out and $work/qorv.err.
start_qorv() {
  (cd "$work" && exec "$qorv" --no-color "$@" >"$work/qorv.out" 2>"$work/qorv.err") &
  pid=$!
}

# server_port: waits (up to ten seconds) for the port the server names in
# its notice ("http://localhost:N" or "http://127.0.0.1:N") and prints it.
# Servers bind port 0 and say which port they got, so nothing else can take
# it in between.
server_port() {
  local port=
  for _ in $(seq 200); do
    # '#' delimits: with '|' as the delimiter, '\|' would be a plain bar, not an alternation.
    port=$(sed -n -E 's#.*http://(localhost|127\.0\.0\.1):([0-9]+).*#\2#p' "$work/qorv.out" | head -1)
    [[ -n "$port" ]] && { echo "$port"; return 0; }
    sleep 0.05
  done
  cat "$work/qorv.out" "$work/qorv.err" >&2
  return 1
}
