#!/usr/bin/env bash
# Fails when a library reaches up a layer (src/README.md draws the layers): no
# file under src/ outside src/driver/ may include a driver header, and each
# lower folder includes only from the folders listed for it below.
# Usage: scripts/check-layers.sh [SRC_DIR]   (default: the project's src/)
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
[ -d "$src" ] || { echo "check-layers: no directory $src" >&2; exit 2; }
cd "$src"

declare -A allowed=(
  [common]="common"
  [primers]="common primers"
  [scoring]="common primers scoring"
  [thermo]="common primers scoring thermo"
  [genome]="common primers genome"
  [pooling]="common primers scoring thermo pooling"
)

status=0
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
for dir in */; do
  dir="${dir%/}"
  [ "$dir" = driver ] && continue
  if grep -rnE "${include}driver/" --include='*.cpp' --include='*.hpp' --include='*.h' "$dir"; then
    echo "check-layers: src/$dir includes a driver header (above)" >&2
    status=1
  fi
  [ -n "${allowed[$dir]+set}" ] || continue
  # Every project folder that is not allowed for this one.
  forbidden=""
  for other in */; do
    other="${other%/}"
    [[ " ${allowed[$dir]} driver " == *" $other "* ]] && continue
    forbidden="${forbidden:+$forbidden|}$other"
  done
  [ -n "$forbidden" ] || continue
  if grep -rnE "${include}(${forbidden})/" --include='*.cpp' --include='*.hpp' --include='*.h' "$dir"; then
    echo "check-layers: src/$dir includes a header from a layer it may not use (above)" >&2
    status=1
  fi
done
exit $status
