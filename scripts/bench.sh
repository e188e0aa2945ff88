#!/usr/bin/env bash
# Quelda side by side with its peers on this machine: the algorithm table of
# quelda_peer_bench (CBC on 8192-byte buffers and hash updates, through
# OpenSSL, libgcrypt, Botan, Crypto++ and PHP where installed), then whole
# commands on a 256 MiB file in /dev/shm, best of three.
#
#   bash scripts/bench.sh [--runs=N] [--min-time=SECONDS] [--filter=TEXT]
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

# Best wall time of three runs of "$@", in seconds; $prepare runs before each.
prepare=true
best_of_three() {
  local best="" t0 t1 t
  for _ in 1 2 3; do
    eval "$prepare"
    t0=$(date +%s.%N)
    "$@" >/dev/null
    t1=$(date +%s.%N)
    t=$(echo "$t1 - $t0" | bc -l)
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  printf '%.2f' "$best"
}

split_join_quelda() {
  (cd "$work" && "$OLDPWD/$cli" split -s 65536 data && mv data data.kept && "$OLDPWD/$cli" join data.qlf)
}
split_join_coreutils() {
  (cd "$work" && split -b 64M data piece. && cat piece.* >joined)
}

declare -a rows
row() {  # title, Quelda seconds, peer title, peer seconds
  rows+=("| $1 | $2 s | $3 | $4 s | $(echo "scale=2; $4 / $2" | bc -l | sed 's/^\./0./') |")
}

prepare='rm -f "$work/data.enc"'
q=$(best_of_three "$cli" encrypt -c Rijndael --passphrase-file "$work/pass" "$work/data" "$work/data.enc")
prepare='rm -f "$work/data.ossl"'
p=$(best_of_three openssl enc -aes-256-cbc -pbkdf2 -pass "file:$work/pass" -in "$work/data" -out "$work/data.ossl")
row "encrypt, Rijndael / AES-256-CBC" "$q" "openssl enc -aes-256-cbc" "$p"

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
echo "## Whole commands on a $mib MiB file in /dev/shm (best of three)"
echo
echo "| command | Quelda | peer | peer time | ratio (peer time / Quelda time) |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
