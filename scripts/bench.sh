#!/usr/bin/env bash
# Quelda side by side with its peers on this machine: the algorithm table of
# quelda_peer_bench (CBC on 8192-byte buffers and hash updates, through
# OpenSSL, libgcrypt, Botan, Crypto++ and PHP where installed), then whole
# commands on a 256 MiB file in /dev/shm, best of three, by the wall clock
# and by CPU time (user + system).
#
#   bash scripts/bench.sh [--runs=N] [--min-time=SECONDS] [--filter=TEXT] [--wall]
# The options go to quelda_peer_bench. QUELDA_BENCH_MIB sets the file size.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh --bench
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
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

# The best wall time and the best CPU time (user + system) of three runs of
# "$@", in seconds, as "wall cpu"; $prepare runs before each. CPU time shifts
# less with other programs' load on a shared machine.
prepare=true
best_of_three() {
  local best="" bestCpu="" t cpu u sys
  local TIMEFORMAT='%R %U %S'
  for _ in 1 2 3; do
    eval "$prepare"
    read -r t u sys < <({ time "$@" >/dev/null 2>&1; } 2>&1)
    cpu=$(echo "$u + $sys" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
    if [ -z "$bestCpu" ] || [ "$(echo "$cpu < $bestCpu" | bc -l)" = 1 ]; then bestCpu=$cpu; fi
  done
  printf '%.2f %.2f' "$best" "$bestCpu"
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

prepare='rm -f "$work/data.enc"'
q=$(best_of_three "$cli" encrypt -c Rijndael --passphrase-file "$work/pass" "$work/data" "$work/data.enc")
prepare='rm -f "$work/data.ossl"'
p=$(best_of_three openssl enc -aes-256-cbc -pbkdf2 -pass "file:$work/pass" -in "$work/data" -out "$work/data.ossl")
row "encrypt, Rijndael / AES-256-CBC" "$q" "openssl enc -aes-256-cbc" "$p"

prepare='rm -f "$work/data.dec"'
q=$(best_of_three "$cli" decrypt -c Rijndael --passphrase-file "$work/pass" "$work/data.enc" "$work/data.dec")
prepare='rm -f "$work/data.odec"'
p=$(best_of_three openssl enc -d -aes-256-cbc -pbkdf2 -pass "file:$work/pass" -in "$work/data.ossl" -out "$work/data.odec")
row "decrypt, Rijndael / AES-256-CBC" "$q" "openssl enc -d -aes-256-cbc" "$p"
rm -f "$work/data.enc" "$work/data.ossl" "$work/data.dec" "$work/data.odec"

prepare=true
q=$(best_of_three "$cli" hash -a SHA1 "$work/data")
p=$(best_of_three openssl dgst -sha1 "$work/data")
row "hash, SHA-1" "$q" "openssl dgst -sha1" "$p"

prepare='rm -f "$work"/data.*.qsp "$work/data.qlf"; [ -f "$work/data.kept" ] && mv "$work/data.kept" "$work/data"; true'
q=$(best_of_three split_join_quelda)
prepare='[ -f "$work/data.kept" ] && mv "$work/data.kept" "$work/data"; rm -f "$work"/piece.* "$work/joined"'
p=$(best_of_three split_join_coreutils)
row "split + join" "$q" "split -b + cat" "$p"

echo
echo "## Whole commands on a $mib MiB file in /dev/shm (best of three; wall / CPU)"
echo
echo "| command | Quelda | peer | peer time | ratio (peer time / Quelda time) |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
