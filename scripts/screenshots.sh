#!/usr/bin/env bash
# Starts the real program under a virtual X server and writes a PNG of each
# page into docs/screenshots (or the folder given), reaching the pages with
# the mouse and the keyboard as a user would. Builds first when needed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/screenshots}

packages=(xvfb xauth xdotool imagemagick)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ -x build/bin/quelda ] || bash scripts/build.sh

# A folder of its own: the program (so its settings file lands here), the
# runtime and configuration folders, and the sample files.
run=$(mktemp -d)
trap 'kill "${app_pid:-}" "${x_pid:-}" 2>/dev/null || true; rm -rf "$run"' EXIT
mkdir -p "$run/bin" "$run/runtime" "$run/config" "$run/files"
chmod 700 "$run/runtime"
cp build/bin/quelda "$run/bin/"
printf 'Quelda sample file\n' > "$run/files/report.txt"
head -c 2500000 /dev/zero > "$run/files/backup.tar"
(cd "$run/files" && sha1sum --tag report.txt backup.tar > checksums.sha1)
export XDG_RUNTIME_DIR="$run/runtime" XDG_CONFIG_HOME="$run/config" HOME="$run"
unset WAYLAND_DISPLAY QT_QPA_PLATFORM

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -auth /dev/null >/dev/null 2>&1 &
x_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The arguments are the shred list's first entries.
(cd "$run/files" && exec "$run/bin/quelda" "$run/files/old-draft.doc" "$run/files/notes.txt" '*.tmp') &
app_pid=$!
win=""
for _ in $(seq 100); do
  win=$(xdotool search --onlyvisible --name '^Quelda$' 2>/dev/null | head -1) && [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
xdotool windowfocus --sync "$win" 2>/dev/null || true

settle() { sleep 0.6; }
shot() { settle; import -window "$win" "$out/$1.png"; echo "$out/$1.png"; }
type_into() { xdotool type --delay 5 "$1"; }

mkdir -p "$out"
settle
# The navigation items, top to bottom, 23 pixels apart; the window is at its
# designed size, so the controls are where the layout puts them.
nav() { xdotool mousemove --window "$win" 60 $((45 + 23 * $1)) click 1; }
click() { xdotool mousemove --window "$win" "$1" "$2" click 1; }

nav 0
click 420 143 && type_into "$run/files/report.txt"
click 420 172 && type_into "$run/files/report.qel"
click 440 215 && type_into "secret"
shot encrypt
nav 1 && xdotool key alt+g && shot generator
nav 2 && shot shred
nav 3
click 388 167 && type_into "$run/files/backup.tar"
shot split
nav 4
click 360 113 && type_into "$run/files/report.txt"
xdotool key alt+h
# The check against a checksum file that sha1sum wrote.
click 280 196 && settle && xdotool key Down Down Return
click 420 196 && type_into "$run/files/checksums.sha1"
xdotool key alt+v
shot hash
nav 5
click 495 191
shot utils
nav 6 && shot help
