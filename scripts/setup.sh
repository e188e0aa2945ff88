#!/usr/bin/env bash
# Installs everything Quelda needs to build, test and run on Debian 12.
# Idempotent: packages already present are left alone.
#   --bench  also the peer libraries and tools scripts/bench.sh compares with
#            (bench-only: the product links none of them)
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config python3
  qt6-base-dev qt6-base-dev-tools qt6-translations-l10n libgl-dev
  libgtest-dev libbenchmark-dev libcli11-dev
  libssl-dev clang libclang-rt-14-dev
  fonts-noto-cjk
  librsvg2-bin desktop-file-utils xvfb xauth x11-utils
)
# The shred verdict tests make btrfs and XFS file systems on loop devices.
packages+=(btrfs-progs xfsprogs)
# Rebuilds take what an earlier build compiled (every configure in scripts/
# uses ccache); the format check reads the changed lines with clang-format-14.
packages+=(ccache clang-format-14)
# The differential test compares every cipher and hash with Botan's too.
packages+=(libbotan-2-dev)
# libsodium: the age format's primitives; age: the peer the age tests and the
# bench run against (tests only, the product does not use it).
packages+=(libsodium-dev age)
# zxcvbn: the passphrase strength meter's guess estimate.
packages+=(libzxcvbn-dev)
# The install test compiles the index files' MIME type.
packages+=(shared-mime-info)
if [ "${1:-}" = "--bench" ]; then
  packages+=(openssl libssl-dev libgcrypt20-dev libbotan-2-dev libcrypto++-dev php-cli bc)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
