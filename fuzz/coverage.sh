#!/usr/bin/env bash
# Line coverage per source file of the fuzz corpora: builds the targets with
# clang's source-based coverage (no sanitizers), replays each target's corpus
# and seeds once, and prints llvm-cov's report of the program's sources.
#
#   fuzz/coverage.sh [TARGET...]
#
# Corpora and seeds are read from $FUZZ_DIR (default /tmp/ambrel-fuzz, as
# fuzz/run.sh leaves them); reports go to $FUZZ_DIR/coverage/<target>.txt and,
# for every target measured there so far, $FUZZ_DIR/coverage/all.txt.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(primer_file genome_2bit genome_fasta genome_formats answers batch outputs pool_search)
FUZZ_DIR=${FUZZ_DIR:-/tmp/ambrel-fuzz}
BUILD=$(realpath -m "${FUZZ_COVERAGE_BUILD:-$root/build/fuzz-coverage}")
CXX=${FUZZ_CXX:-clang++-14}
PROFDATA=${LLVM_PROFDATA:-llvm-profdata-14}
COV=${LLVM_COV:-llvm-cov-14}
for tool in "$CXX" "$PROFDATA" "$COV"; do
  command -v "$tool" >/dev/null || { echo "Missing $tool (Debian: clang-14, llvm-14)" >&2; exit 1; }
done

cmake -S "$here" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" -DAMBREL_FUZZ_COVERAGE=ON >/dev/null
cmake --build "$BUILD" -j "${JOBS:-2}"

out="$FUZZ_DIR/coverage"
mkdir -p "$out/raw" "$out/work"
for t in "${targets[@]}"; do
  rm -f "$out/raw/$t"-*.profraw
  inputs=()
  for d in "$FUZZ_DIR/corpus/$t" "$FUZZ_DIR/seeds/$t"; do [ -d "$d" ] && inputs+=("$d"); done
  [ ${#inputs[@]} -gt 0 ] || { echo "No corpus for $t" >&2; continue; }
  echo "== $t: replaying ${inputs[*]}" >&2
  # -runs=0 runs every input once and stops; the program's messages dropped.
  (cd "$out/work" && LLVM_PROFILE_FILE="$out/raw/$t-%p.profraw" "$BUILD/fuzz_$t" -runs=0 -close_fd_mask=3 \
    -timeout=120 -rss_limit_mb=4096 -max_len=16384 "${inputs[@]}" >/dev/null 2>&1) ||
    echo "fuzz_$t stopped on an input (see fuzz/run.sh to replay it)" >&2
  "$PROFDATA" merge -sparse "$out/raw/$t"-*.profraw -o "$out/$t.profdata"
  "$COV" report "$BUILD/fuzz_$t" -instr-profile="$out/$t.profdata" \
    -ignore-filename-regex='(^/usr/|/fuzz/)' >"$out/$t.txt"
done
# Every target measured so far (this run's and earlier runs' profiles)
# together: a file counts as reached when any target reaches it.
objects=()
for f in "$out"/*.profdata; do
  t=$(basename "$f" .profdata)
  [ "$t" != all ] && [ -x "$BUILD/fuzz_$t" ] && objects+=(-object "$BUILD/fuzz_$t")
done
"$PROFDATA" merge -sparse "$out/raw"/*.profraw -o "$out/all.profdata"
"$COV" report "${objects[@]:1}" -instr-profile="$out/all.profdata" -ignore-filename-regex='(^/usr/|/fuzz/)' \
  >"$out/all.txt"
cat "$out/all.txt"
