#!/usr/bin/env bash
# Renders the visual report of the published tiling panel (ARTIC nCoV-2019 V3
# on MN908947.3, from the shared data folder) in headless Chromium and checks
# that the page loads without a console message (script error, blocked
# resource, policy violation). Skipped, with a note, when Chromium or the
# shared data is absent. Nothing is copied into the project unless asked:
#
#   scripts/render_report.sh [--docs] [AMBREL]
#
# --docs puts the picture into docs/report-artic.png (shown in the README).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/program_setup.sh"
docs=0
if [ "${1:-}" = "--docs" ]; then docs=1; shift; fi
browser=$(command -v chromium || command -v chromium-browser || true)
if [ -z "$browser" ]; then
  echo "No chromium on this machine: rendering skipped." >&2
  exit 0
fi
find_panel rendering || exit 0
use_program "${1:-}"
enter_scratch render  # the genome check writes its overlap report into the current directory

echo "Report of $data/primers.fa in 2 pools (1 minute of search)"
start=$(date +%s.%N)
"$ambrel" --genome="$data/MN908947.3.2bit" --amp-max=420 --pools=2,1 --seedless --report=artic.html \
  "$data/primers.fa" >/dev/null 2>run.txt
echo "   page: $(stat -c %s artic.html) bytes"

mkdir profile
timeout 120 "$browser" --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync --user-data-dir="$work/profile" \
  --enable-logging=stderr --v=0 --hide-scrollbars --window-size=1120,2330 --force-device-scale-factor=0.7 \
  --screenshot="$work/artic.png" "file://$work/artic.html" >/dev/null 2>browser.txt || true
failures=0
if [ ! -s artic.png ]; then
  echo "FAIL: no picture was rendered" >&2
  failures=$((failures + 1))
else
  echo "   picture: $(stat -c %s artic.png) bytes"
fi
if grep -q ':CONSOLE' browser.txt; then
  echo "FAIL: the page wrote to the console:" >&2
  grep ':CONSOLE' browser.txt >&2
  failures=$((failures + 1))
else
  echo "   no console messages"
fi
if [ "$docs" = 1 ] && [ "$failures" = 0 ]; then
  mkdir -p "$root/docs"
  cp artic.png "$root/docs/report-artic.png"
  echo "   copied to docs/report-artic.png"
fi
exit "$failures"
