#!/usr/bin/env bash
# Whether two qorv binaries read settings files alike: every file of the
# settings fuzz corpora, every file a fresh `qorv init` writes, and broken
# variants of those, each put in a fresh project as qorv.toml, as
# integrations/firewall.toml and as integrations/notifications.toml; then
# `config show-summary`, `config validate`, `config show firewall` and
# `run src/main.qorv` compared (stdout, stderr, exit status).
# Prints each difference and a count; exits 1 when there is one.
# Usage: bench/cli/settings_outputs.sh OLD_QORV NEW_QORV
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
old="$(realpath "${1:?old qorv}")"
new="$(realpath "${2:?new qorv}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

(cd "$work" && "$old" init fresh >/dev/null)
mkdir "$work/in"
n=0
add() { n=$((n + 1)); cp "$1" "$work/in/$n.toml"; }
for f in "$root"/fuzz/settings/corpus/* "$root"/fuzz/settings_comments/corpus/* \
         "$work"/fresh/qorv.toml "$work"/fresh/integrations/*.toml; do
  add "$f"
done
# Broken and reshaped variants of the files a project starts with.
for f in "$work"/fresh/qorv.toml "$work"/fresh/integrations/{firewall,notifications,edr,evidence}.toml; do
  v="$work/v.toml"
  head -c "$(( $(wc -c < "$f") / 2 ))" "$f" > "$v"; add "$v"
  sed 's/$/\r/' "$f" > "$v"; add "$v"
  { cat "$f"; printf 'x = "open -- c\n'; } > "$v"; add "$v"
  { printf -- '-- c\n-- d\n'; cat "$f"; printf -- '[t -- c\n'; } > "$v"; add "$v"
  sed '0,/= /s//= -- /' "$f" > "$v"; add "$v"
  sed '0,/^-- /s//-- \xff /' "$f" > "$v"; add "$v"
  sed '0,/= "/s//= "\xff/' "$f" > "$v"; add "$v"
  sed 's/ *--.*$/\xc2\xa0\xe3\x80\x80-- c/' "$f" > "$v"; add "$v"
  sed 's/^\([a-z_]*\) = /\1 = 5 -- /' "$f" > "$v"; add "$v"
  { cat "$f"; printf 's = """a -- b\r\n-- c\r\n"""\n'; } > "$v"; add "$v"
  { cat "$f"; printf '[integrations]\nfirewall = 7\n'; } > "$v"; add "$v"
done

runs=0
differ=0
answer() {  # binary, project -> out
  local bin="$1" proj="$2" out="$3"
  : > "$out"
  for cmd in "config show-summary" "config validate" "config show firewall" "run src/main.qorv"; do
    # shellcheck disable=SC2086
    (cd "$proj" && "$bin" $cmd >"$out.o" 2>"$out.e"; echo "exit $?" >>"$out.e") || true
    { echo "== $cmd"; cat "$out.o"; echo "-- stderr"; cat "$out.e"; } >>"$out"
  done
}
for f in "$work"/in/*.toml; do
  for place in qorv.toml integrations/firewall.toml integrations/notifications.toml; do
    for bin in old new; do
      rm -rf "$work/p"
      cp -r "$work/fresh" "$work/p"
      cp "$f" "$work/p/$place"
      if [ "$bin" = old ]; then answer "$old" "$work/p" "$work/a.old"; else answer "$new" "$work/p" "$work/a.new"; fi
    done
    runs=$((runs + 1))
    if ! cmp -s "$work/a.old" "$work/a.new"; then
      differ=$((differ + 1))
      echo "differs: $(basename "$f") as $place"
      diff "$work/a.old" "$work/a.new" | head -10
    fi
  done
done
echo "$runs settings placements, $differ different"
[ "$differ" -eq 0 ]
