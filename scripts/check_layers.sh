#!/usr/bin/env bash
# The layers include downwards only: crypto/ includes nothing of ours outside
# crypto/, and tools/ includes neither cli/ nor app/. Includes are written
# from the repository root ("crypto/SHA1.h"), never with "../".
# Prints every offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
report() {  # $1: the rule, $2: the offending lines (grep -n output)
  if [ -n "$2" ]; then
    echo "$1:"
    echo "$2" | sed 's/^/  /'
    status=1
  fi
}

sources() { find "$@" -type f \( -name '*.h' -o -name '*.cpp' \) 2>/dev/null | sort || true; }
includes() {  # $1: pattern after '#include', then files; lists matching lines
  local pattern=$1
  shift
  [ $# -eq 0 ] || grep -nE "^\s*#\s*include\s*$pattern" "$@" || true
}

mapfile -t crypto < <(sources crypto)
mapfile -t tools < <(sources tools)
mapfile -t ours < <(sources crypto tools cli app bench tests fuzz)

report "crypto/ may include only crypto/" "$(includes '"' "${crypto[@]}" | grep -vE '#\s*include\s*"crypto/' || true)"
report "tools/ may not include cli/ or app/" "$(includes '"(cli|app)/' "${tools[@]}")"
report "includes are written from the repository root, without ../" "$(includes '"\.\./' "${ours[@]}")"

if [ $status -eq 0 ]; then echo "layers: every include points downwards"; fi
exit $status
