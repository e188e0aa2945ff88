#!/usr/bin/env bash
# Makes the Debian package from a release build, installs it with apt-get
# without recommended packages, starts the window on a virtual X server until
# it shows, and removes the package again. Needs root.
#   bash scripts/package-test.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")

if [ "$(id -u)" -ne 0 ]; then
  echo "package test: skipped (installing a package needs root)"
  exit 0
fi

rm -f "$build"/quelda_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/quelda_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
echo "package: $(basename "$deb")"
echo "depends: $depends"
for needed in libqt6widgets6 libqt6network6 qt6-qpa-plugins fonts-noto-cjk libsodium23 libzxcvbn0; do
  case ", $depends," in
    *", $needed"[\ ,]*) ;;
    *) echo "the package does not depend on $needed"; exit 1 ;;
  esac
done

export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
trap 'apt-get remove -y -qq quelda >/dev/null || true' EXIT
for f in /usr/bin/quelda /usr/bin/quelda-cli /usr/share/applications/quelda.desktop \
         /usr/share/applications/quelda-join.desktop /usr/share/mime/packages/quelda.xml \
         /usr/share/kio/servicemenus/quelda-files.desktop /usr/share/nemo/actions/quelda-join.nemo_action \
         /usr/share/icons/hicolor/scalable/apps/quelda.svg /usr/share/man/man1/quelda-cli.1.gz; do
  [ -e "$f" ] || { echo "not installed: $f"; exit 1; }
done
/usr/bin/quelda-cli --version

# The window must show on a bare X server; its guard uses a runtime folder of
# this test alone.
# The X server's own platform, whatever the test run set for the other tests.
runtime=$(mktemp -d)
chmod 700 "$runtime"
unset QT_QPA_PLATFORM
XDG_RUNTIME_DIR=$runtime xvfb-run -a bash -c '
  /usr/bin/quelda & pid=$!
  shown=no
  for _ in $(seq 300); do
    if xwininfo -root -tree | grep -q "\"Quelda\""; then shown=yes; break; fi
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null || true
  wait $pid 2>/dev/null || true
  [ $shown = yes ] || { echo "the window did not show"; exit 1; }
'
rm -rf "$runtime"

apt-get remove -y -qq quelda >/dev/null
trap - EXIT
[ ! -e /usr/bin/quelda ] || { echo "quelda is still installed after removal"; exit 1; }
echo "package test: installed, the window showed, removed"
