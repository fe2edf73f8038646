#!/usr/bin/env bash
# Fails when a library reaches up a layer: no file under src/ outside
# src/driver/ may include a driver header, and src/common/ includes only itself.
# Usage: scripts/check-layers.sh [SRC_DIR]   (default: the project's src/)
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
[ -d "$src" ] || { echo "check-layers: no directory $src" >&2; exit 2; }
cd "$src"
status=0
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
for dir in */; do
  dir="${dir%/}"
  [ "$dir" = driver ] && continue
  if grep -rnE "${include}driver/" --include='*.cpp' --include='*.hpp' --include='*.h' "$dir"; then
    echo "check-layers: src/$dir includes a driver header (above)" >&2
    status=1
  fi
done
if [ -d common ] && grep -rnE "${include}(driver|primers|scoring|thermo|pooling|genome)/" \
    --include='*.cpp' --include='*.hpp' --include='*.h' common; then
  echo "check-layers: src/common includes a header from a layer above it (above)" >&2
  status=1
fi
exit $status
