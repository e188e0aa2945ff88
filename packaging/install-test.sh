#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks that every file is in
# its place, the desktop entries are valid, the MIME type maps *.qlf, and
# the Dolphin and Nemo menus follow their formats.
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
  share/applications/quelda-join.desktop
  share/mime/packages/quelda.xml
  share/kio/servicemenus/quelda-files.desktop
  share/kio/servicemenus/quelda-shred.desktop
  share/kio/servicemenus/quelda-index.desktop
  share/nemo/actions/quelda-encrypt.nemo_action
  share/nemo/actions/quelda-hash.nemo_action
  share/nemo/actions/quelda-shred.nemo_action
  share/nemo/actions/quelda-split.nemo_action
  share/nemo/actions/quelda-join.nemo_action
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

apps=$prefix/share/applications
desktop-file-validate "$apps/quelda.desktop" "$apps/quelda-join.desktop" || status=1

# A key file as "GROUP<tab>KEY<tab>VALUE" lines; a line that is neither a
# comment, a group nor KEY=VALUE, a key before any group, or a key twice in
# a group ends it with status 1.
keys() {
  awk '
    /^[ \t]*(#|$)/ { next }
    /^\[[^][]+\]$/ { group = substr($0, 2, length($0) - 2); next }
    /^[A-Za-z0-9-]+(\[[A-Za-z_@.]+\])?=/ && group != "" {
      eq = index($0, "="); key = substr($0, 1, eq - 1)
      if ((group, key) in seen) { print FILENAME ": " key " twice in [" group "]" > "/dev/stderr"; bad = 1 }
      seen[group, key] = 1
      printf "%s\t%s\t%s\n", group, key, substr($0, eq + 1); next
    }
    { print FILENAME ": not a key file line: " $0 > "/dev/stderr"; bad = 1 }
    END { exit bad }
  ' "$1"
}
# The value of KEY in GROUP of a parsed key file on standard input.
value() { awk -F'\t' -v g="$1" -v k="$2" '$1 == g && $2 == k { print $3 }'; }
fail() { echo "$1"; status=1; }
# A command that hands the selection to a page: %F for the shred list, %f
# (one file) for the others.
check_exec() {  # FILE EXEC [CODE]
  [ "$2" = "quelda-cli window shred %F" ] ||
    [[ "$2" =~ ^quelda-cli\ window\ (encrypt|hash|split|join)\ %${3:-f}$ ]] || fail "$1: Exec $2"
}

[ "$(keys "$apps/quelda.desktop" | value "Desktop Entry" Exec)" = quelda ] || fail "quelda.desktop: Exec is not plain quelda"
for action in $(keys "$apps/quelda.desktop" | value "Desktop Entry" Actions | tr ';' ' '); do
  check_exec quelda.desktop "$(keys "$apps/quelda.desktop" | value "Desktop Action $action" Exec)"
done
join_entry=$(keys "$apps/quelda-join.desktop")
[ "$(value "Desktop Entry" Exec <<<"$join_entry")" = "quelda-cli window join %f" ] || fail "quelda-join.desktop: Exec"
[ "$(value "Desktop Entry" NoDisplay <<<"$join_entry")" = true ] || fail "quelda-join.desktop: shown in menus"
[ "$(value "Desktop Entry" MimeType <<<"$join_entry")" = "application/x-quelda-index;" ] || fail "quelda-join.desktop: MimeType"

# The MIME type, compiled as the system would: *.qlf is an index file.
mime=$(mktemp -d)
mkdir "$mime/packages"
cp "$prefix/share/mime/packages/quelda.xml" "$mime/packages/"
update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database refuses quelda.xml"
grep -qx '50:application/x-quelda-index:\*\.qlf' "$mime/globs2" || fail "quelda.xml: no glob *.qlf"
rm -rf "$mime"

# Dolphin: every listed action has its group with a name and a command, and
# nothing else is there.
for f in "$prefix"/share/kio/servicemenus/*.desktop; do
  parsed=$(keys "$f") || { status=1; continue; }
  [ "$(value "Desktop Entry" Type <<<"$parsed")" = Service ] || fail "$f: Type"
  [[ "$(value "Desktop Entry" MimeType <<<"$parsed")" == ?*\; ]] || fail "$f: MimeType"
  [ -x "$f" ] || fail "$f: not executable"
  listed=$(value "Desktop Entry" Actions <<<"$parsed" | tr ';' '\n' | sed '/^$/d' | sort)
  groups=$(cut -f1 <<<"$parsed" | sort -u | sed -n 's/^Desktop Action //p')
  [ -n "$listed" ] && [ "$listed" = "$groups" ] || fail "$f: actions [$listed] and groups [$groups]"
  for action in $listed; do
    [ -n "$(value "Desktop Action $action" Name <<<"$parsed")" ] || fail "$f: $action has no Name"
    check_exec "$f" "$(value "Desktop Action $action" Exec <<<"$parsed")"
  done
done
index_menu=$(keys "$prefix/share/kio/servicemenus/quelda-index.desktop")
[ "$(value "Desktop Entry" MimeType <<<"$index_menu")" = "application/x-quelda-index;" ] || fail "Dolphin: join is not for index files"

# Nemo: one [Nemo Action] group with a name, a command, a selection and the
# files it is for.
for f in "$prefix"/share/nemo/actions/*.nemo_action; do
  parsed=$(keys "$f") || { status=1; continue; }
  [ "$(cut -f1 <<<"$parsed" | sort -u)" = "Nemo Action" ] || fail "$f: groups"
  [ -n "$(value "Nemo Action" Name <<<"$parsed")" ] || fail "$f: Name"
  case "$(value "Nemo Action" Selection <<<"$parsed")" in s | m | any | notnone) ;; *) fail "$f: Selection" ;; esac
  [ -n "$(value "Nemo Action" Extensions <<<"$parsed")$(value "Nemo Action" Mimetypes <<<"$parsed")" ] || fail "$f: Extensions"
  check_exec "$f" "$(value "Nemo Action" Exec <<<"$parsed")" F
done
[ "$(keys "$prefix/share/nemo/actions/quelda-join.nemo_action" | value "Nemo Action" Extensions)" = "qlf;" ] ||
  fail "Nemo: join is not for index files"
"$prefix/bin/quelda-cli" --version >/dev/null || status=1
gzip -dc "$prefix/share/man/man1/quelda-cli.1.gz" | grep -q '^\.TH QUELDA-CLI 1' || { echo "man page"; status=1; }

rm -rf "$prefix"
[ $status -eq 0 ] && echo "install layout: ${#expected[@]} files in place, desktop entries, MIME type and menus valid"
exit $status
