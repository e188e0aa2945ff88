#!/usr/bin/env bash
# Installs what is missing, checks the generated tables (Blowfish, MISTY1),
# the HAVAL model and the include layers, builds, and runs every test: once
# in a release build (whose binaries must carry the hardening),
# once more under AddressSanitizer and UndefinedBehaviorSanitizer (without the
# tests labelled "long"), and the engine's tools, whose reading, writing and
# stopping run on threads, under ThreadSanitizer; last the fuzz targets, built
# with clang, replay their seeds and run for a bounded time each
# (scripts/fuzz.sh); then the package test and the format of the lines the
# latest commit changed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Every build goes through ccache; a base folder lets clones in other places
# share what it keeps.
export CCACHE_BASEDIR="$PWD"
launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache

python3 scripts/gen_blowfish_tables.py --check
python3 scripts/gen_misty1_sboxes.py --check
python3 scripts/haval_model.py check
bash scripts/check_layers.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "$launcher"
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"
bash scripts/check_hardening.sh build

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELDA_SANITIZE=ON "$launcher"
cmake --build build-asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE long

cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELDA_TSAN=ON -DQUELDA_BENCH=OFF \
  "$launcher"
cmake --build build-tsan -j "$jobs" --target tools_tests
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^tools_tests'

bash scripts/fuzz.sh

# The Debian package of the release build: installs, starts, is removed.
bash scripts/package-test.sh build

# Last, so a reformatting it asks for does not hold back the tests: the lines
# the latest commit changed follow .clang-format.
bash scripts/check_format.sh
