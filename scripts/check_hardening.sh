#!/usr/bin/env bash
# The release binaries carry the hardening the build gives them: a
# position-independent executable, read-only relocations bound at start-up
# (RELRO with BIND_NOW), stack canaries, fortified libc calls and
# control-flow protection (main, like every function, opens with an endbr64
# landing pad; the ELF note marking the whole program IBT-ready needs a C
# library built for it, which Debian 12's start files are not).
#   bash scripts/check_hardening.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

status=0
for bin in "$build/bin/quelda" "$build/bin/quelda-cli"; do
  problems=()
  if [ ! -f "$bin" ]; then
    echo "$bin: missing"
    status=1
    continue
  fi
  header=$(readelf -hW "$bin")
  segments=$(readelf -lW "$bin")
  dynamic=$(readelf -dW "$bin")
  symbols=$(readelf -sW --dyn-syms "$bin")
  code=$(objdump -d --no-show-raw-insn --disassemble=main "$bin")
  grep -q 'Type:.*DYN' <<<"$header" || problems+=("not position-independent")
  grep -q GNU_RELRO <<<"$segments" || problems+=("no RELRO segment")
  grep -qE 'BIND_NOW|FLAGS.*NOW' <<<"$dynamic" || problems+=("relocations not bound at start-up")
  grep -q '__stack_chk_fail' <<<"$symbols" || problems+=("no stack protector")
  grep -qE '__[a-z_]+_chk(@|$)' <<<"$symbols" || problems+=("no fortified libc call")
  grep -A1 '<main>:' <<<"$code" | grep -q endbr64 || problems+=("no control-flow protection")
  if [ ${#problems[@]} -gt 0 ]; then
    printf '%s: %s\n' "$bin" "$(printf '%s; ' "${problems[@]}")"
    status=1
  fi
done
if [ $status -eq 0 ]; then
  echo "hardening: PIE, full RELRO, stack protector, FORTIFY and CET landing pads in quelda and quelda-cli"
fi
exit $status
