# Shared by the scripts and benchmarks that run the built program (sourced,
# not run). `root` is the project folder.
#   use_program [AMBREL]  sets `ambrel` to the absolute path of AMBREL, or when
#                         none is named of the release build (else any build);
#                         stops the script with status 1 when there is none.
#   enter_scratch NAME    makes /tmp/ambrel-NAME-XXXXXX, enters it and removes
#                         it when the script ends (`work` is its path).
#   find_panel WHAT       sets `data` to the published tiling panel in the
#                         shared data folder (AMBREL_DATA overrides it); when
#                         it is absent says "WHAT skipped" and returns 1.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

use_program() {
  ambrel=${1:-}
  if [ -z "$ambrel" ]; then
    for b in "$root"/build/release/src/driver/ambrel "$root"/build/*/src/driver/ambrel; do
      [ -x "$b" ] && ambrel=$b && break
    done
  fi
  [ -n "$ambrel" ] && [ -x "$ambrel" ] || { echo "Build the program first (make release)." >&2; exit 1; }
  ambrel=$(realpath "$ambrel")
}

enter_scratch() {
  work=$(mktemp -d "/tmp/ambrel-$1-XXXXXX")
  trap 'rm -rf "$work"' EXIT
  cd "$work"
}

find_panel() {
  data=${AMBREL_DATA:-$root/../shared/data}/artic-v3
  [ -d "$data" ] && return 0
  echo "No panel data at $data: $1 skipped." >&2
  return 1
}
