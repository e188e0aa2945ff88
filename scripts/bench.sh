#!/usr/bin/env bash
# Quelda side by side with its peers on this machine: the algorithm table of
# quelda_peer_bench (CBC on 8192-byte buffers and hash updates, through
# OpenSSL, libgcrypt, Botan, Crypto++ and PHP where installed), then whole
# commands on a 256 MiB file in /dev/shm, each run in turn with its peer,
# best of QUELDA_BENCH_RUNS (5) by the wall clock and by CPU time (user +
# system), and age files of 512 MiB against the age tool (wall, CPU and
# peak memory).
#
#   bash scripts/bench.sh [--runs=N] [--min-time=SECONDS] [--filter=TEXT] [--wall]
# The options go to quelda_peer_bench. QUELDA_BENCH_MIB sets the file size,
# QUELDA_BENCH_AGE_MIB that of the age files, QUELDA_BENCH_RUNS the rounds of
# whole commands.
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

# ---- the age format against the age tool ------------------------------------
# The age tool asks for the passphrase on a terminal, so both programs run on
# a pseudo-terminal under one small timer that answers the prompts and
# reports the wall time, the CPU time (user + system) and the peak memory of
# the program alone. Work factor 18 on both sides (the age tool's only one),
# scrypt included.
age_mib=${QUELDA_BENCH_AGE_MIB:-512}
rm -f "$work/data"
head -c "$((age_mib * 1024 * 1024))" /dev/urandom >"$work/age-data"
cat >"$work/ptytime.py" <<'PY'
import os, pty, sys, time
# ptytime.py PASSFILE COMMAND ARGS...: prints "wall cpu peak-MiB".
passphrase = open(sys.argv[1], "rb").read()
start = time.monotonic()
pid, fd = pty.fork()
if pid == 0:
    os.execvp(sys.argv[2], sys.argv[2:])
seen = b""
while True:
    try:
        data = os.read(fd, 1024)
    except OSError:
        break
    if not data:
        break
    seen += data
    if seen.rstrip().endswith(b":"):
        os.write(fd, passphrase + b"\r")
        seen = b""
_, status, usage = os.wait4(pid, 0)
wall = time.monotonic() - start
if os.waitstatus_to_exitcode(status) != 0:
    sys.exit("failed: " + " ".join(sys.argv[2:]))
print("%.3f %.3f %.0f" % (wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024))
PY
timed() { python3 "$work/ptytime.py" "$work/pass" "$@"; }

# Quelda's and the age tool's command in turn, $runs rounds; prints the best
# wall and CPU time and the largest peak memory of each: "w c m|w c m".
age_side_by_side() {  # Quelda preparation, Quelda command, age preparation, age command
  local qw="" qc="" qm=0 pw="" pc="" pm=0 w c m
  for _ in $(seq "$runs"); do
    eval "$1"
    read -r w c m < <(eval "timed $2")
    if [ -z "$qw" ] || [ "$(echo "$w < $qw" | bc -l)" = 1 ]; then qw=$w; fi
    if [ -z "$qc" ] || [ "$(echo "$c < $qc" | bc -l)" = 1 ]; then qc=$c; fi
    if [ "$m" -gt "$qm" ]; then qm=$m; fi
    eval "$3"
    read -r w c m < <(eval "timed $4")
    if [ -z "$pw" ] || [ "$(echo "$w < $pw" | bc -l)" = 1 ]; then pw=$w; fi
    if [ -z "$pc" ] || [ "$(echo "$c < $pc" | bc -l)" = 1 ]; then pc=$c; fi
    if [ "$m" -gt "$pm" ]; then pm=$m; fi
  done
  printf '%s %s %s|%s %s %s' "$qw" "$qc" "$qm" "$pw" "$pc" "$pm"
}
declare -a age_rows
age_compare() {  # title, then the four age_side_by_side arguments
  local both qw qc qm pw pc pm
  both=$(age_side_by_side "$2" "$3" "$4" "$5")
  read -r qw qc qm <<<"${both%%|*}"
  read -r pw pc pm <<<"${both##*|}"
  age_rows+=("| $1 | $qw s / $qc s | $pw s / $pc s | $(ratio "$pw" "$qw") / $(ratio "$pc" "$qc") | $qm / $pm MiB |")
}

age_compare "encrypt" \
  'rm -f "$work/q.age"' '"$cli" encrypt --format age --passphrase-file "$work/pass" "$work/age-data" "$work/q.age"' \
  'rm -f "$work/a.age"' 'age -p -o "$work/a.age" "$work/age-data"'
age_compare "decrypt" \
  'rm -f "$work/q.out"' '"$cli" decrypt --passphrase-file "$work/pass" "$work/q.age" "$work/q.out"' \
  'rm -f "$work/a.out"' 'age -d -o "$work/a.out" "$work/a.age"'
cmp -s "$work/q.out" "$work/age-data" && cmp -s "$work/a.out" "$work/age-data" ||
  { echo "age round trip differs" >&2; exit 1; }

echo
echo "## age files of $age_mib MiB in /dev/shm against the age tool (work factor 18; best of $runs, in turn; wall / CPU)"
echo "Load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| command | Quelda | age $(age --version) | ratio (age time / Quelda time) | peak memory Quelda / age |"
echo "|---|---|---|---|---|"
printf '%s\n' "${age_rows[@]}"
