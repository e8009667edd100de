#!/usr/bin/env bash
# Writes ordinary playbooks of several shapes, each with a Lua program of the
# same shape and size, for comparing `qorv guard` with `luac5.4 -p`:
#   act      checks that set names, branch, alert and block two addresses in
#            a loop inside `do`
#   helpers  checks that each call an 8-deep helper chain and act on its result
#   data     checks that hold a literal list of records and read it
#   small    many one-line checks
#   nested   checks that hold a long list and branch eight deep
#   funcs    a small function for each check, which calls it
#   text     checks whose alert and print interpolate many names
#   targets  a helper for each check that returns early inside a `when`;
#            its result is the target of the check's action
#   verbs    checks acting in `do` with several modules and verbs
# Usage: bench/cli/shapes.sh OUT_DIR SIZE_BYTES [SHAPE...]
#   writes OUT_DIR/SHAPE.qorv and OUT_DIR/SHAPE.lua (all four by default)
set -euo pipefail
out=${1:?output directory}
size=${2:?size in bytes}
shift 2
shapes=("$@")
[[ ${#shapes[@]} -eq 0 ]] && shapes=(act helpers data small nested funcs text targets verbs)
mkdir -p "$out"

# Both languages' programs come from one awk program each, so a shape's two
# twins differ only in syntax. Lua takes at most 131,071 functions in one
# function: past 100,000 the rest are grouped in functions of their own.
gen() {
  local shape=$1 lang=$2
  awk -v size="$size" -v shape="$shape" -v lang="$lang" '
  function head(   s) {
    s = ""
    if (shape == "helpers") {
      for (d = 8; d >= 1; d--) {
        if (lang == "qorv") {
          s = s sprintf("define h%d(x: Text): Text\n", d)
          s = s (d == 8 ? "  return \"{x}\"\n" : sprintf("  return h%d(x)\n", d + 1)) "end\n\n"
        } else {
          s = s sprintf("local function h%d(x)\n", d)
          s = s (d == 8 ? "  return tostring(x)\n" : sprintf("  return h%d(x)\n", d + 1)) "end\n\n"
        }
      }
    }
    if (lang == "lua") s = s "local function alert(l, m) end\nlocal function block(ip) end\n" \
      "local function isolate(h) end\nlocal function delete(kind, x) end\n\n"
    return s
  }
  function qorv_check(i,   s) {
    if (shape == "act")
      return sprintf("check c%d\n  set src = \"198.51.100.%d\"\n  set score = %d\n  when score > 3\n" \
        "    alert high \"score {score} for {src}\"\n  otherwise\n    print(\"low {src}\")\n  end\n" \
        "  do\n    each ip in [\"203.0.113.%d\", \"203.0.113.%d\"]\n      firewall block ip\n    end\n  end\nend\n\n",
        i, i % 250, i % 7, i % 250, (i + 1) % 250)
    if (shape == "helpers")
      return sprintf("check c%d\n  set t = h1(\"198.51.100.%d\")\n  do\n    firewall block t\n  end\nend\n\n", i, i % 250)
    if (shape == "data") {
      s = sprintf("check c%d\n  set rows = [\n", i)
      for (k = 0; k < 8; k++)
        s = s sprintf("    {host: \"ws-%d\", ip: \"198.51.100.%d\", score: %d, tags: [\"a\", \"b\"]},\n", i * 8 + k, k, k * 3)
      return s "  ]\n  print(len(rows))\nend\n\n"
    }
    if (shape == "nested") {
      s = sprintf("check c%d\n  set n = %d\n  set xs = [", i, i % 9)
      for (k = 0; k < 32; k++) s = s sprintf("%s%d", k ? ", " : "", i + k)
      s = s "]\n"
      for (k = 0; k < 8; k++) s = s sprintf("%*swhen n > %d\n", 2 * k + 2, "", k)
      s = s sprintf("%*sprint(\"deep {n}\")\n", 18, "")
      for (k = 7; k >= 0; k--) s = s sprintf("%*send\n", 2 * k + 2, "")
      return s "  print(len(xs))\nend\n\n"
    }
    if (shape == "funcs")
      return sprintf("define f%d(x: Number): Number\n  return x * 2 + %d\nend\n\ncheck c%d\n  print(f%d(%d))\nend\n\n", i, i % 100, i, i, i % 13)
    if (shape == "text")
      return sprintf("check c%d\n  set host = \"ws-%d\"\n  set user = \"u%d\"\n  set src = \"198.51.100.%d\"\n" \
        "  alert high \"host {host} user {user} from {src}: {host}/{user}/{src} seen by {user} on {host}\"\n" \
        "  print(\"{user}@{host} -> {src} ({user}, {host}, {src})\")\nend\n\n", i, i, i % 1000, i % 250)
    if (shape == "targets")
      return sprintf("define t%d(k: Number): Text\n  when k > 3\n    return \"ws-%d\"\n  end\n  return \"ws-0\"\nend\n\n" \
        "check c%d\n  do\n    edr isolate host t%d(%d)\n  end\nend\n\n", i, i, i, i, 4 + i % 5)
    if (shape == "verbs")
      return sprintf("check c%d\n  do\n    firewall block \"203.0.113.%d\"\n    edr isolate host \"ws-%d\"\n" \
        "    kube delete pod \"pod-%d\"\n    linux delete path \"/var/tmp/q%d\"\n  end\nend\n\n", i, i % 250, i, i, i)
    return sprintf("check c%d\n  alert low \"event %d seen\"\nend\n\n", i, i)
  }
  function lua_check(i,   s) {
    if (shape == "act")
      return sprintf("function c%d()\n  local src = \"198.51.100.%d\"\n  local score = %d\n  if score > 3 then\n" \
        "    alert(\"high\", \"score \" .. score .. \" for \" .. src)\n  else\n    print(\"low \" .. src)\n  end\n" \
        "  for _, ip in ipairs({\"203.0.113.%d\", \"203.0.113.%d\"}) do\n    block(ip)\n  end\nend\n\n",
        i, i % 250, i % 7, i % 250, (i + 1) % 250)
    if (shape == "helpers")
      return sprintf("function c%d()\n  local t = h1(\"198.51.100.%d\")\n  block(t)\nend\n\n", i, i % 250)
    if (shape == "data") {
      s = sprintf("function c%d()\n  local rows = {\n", i)
      for (k = 0; k < 8; k++)
        s = s sprintf("    {host = \"ws-%d\", ip = \"198.51.100.%d\", score = %d, tags = {\"a\", \"b\"}},\n", i * 8 + k, k, k * 3)
      return s "  }\n  print(#rows)\nend\n\n"
    }
    if (shape == "nested") {
      s = sprintf("function c%d()\n  local n = %d\n  local xs = {", i, i % 9)
      for (k = 0; k < 32; k++) s = s sprintf("%s%d", k ? ", " : "", i + k)
      s = s "}\n"
      for (k = 0; k < 8; k++) s = s sprintf("%*sif n > %d then\n", 2 * k + 2, "", k)
      s = s sprintf("%*sprint(\"deep \" .. n)\n", 18, "")
      for (k = 7; k >= 0; k--) s = s sprintf("%*send\n", 2 * k + 2, "")
      return s "  print(#xs)\nend\n\n"
    }
    if (shape == "funcs")
      return sprintf("function f%d(x)\n  return x * 2 + %d\nend\n\nfunction c%d()\n  print(f%d(%d))\nend\n\n", i, i % 100, i, i, i % 13)
    if (shape == "text")
      return sprintf("function c%d()\n  local host = \"ws-%d\"\n  local user = \"u%d\"\n  local src = \"198.51.100.%d\"\n" \
        "  alert(\"high\", \"host \" .. host .. \" user \" .. user .. \" from \" .. src .. \": \" .. host .. \"/\" .. user .. \"/\" .. src .. \" seen by \" .. user .. \" on \" .. host)\n" \
        "  print(user .. \"@\" .. host .. \" -> \" .. src .. \" (\" .. user .. \", \" .. host .. \", \" .. src .. \")\")\nend\n\n", i, i, i % 1000, i % 250)
    if (shape == "targets")
      return sprintf("function t%d(k)\n  if k > 3 then\n    return \"ws-%d\"\n  end\n  return \"ws-0\"\nend\n\n" \
        "function c%d()\n  isolate(t%d(%d))\nend\n\n", i, i, i, i, 4 + i % 5)
    if (shape == "verbs")
      return sprintf("function c%d()\n  block(\"203.0.113.%d\")\n  isolate(\"ws-%d\")\n" \
        "  delete(\"pod\", \"pod-%d\")\n  delete(\"path\", \"/var/tmp/q%d\")\nend\n\n", i, i % 250, i, i, i)
    return sprintf("function c%d()\n  alert(\"low\", \"event %d seen\")\nend\n\n", i, i)
  }
  BEGIN {
    # funcs writes two functions a check
    group = (shape == "funcs" || shape == "targets") ? 50000 : 100000
    s = head(); n = length(s); printf "%s", s
    for (i = 0; n < size; i++) {
      if (lang == "lua" && i >= group && i % group == 0) {
        s = (i > group ? "end\n\n" : "") sprintf("function g%d()\n", i / group); n += length(s); printf "%s", s
      }
      s = (lang == "qorv") ? qorv_check(i) : lua_check(i)
      n += length(s); printf "%s", s
    }
    if (lang == "lua" && i > group) printf "end\n"
  }'
}

for shape in "${shapes[@]}"; do
  case "$shape" in
    act | helpers | data | small | nested | funcs | text | targets | verbs) ;;
    *) echo "shapes.sh: unknown shape $shape (act, helpers, data, small, nested, funcs, text, targets, verbs)" >&2; exit 2 ;;
  esac
  gen "$shape" qorv > "$out/$shape.qorv"
  gen "$shape" lua > "$out/$shape.lua"
done
