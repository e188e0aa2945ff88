#!/usr/bin/env bash
# The lines the latest change touched follow .clang-format: compares the
# working tree with the parent of HEAD through git clang-format-14, so the
# hand-aligned tables and older code elsewhere are left as they are. Prints
# the reformatting it would make and exits 1 when there is any; a checkout
# without git or without a parent commit (a shallow clone of one commit) is
# skipped with a note.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format: skipped (not a git checkout)"
  exit 0
fi
if ! parent=$(git rev-parse --verify -q 'HEAD^'); then
  echo "format: skipped (HEAD has no parent commit to compare with)"
  exit 0
fi

out=$(git clang-format-14 --diff "$parent" -- '*.h' '*.cpp')
case "$out" in
  "" | "no modified files to format" | "clang-format did not modify any files")
    echo "format: the lines changed since $(git rev-parse --short "$parent") follow .clang-format"
    ;;
  *)
    echo "$out"
    echo "format: the lines above, changed since $(git rev-parse --short "$parent"), do not follow .clang-format"
    echo "        (git clang-format-14 $(git rev-parse --short "$parent") applies it)"
    exit 1
    ;;
esac
