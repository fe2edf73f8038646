#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them one after another.
#
#   fuzz/run.sh [SECONDS] [TARGET...]
#
# SECONDS per target (default 60; a real session runs 600 or more). TARGETs
# are primer_file, genome_2bit, genome_fasta, genome_formats, answers, batch,
# outputs, pool_search (default: all).
# Corpora, logs and crash inputs go to $FUZZ_DIR (default /tmp/ambrel-fuzz),
# never into the source tree; seeds are generated there by make_seeds.py.
# A crash input is kept as $FUZZ_DIR/crashes/<target>-crash-<hash>; replay it
# with: build/fuzz/fuzz_<target> <file>
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(primer_file genome_2bit genome_fasta genome_formats answers batch outputs pool_search)
FUZZ_DIR=${FUZZ_DIR:-/tmp/ambrel-fuzz}
BUILD=$(realpath -m "${FUZZ_BUILD:-$root/build/fuzz}")
CXX=${FUZZ_CXX:-clang++-14}

# The program's own build needs (zlib, the JSON library, CMake, Ninja), then
# clang with its libFuzzer runtime and an OpenMP runtime clang can link
# (libomp); only what is missing is installed.
"$root/scripts/install-deps.sh"
missing=()
command -v "$CXX" >/dev/null || missing+=(clang-14)
if command -v "$CXX" >/dev/null; then
  # The fuzzer runtime is only recommended by the compiler's package.
  ls "$("$CXX" -print-resource-dir)"/lib/linux/libclang_rt.fuzzer-*.a >/dev/null 2>&1 || missing+=(libclang-rt-14-dev)
fi
[ -n "$(find /usr/lib -name 'libomp.so*' -print -quit 2>/dev/null)" ] || missing+=(libomp-dev)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}" >&2
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

cmake -S "$here" -B "$BUILD" -G Ninja -DCMAKE_CXX_COMPILER="$CXX" >/dev/null
cmake --build "$BUILD" -j "${JOBS:-2}"

mkdir -p "$FUZZ_DIR/crashes" "$FUZZ_DIR/work"
python3 "$here/make_seeds.py" "$FUZZ_DIR/seeds"
status=0
failed=0
for t in "${targets[@]}"; do
  corpus="$FUZZ_DIR/corpus/$t"
  mkdir -p "$corpus"
  echo "== fuzz_$t for $seconds s (corpus $corpus)" >&2
  # One worker (the machine is shared); the program's own messages are
  # dropped (-close_fd_mask=3), libFuzzer's and the sanitizers' reports kept.
  (cd "$FUZZ_DIR/work" &&
    "$BUILD/fuzz_$t" "$corpus" "$FUZZ_DIR/seeds/$t" -max_total_time="$seconds" -jobs=1 -workers=1 \
      -close_fd_mask=3 -timeout=60 -rss_limit_mb=2048 -max_len=16384 -len_control=0 \
      -artifact_prefix="$FUZZ_DIR/crashes/$t-" >/dev/null 2>&1) || failed=1
  # A finding shows its report; a clean run its last lines.
  if [ "${failed:-0}" -eq 1 ]; then
    status=1
    grep -v '^#[0-9]' "$FUZZ_DIR/work/fuzz-0.log" | tail -n 60 >&2 || true
  else
    tail -n 3 "$FUZZ_DIR/work/fuzz-0.log" >&2 || true
  fi
  failed=0
  mv "$FUZZ_DIR/work/fuzz-0.log" "$FUZZ_DIR/$t.log" 2>/dev/null || true
done
ls "$FUZZ_DIR/crashes" >&2
[ $status -eq 0 ] || echo "Fuzzing found a fault: replay a file above with build/fuzz/fuzz_<target> <file>" >&2
exit $status
