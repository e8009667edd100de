#!/usr/bin/env bash
# Builds one generated Rust source file against the crates its head names
# (serde_json, regex, sha2, uuid, toml: Debian's packaged crate registry,
# offline; nothing is fetched) and the qorv_stdlib test double beside this
# script.
# Usage: tests/rust/build_with_serde.sh FILE.rs [WORK_DIR [DRIVER.rs]]
# A file `qorv rust` wrote ends in its own `main`, which runs the checks in
# order: it builds as the program WORK_DIR/target/debug/NAME (NAME: the
# file's name without .rs), which the script names on standard error; run it
# to run the playbook. A file without a `main` builds as a library.
# With DRIVER.rs (for a program that calls the checks itself) the file and
# the driver build as one program, whose `main` is the driver's (the file's
# own becomes `qorv_main`), which then runs: its output goes to standard
# output, its status is the script's.
# QORV_RUST_PROFILE=release builds with optimisations (target/release).
# Installs Debian's rustc-web, cargo-web and those crates when the machine
# lacks them. Exits with the compiler's status; its messages go to
# standard error.
set -euo pipefail
src=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
registry=/usr/share/cargo/registry

have_crates() {
  local c
  for c in serde_json-1. regex-1. sha2-0.10 uuid-1. toml-0.5; do compgen -G "$registry/$c*" >/dev/null || return 1; done
}
if ! [[ -x /usr/bin/rustc && -x /usr/bin/cargo ]] || ! have_crates; then
  sudo=""
  if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends rustc-web cargo-web \
    librust-serde-json-dev librust-regex-dev librust-sha2-dev librust-uuid-dev librust-toml-dev >/dev/null
fi

shown_work=${2:-}
work=${2:-$(mktemp -d)}
first_build=1
if [[ -d "$work/target" ]]; then first_build=0; fi
mkdir -p "$work/src" "$work/cargo-home"
# Absolute from here on: Cargo runs inside the work directory, and a
# relative CARGO_HOME would name a directory under it that has no settings.
work=$(cd "$work" && pwd)
if [[ -z $shown_work ]]; then shown_work=$work; fi
# The program's name: the file's, as Cargo takes a binary's name.
name=$(basename "$1" .rs | tr -c 'A-Za-z0-9_\n-' '_')
if [[ -z $name || $name == qorv_driver ]]; then name=program; fi
has_main=0
if grep -q '^pub fn main() {$' "$src"; then has_main=1; fi
driver=""
mode=lib
if [[ $# -ge 3 ]]; then
  driver=$(realpath "$3")
  mode=driver
  if grep -q '^\(pub \)\?fn main()' "$driver"; then
    # The driver's `main` runs; the file's own (its last item, as `qorv
    # rust` writes it) stays callable as qorv_main. Functions named main
    # inside modules of the file are left alone.
    awk '{ line[NR] = $0 } /^pub fn main\(\) \{$/ { at = NR }
         END {
           tail = 0
           if (at) { for (i = at + 1; i <= NR; i++) if (line[i] == "}") { tail = i; break } }
           if (tail) { for (i = tail + 1; i <= NR; i++) if (line[i] != "") { tail = 0; break } }
           if (tail) line[at] = "pub fn qorv_main() {"
           for (i = 1; i <= NR; i++) print line[i]
         }' "$src" | cat - "$driver" > "$work/src/main.rs"
  else
    cat "$src" "$driver" > "$work/src/main.rs"
  fi
elif [[ $has_main == 1 ]]; then
  mode=program
  cp "$src" "$work/src/main.rs"
fi
profile=${QORV_RUST_PROFILE:-debug}
if [[ $first_build == 1 ]]; then
  echo "Building $1 in $shown_work: offline, with Debian's packaged crates (nothing is fetched)." >&2
  echo "A first build compiles those crates too and takes a minute or two; later builds reuse them." >&2
fi
cat > "$work/Cargo.toml" <<TOML
[package]
name = "qorv_generated"
version = "0.1.0"
edition = "2021"
autobins = false

[dependencies]
serde_json = "1"
regex = { version = "1", default-features = false, features = ["std", "unicode", "perf-dfa", "perf-inline", "perf-cache"] }
sha2 = "0.10"
uuid = { version = "1", features = ["v4"] }
toml = "0.5"
qorv_stdlib = { path = "$here/qorv_stdlib" }
TOML
# One target: a program is built from the file alone, not from a library
# of the same text as well.
case $mode in
  driver) printf '\n[[bin]]\nname = "qorv_driver"\npath = "src/main.rs"\n' >> "$work/Cargo.toml" ;;
  program) printf '\n[[bin]]\nname = "%s"\npath = "src/main.rs"\n' "$name" >> "$work/Cargo.toml" ;;
  *) printf '\n[lib]\npath = "src/lib.rs"\n' >> "$work/Cargo.toml" ;;
esac
if [[ $mode == lib ]]; then cp "$src" "$work/src/lib.rs"; else rm -f "$work/src/lib.rs"; fi
cat > "$work/cargo-home/config.toml" <<TOML
[source.crates-io]
replace-with = "debian"

[source.debian]
directory = "$registry"

[net]
offline = true
TOML
cd "$work"
# The machine's own toolchain manager, if any, stays out of the way.
case $mode in
  driver) what=(--bin qorv_driver) ;;
  program) what=(--bin "$name") ;;
  *) what=(--lib); rm -f "$work/src/main.rs" ;;
esac
if [[ $profile == release ]]; then what+=(--release); fi
env -u RUSTUP_TOOLCHAIN -u RUSTC -u CARGO CARGO_HOME="$work/cargo-home" RUSTC=/usr/bin/rustc \
  /usr/bin/cargo build --offline --quiet "${what[@]}" --no-default-features --target-dir "$work/target"
case $mode in
  driver) exec "$work/target/$profile/qorv_driver" ;;
  program) echo "Built $shown_work/target/$profile/$name: run it to run the checks in order." >&2 ;;
esac
