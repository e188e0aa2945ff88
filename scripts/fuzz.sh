#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz, replays every committed seed,
# then fuzzes each target for a bounded time (FUZZ_SECONDS, default 20).
# New inputs go to build-fuzz/corpus/<target>, never into fuzz/corpus; an
# input that breaks a target is saved in build-fuzz/artifacts/ and ends the
# script with an error. To keep one as a regression seed, copy it into
# fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
seconds=${FUZZ_SECONDS:-20}
export CCACHE_BASEDIR="$PWD"

cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DQUELDA_FUZZ=ON -DCMAKE_CXX_COMPILER_LAUNCHER=ccache
cmake --build build-fuzz -j "$(nproc)"
ctest --test-dir build-fuzz --output-on-failure

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build-fuzz/artifacts
for target in IndexFuzz IntegerFuzz GbkFuzz CipherFuzz DecryptFileFuzz ChecksumLineFuzz; do
  max_len=4096
  # Long enough for a decrypted file to span several 8192-byte chunks.
  [ "$target" = DecryptFileFuzz ] && max_len=20000
  mkdir -p "build-fuzz/corpus/$target"
  log="build-fuzz/$target.log"
  echo "fuzzing $target for ${seconds}s"
  if ! "build-fuzz/bin/$target" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
      -print_final_stats=1 -artifact_prefix="build-fuzz/artifacts/$target-" \
      "build-fuzz/corpus/$target" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "$target failed; the input is in build-fuzz/artifacts/, the whole log in $log"
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|new_units_added)' "$log" | sed 's/^/  /'
done
