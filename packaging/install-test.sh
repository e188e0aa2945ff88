#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that every file is in
# its place and the desktop entry is valid.
#   install-test.sh BUILD_DIR PREFIX "ICON SIZES"
set -euo pipefail
build=$1
prefix=$2
sizes=$3

rm -rf "$prefix"
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(
  bin/quelda
  bin/quelda-cli
  share/applications/quelda.desktop
  share/icons/hicolor/scalable/apps/quelda.svg
  share/man/man1/quelda-cli.1.gz
)
for size in $sizes; do expected+=("share/icons/hicolor/${size}x${size}/apps/quelda.png"); done

status=0
for f in "${expected[@]}"; do
  if [ ! -s "$prefix/$f" ]; then
    echo "missing: $f"
    status=1
  fi
done
for f in bin/quelda bin/quelda-cli; do
  [ -x "$prefix/$f" ] || { echo "not executable: $f"; status=1; }
done
for size in $sizes; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/quelda.png"
  [ -s "$png" ] || continue
  # PNG header, then the IHDR width and height.
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || { echo "icon ${size}: ${w}x${h}"; status=1; }
done
# Nothing but these files is installed.
count=$(find "$prefix" -type f | wc -l)
[ "$count" -eq "${#expected[@]}" ] || { echo "installed $count files, expected ${#expected[@]}:"; find "$prefix" -type f; status=1; }

desktop-file-validate "$prefix/share/applications/quelda.desktop" || status=1
grep -qx 'Exec=quelda %F' "$prefix/share/applications/quelda.desktop" || { echo "Exec line"; status=1; }
"$prefix/bin/quelda-cli" --version >/dev/null || status=1
gzip -dc "$prefix/share/man/man1/quelda-cli.1.gz" | grep -q '^\.TH QUELDA-CLI 1' || { echo "man page"; status=1; }

rm -rf "$prefix"
[ $status -eq 0 ] && echo "install layout: ${#expected[@]} files in place, desktop entry valid"
exit $status
