#!/usr/bin/env bash
# Builds one generated Rust source file as a library crate, all features off,
# against the crates its head names (serde_json, regex, sha2, uuid, toml: Debian's
# packaged crate registry, offline) and the qorv_stdlib test double beside
# this script.
# Usage: tests/rust/build_with_serde.sh FILE.rs [WORK_DIR [DRIVER.rs]]
# With DRIVER.rs the file and the driver's `main` build as one program, which
# then runs: its output goes to standard output, its status is the script's.
# QORV_RUST_PROFILE=release builds with optimisations (as bench/rustgen does).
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

work=${2:-$(mktemp -d)}
mkdir -p "$work/src" "$work/cargo-home"
# Absolute from here on: Cargo runs inside the work directory, and a
# relative CARGO_HOME would name a directory under it that has no settings.
work=$(cd "$work" && pwd)
cp "$src" "$work/src/lib.rs"
driver=""
if [[ $# -ge 3 ]]; then
  driver=$(realpath "$3")
  cat "$src" "$driver" > "$work/src/main.rs"
fi
cat > "$work/Cargo.toml" <<TOML
[package]
name = "qorv_generated"
version = "0.1.0"
edition = "2021"

[lib]
path = "src/lib.rs"

[dependencies]
serde_json = "1"
regex = { version = "1", default-features = false, features = ["std", "unicode"] }
sha2 = "0.10"
uuid = { version = "1", features = ["v4"] }
toml = "0.5"
qorv_stdlib = { path = "$here/qorv_stdlib" }
TOML
if [[ -n $driver ]]; then
  printf '\n[[bin]]\nname = "qorv_driver"\npath = "src/main.rs"\n' >> "$work/Cargo.toml"
fi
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
what=(--lib)
if [[ -n $driver ]]; then what=(--bin qorv_driver); else rm -f "$work/src/main.rs"; fi
profile=${QORV_RUST_PROFILE:-debug}
if [[ $profile == release ]]; then what+=(--release); fi
env -u RUSTUP_TOOLCHAIN -u RUSTC -u CARGO CARGO_HOME="$work/cargo-home" RUSTC=/usr/bin/rustc \
  /usr/bin/cargo build --offline --quiet "${what[@]}" --no-default-features --target-dir "$work/target"
if [[ -n $driver ]]; then
  exec "$work/target/$profile/qorv_driver"
fi
