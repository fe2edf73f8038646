#!/usr/bin/env bash
# Speed of the duplex model beside ntthal (Debian primer3) on the same pairs,
# in one run: every pair (self-pairs included) of a generated panel of random
# 18-30-base primers (bench/pooling/make_panel.py) and of the shared ARTIC V3
# panel when it is there. For each panel: ntthal once on all pairs (-i, so
# that one process prices them all), then the whole program
# (`ambrel --dg --dg-model=duplex --counts`, one thread) REPEATS times, then
# the model alone (duplex_pairs --time) REPEATS times. Every figure is pairs
# per CPU second (user + system of the process that did the work), so that
# other load on the machine counts for neither side; the program's and the
# model's are medians. CELSIUS=T measures at another temperature (default 45,
# the --dg default; ntthal -t T). Skips when ntthal is absent.
#
#   bench/duplex_speed.sh [BUILD_DIR] [RANDOM_PRIMERS] [REPEATS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build/release}
randomCount=${2:-500}
repeats=${3:-5}
data=${AMBREL_DATA:-$root/../shared/data}/artic-v3
if ! command -v ntthal >/dev/null; then
  echo "ntthal is not installed (Debian package primer3): comparison skipped." >&2
  exit 0
fi
for tool in "$build/src/driver/ambrel" "$build/bench/thermo/duplex_pairs"; do
  [ -x "$tool" ] || { echo "Build ambrel and duplex_pairs in $build first." >&2; exit 1; }
done
work=$(mktemp -d /tmp/ambrel-duplex-speed-XXXXXX)
trap 'rm -rf "$work"' EXIT
python3 "$here/pooling/make_panel.py" $((randomCount / 2)) 1 >"$work/random.fa"
panels=("random $randomCount, 18-30 bases:$work/random.fa")
if [ -f "$data/primers.fa" ]; then panels+=("ARTIC V3:$data/primers.fa"); else echo "No panel data at $data: ARTIC V3 skipped." >&2; fi

python3 - "$build" "$work" "$repeats" "${CELSIUS:-45}" "${panels[@]}" <<'PY'
import os, resource, statistics, subprocess, sys

build, work, repeats, celsius = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
kelvin = celsius + 273.15
ambrel = os.path.join(build, 'src/driver/ambrel')
pairs_tool = os.path.join(build, 'bench/thermo/duplex_pairs')

def children_cpu():
    u = resource.getrusage(resource.RUSAGE_CHILDREN)
    return u.ru_utime + u.ru_stime

def timed(args, **kw):
    before = children_cpu()
    out = subprocess.run(args, check=True, stdout=subprocess.PIPE, **kw).stdout
    return children_cpu() - before, out

def sequences(path):
    seqs = []
    for line in open(path):
        line = line.strip()
        if line.startswith('>'):
            seqs.append('')
        elif line:
            seqs[-1] += line.upper()
    return seqs

print(f'{celsius:g} C, 50 mM monovalent, no Mg2+ or dNTP; pairs per CPU second; medians of {repeats}')
print('| panel | pairs | ntthal | whole program | ratio | model alone | ratio |')
print('|---|---|---|---|---|---|---|')
for panel_arg in sys.argv[5:]:
    name, path = panel_arg.rsplit(':', 1)
    seqs = sequences(path)
    text = ''.join(f'{seqs[i]},{seqs[j]}\n' for i in range(len(seqs)) for j in range(i, len(seqs)))
    count = text.count('\n')
    pair_file = os.path.join(work, 'pairs.txt')
    with open(pair_file, 'w') as f:
        f.write(text)
    with open(pair_file) as f:
        seconds, _ = timed(['ntthal', '-i', '-r', '-t', f'{celsius:g}'], stdin=f)
    ntthal = count / seconds
    dg = '--dg' if celsius == 45 else f'--dg={kelvin:.2f}'
    env = dict(os.environ, OMP_NUM_THREADS='1')
    program = statistics.median(count / timed([ambrel, dg, '--dg-model=duplex', '--counts', path], env=env,
                                              stderr=subprocess.DEVNULL)[0] for _ in range(repeats))
    with open(pair_file) as f:
        _, out = timed([pairs_tool, '--time', str(repeats), f'{kelvin:.2f}'], stdin=f)
    model = statistics.median(float(line.split()[0]) for line in out.decode().splitlines())
    print(f'| {name} | {count:,} | {ntthal / 1e3:.2f} k | {program / 1e3:.1f} k | {program / ntthal:.0f} | '
          f'{model / 1e3:.1f} k | {model / ntthal:.0f} |')
PY
