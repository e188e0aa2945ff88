#!/usr/bin/env bash
# Quelda side by side with its peers on this machine: the algorithm table of
# quelda_peer_bench (CBC on 8192-byte buffers and hash updates, through
# OpenSSL, libgcrypt, Botan, Crypto++ and PHP where installed), then whole
# commands on a 256 MiB file in /dev/shm, each run in turn with its peer,
# best of QUELDA_BENCH_RUNS (5) by the wall clock and by CPU time (user +
# system).
#
#   bash scripts/bench.sh [--runs=N] [--min-time=SECONDS] [--filter=TEXT] [--wall]
# The options go to quelda_peer_bench. QUELDA_BENCH_MIB sets the file size,
# QUELDA_BENCH_RUNS the rounds of whole commands.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --bench
export CCACHE_BASEDIR="$PWD"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
cmake --build build -j "$(nproc)" --target quelda_peer_bench quelda-cli >/dev/null

echo "## Algorithms"
echo
./build/bin/quelda_peer_bench "$@" 2>/dev/null

mib=${QUELDA_BENCH_MIB:-256}
work=$(mktemp -d /dev/shm/quelda-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c "$((mib * 1024 * 1024))" /dev/urandom >"$work/data"
printf 'bench passphrase' >"$work/pass"
cli=./build/bin/quelda-cli

# Runs Quelda's command and the peer's in turn, $runs rounds, so both see
# the same machine, and prints the best wall time and the best CPU time
# (user + system) of each, in seconds, as "wall cpu|wall cpu". Arguments:
# Quelda's preparation and command, then the peer's, each one string for
# eval. CPU time shifts less with other programs' load on a shared machine.
runs=${QUELDA_BENCH_RUNS:-5}
one_run() {  # command string -> "wall cpu"
  local TIMEFORMAT='%R %U %S' t u sys
  read -r t u sys < <({ time eval "$1" >/dev/null 2>&1; } 2>&1)
  printf '%s %s' "$t" "$(echo "$u + $sys" | bc -l)"
}
side_by_side() {
  local qw="" qc="" pw="" pc="" w c
  for _ in $(seq "$runs"); do
    eval "$1"
    read -r w c < <(one_run "$2")
    if [ -z "$qw" ] || [ "$(echo "$w < $qw" | bc -l)" = 1 ]; then qw=$w; fi
    if [ -z "$qc" ] || [ "$(echo "$c < $qc" | bc -l)" = 1 ]; then qc=$c; fi
    eval "$3"
    read -r w c < <(one_run "$4")
    if [ -z "$pw" ] || [ "$(echo "$w < $pw" | bc -l)" = 1 ]; then pw=$w; fi
    if [ -z "$pc" ] || [ "$(echo "$c < $pc" | bc -l)" = 1 ]; then pc=$c; fi
  done
  printf '%.3f %.3f|%.3f %.3f' "$qw" "$qc" "$pw" "$pc"
}

split_join_quelda() {
  (cd "$work" && "$OLDPWD/$cli" split -s 65536 data && mv data data.kept && "$OLDPWD/$cli" join data.qlf)
}
split_join_coreutils() {
  (cd "$work" && split -b 64M data piece. && cat piece.* >joined)
}

ratio() { echo "scale=2; $1 / $2" | bc -l | sed 's/^\./0./'; }
declare -a rows
row() {  # title, Quelda "wall cpu", peer title, peer "wall cpu"
  local qw qc pw pc
  read -r qw qc <<<"$2"
  read -r pw pc <<<"$4"
  rows+=("| $1 | $qw s / $qc s | $3 | $pw s / $pc s | $(ratio "$pw" "$qw") / $(ratio "$pc" "$qc") |")
}

compare() {  # title, peer title, then the four side_by_side arguments
  local both
  both=$(side_by_side "$3" "$4" "$5" "$6")
  row "$1" "${both%%|*}" "$2" "${both##*|}"
}

compare "encrypt, Rijndael / AES-256-CBC" "openssl enc -aes-256-cbc" \
  'rm -f "$work/data.enc"' '"$cli" encrypt -c Rijndael --passphrase-file "$work/pass" "$work/data" "$work/data.enc"' \
  'rm -f "$work/data.ossl"' 'openssl enc -aes-256-cbc -pbkdf2 -pass "file:$work/pass" -in "$work/data" -out "$work/data.ossl"'
compare "decrypt, Rijndael / AES-256-CBC" "openssl enc -d -aes-256-cbc" \
  'rm -f "$work/data.dec"' '"$cli" decrypt -c Rijndael --passphrase-file "$work/pass" "$work/data.enc" "$work/data.dec"' \
  'rm -f "$work/data.odec"' 'openssl enc -d -aes-256-cbc -pbkdf2 -pass "file:$work/pass" -in "$work/data.ossl" -out "$work/data.odec"'
rm -f "$work/data.enc" "$work/data.ossl" "$work/data.dec" "$work/data.odec"
compare "hash, SHA-1" "openssl dgst -sha1" \
  true '"$cli" hash -a SHA1 "$work/data"' \
  true 'openssl dgst -sha1 "$work/data"'
compare "split + join" "split -b + cat" \
  'rm -f "$work"/data.*.qsp "$work/data.qlf"; [ -f "$work/data.kept" ] && mv "$work/data.kept" "$work/data"; true' \
  split_join_quelda \
  '[ -f "$work/data.kept" ] && mv "$work/data.kept" "$work/data"; rm -f "$work"/piece.* "$work/joined"; true' \
  split_join_coreutils

echo
echo "## Whole commands on a $mib MiB file in /dev/shm (best of $runs, each in turn with its peer; wall / CPU)"
echo
echo "| command | Quelda | peer | peer time | ratio (peer time / Quelda time) |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
