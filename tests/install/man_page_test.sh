#!/usr/bin/env bash
# The man page given as $1 renders with man -l, without a warning from the
# formatter, at the usual terminal width. Skipped where man is not installed.
set -uo pipefail
page=$1
command -v man >/dev/null || { echo "man is not installed: skipped"; exit 77; }
err=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
status=$?
if [ $status -ne 0 ] || [ -n "$err" ]; then
  echo "man -l $page (status $status):"
  echo "$err"
  exit 1
fi
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
for section in NAME SYNOPSIS DESCRIPTION OPTIONS "PRIMER FILE" FILES "EXIT STATUS" ENVIRONMENT EXAMPLES; do
  grep -qx "$section" <<<"$text" || { echo "no section $section in $page"; exit 1; }
done
