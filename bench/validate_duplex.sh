#!/usr/bin/env bash
# Compares the duplex model of deltaG with ntthal (Debian primer3) on every
# pair (self-pairs included) of the shared ARTIC V3 panel and of a random
# panel of 500 primers of 20-30 bases, both under ntthal's default settings
# (37 C, 50 mM monovalent, no Mg2+ or dNTP). Reports the share of pairs within
# 0.5 kcal/mol, the rank correlation over all pairs and over ntthal's 200
# strongest, the pairs per second of each program, the largest differences
# drawn both ways, and what lies behind every pair beyond 0.5 kcal/mol (below).
# Skips when ntthal or the shared data is absent. With NTTHAL_CACHE=DIR,
# ntthal's output for a panel is kept in DIR and read again on the next run
# with the same panel and ntthal, so that a change of the model is measured
# in seconds. CELSIUS=T compares at another temperature (ntthal -t T).
#
#   bench/validate_duplex.sh [DUPLEX_PAIRS] [RANDOM_PRIMERS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
data=${AMBREL_DATA:-$root/../shared/data}/artic-v3
tool=${1:-$root/build/release/bench/thermo/duplex_pairs}
randomCount=${2:-500}
if ! command -v ntthal >/dev/null; then
  echo "ntthal is not installed (Debian package primer3): comparison skipped." >&2
  exit 0
fi
if [ ! -d "$data" ]; then
  echo "No panel data at $data: comparison skipped." >&2
  exit 0
fi
[ -x "$tool" ] || { echo "Build the duplex_pairs benchmark tool first (cmake --build build/release --target duplex_pairs)." >&2; exit 1; }
work=$(mktemp -d /tmp/ambrel-duplex-XXXXXX)
trap 'rm -rf "$work"' EXIT

python3 - "$data/primers.fa" "$tool" "$work" "$randomCount" "${NTTHAL_CACHE:-}" "${CELSIUS:-37}" <<'PY'
import hashlib, math, os, random, subprocess, sys, time

fasta, tool, work, random_count, cache = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5]
CELSIUS = sys.argv[6]
KELVIN = f'{float(CELSIUS) + 273.15:.2f}'

def read_fasta(path):
    names, seqs = [], []
    for line in open(path):
        line = line.strip()
        if line.startswith('>'):
            names.append(line[1:]); seqs.append('')
        elif line:
            seqs[-1] += line.upper()
    return names, seqs

def all_pairs(seqs):
    return [(i, j) for i in range(len(seqs)) for j in range(i, len(seqs))]

SENTINEL = 'GC,GC'

def ntthal_output(text):
    # ntthal's whole output for the input text, from the cache when it has it
    # (timed only when ntthal ran).
    version = subprocess.run(['sh', '-c', 'ls -l --time-style=+%s "$(command -v ntthal)"'], capture_output=True, text=True).stdout
    path = None
    if cache:
        os.makedirs(cache, exist_ok=True)
        path = os.path.join(cache, hashlib.sha1((version + CELSIUS + text).encode()).hexdigest() + '.out')
        if os.path.exists(path):
            return open(path).read(), None
    start = time.time()
    out = subprocess.run(['ntthal', '-i', '-t', CELSIUS], input=text, capture_output=True, text=True).stdout
    elapsed = time.time() - start
    if path:
        open(path, 'w').write(out)
    return out, elapsed

def run_ntthal(seqs, pairs):
    # ntthal prints nothing for a pair without a structure, so a tiny pair
    # with a known structure follows every pair to keep the output aligned.
    # Per pair: deltaG and deltaH (kcal/mol) and the drawing, or None.
    lines = []
    for i, j in pairs:
        lines.append(seqs[i] + ',' + seqs[j]); lines.append(SENTINEL)
    out, elapsed = ntthal_output('\n'.join(lines) + '\n')
    blocks = out.split('Calculated thermodynamical parameters for dimer:')[1:]
    results = []
    current = None
    for b in blocks:
        rows = b.split('\n')
        if len(rows) > 2 and rows[2] == 'SEQ\tGC':
            results.append(current)
            current = None
            continue
        dg = float(b.split('dG = ')[1].split('\t')[0]) / 1000.0
        dh = float(b.split('dH = ')[1].split('\t')[0]) / 1000.0
        current = (dg, dh, '\n'.join(r.split('\t', 1)[1] if '\t' in r else r for r in rows[1:5]))
    return results, elapsed

def run_model(seqs, pairs, draw=False):
    text = '\n'.join(seqs[i] + ' ' + seqs[j] for i, j in pairs) + '\n'
    args = [tool] + (['--draw'] if draw else []) + [KELVIN, '0', '50', '0']
    start = time.time()
    out = subprocess.run(args, input=text, capture_output=True, text=True).stdout.split('\n')[:-1]
    elapsed = time.time() - start
    values, structures = [], []
    for line in out:
        parts = line.split()
        v = float(parts[0])
        values.append(v if v != float('inf') else 0.0)
        structures.append([tuple(map(int, p.split(':'))) for p in parts[1:]])
    return values, structures, elapsed

def ntthal_pairs(drawing, len2):
    # Columns of ntthal's four lines: unpaired top, paired top, paired
    # bottom, unpaired bottom; the bottom strand is written 3' to 5'.
    rows = drawing.split('\n')
    if len(rows) < 4:
        return []
    w = max(len(r) for r in rows[:4])
    l1, l2, l3, l4 = (r.ljust(w) for r in rows[:4])
    pairs, ia, kb = [], 0, 0
    for col in range(w):
        top = l1[col] in 'ACGT' or l2[col] in 'ACGT'
        bottom = l3[col] in 'ACGT' or l4[col] in 'ACGT'
        if l2[col] in 'ACGT' and l3[col] in 'ACGT':
            pairs.append((ia, len2 - 1 - kb))
        ia += top; kb += bottom
    return pairs

def run_price(seqs, pairs, structures, mode='--price'):
    text = '\n'.join(seqs[i] + ' ' + seqs[j] + ' ' + ' '.join(f'{x}:{y}' for x, y in st)
                     for (i, j), st in zip(pairs, structures)) + '\n'
    out = subprocess.run([tool, mode, KELVIN, '0', '50', '0'], input=text, capture_output=True, text=True).stdout
    return out.split('\n')[:-1] if mode == '--parts' else [float(v) for v in out.split()]

END_NAMES = ['unstacked', "the top strand's dangling end", "the bottom strand's dangling end",
             'both dangling ends', 'the terminal mismatch']

def ends_of(parts_line, nt_dg, nt_dh):
    # Which treatment of each end reproduces ntthal's deltaG and deltaH with
    # the model's tables: (left, right) option numbers, or None when none
    # does; and whether the model's own choice is the same at each end.
    v = [float(x) for x in parts_line.split()]
    if len(v) < 24:
        return None
    g, h, modelEnds = v[0], v[1], v[2:4]
    options = [[(v[4 + 2 * o], v[5 + 2 * o]) for o in range(5)], [(v[14 + 2 * o], v[15 + 2 * o]) for o in range(5)]]
    for a in range(5):
        for b in range(5):
            (ga, ha), (gb, hb) = options[0][a], options[1][b]
            if math.isnan(ga) or math.isnan(gb):
                continue
            if abs(g + ga + gb - nt_dg) <= 0.015 and abs(h + ha + hb - nt_dh) <= 0.015:
                return (a, b), [abs(options[s][o][0] - modelEnds[s]) < 1e-3 for s, o in ((0, a), (1, b))]
    return None

def ranks(xs):
    order = sorted(range(len(xs)), key=lambda k: xs[k])
    r = [0.0] * len(xs)
    k = 0
    while k < len(order):
        e = k
        while e + 1 < len(order) and xs[order[e + 1]] == xs[order[k]]:
            e += 1
        for t in range(k, e + 1):
            r[order[t]] = (k + e) / 2.0
        k = e + 1
    return r

def spearman(xs, ys):
    rx, ry = ranks(xs), ranks(ys)
    n = len(xs)
    mx, my = sum(rx) / n, sum(ry) / n
    sxy = sum((a - mx) * (b - my) for a, b in zip(rx, ry))
    sxx = sum((a - mx) ** 2 for a in rx)
    syy = sum((b - my) ** 2 for b in ry)
    return sxy / (sxx * syy) ** 0.5 if sxx > 0 and syy > 0 else float('nan')

def draw(a, b, pairs):
    # Top strand 5'->3', bottom strand 3'->5' under it, a bar between paired
    # bases, '-' where the other strand has more unpaired bases.
    if not pairs:
        return '(no structure)'
    i0, j0 = pairs[0]
    left_a, left_b = a[:i0], b[j0 + 1:][::-1]
    w = max(len(left_a), len(left_b))
    top, mid, bot = [left_a.rjust(w)], [' ' * w], [left_b.rjust(w)]
    for t, (i1, j1) in enumerate(pairs):
        top.append(a[i1]); mid.append('|'); bot.append(b[j1])
        if t + 1 < len(pairs):
            i2, j2 = pairs[t + 1]
            ua, ub = a[i1 + 1:i2], b[j2 + 1:j1][::-1]
            g = max(len(ua), len(ub))
            top.append(ua.ljust(g, '-')); mid.append(' ' * g); bot.append(ub.ljust(g, '-'))
    iL, jL = pairs[-1]
    top.append(a[iL + 1:]); bot.append(b[:jL][::-1])
    return "\n".join(["5' " + ''.join(top), '   ' + ''.join(mid), "3' " + ''.join(bot)])

def frayed_only(model, theirs):
    # The model's duplex is ntthal's with end pairs opened: its pairs are a
    # run in the middle of ntthal's, and what ntthal has beyond them on each
    # side is one stacked helix continuing it.
    if not model or not set(model) <= set(theirs):
        return False
    first, last = theirs.index(model[0]), theirs.index(model[-1])
    if theirs[first:last + 1] != model:
        return False
    stacked = lambda run: all(b[0] == a[0] + 1 and b[1] == a[1] - 1 for a, b in zip(run, run[1:]))
    return stacked(theirs[:first + 1]) and stacked(theirs[last:])

def report(title, names, seqs, pairs):
    ntResults, ntTime = run_ntthal(seqs, pairs)
    nt = [r[0] if r else 0.0 for r in ntResults]
    ntdraw = [r[2] if r else '(no structure)' for r in ntResults]
    ours, ourStructs, ourTime = run_model(seqs, pairs, draw=True)
    n = len(pairs)
    within = sum(abs(a - b) <= 0.5 for a, b in zip(ours, nt))
    top = sorted(range(n), key=lambda k: nt[k])[:200]
    topOurs = set(sorted(range(n), key=lambda k: ours[k])[:200])
    print(f'## {title}: {len(seqs)} primers, {n} pairs')
    print(f'within 0.5 kcal/mol of ntthal: {within} ({100.0 * within / n:.1f}%)')
    print(f'rank correlation, all pairs: {spearman(ours, nt):.3f}')
    print(f"rank correlation, ntthal's 200 strongest: {spearman([ours[k] for k in top], [nt[k] for k in top]):.3f}")
    print(f'shared between the two top-200 lists: {len(topOurs & set(top))}')
    diff = [o - t for o, t in zip(ours, nt)]
    print(f'mean difference (model - ntthal): {sum(diff) / n:+.3f} kcal/mol')
    # ntthal's own structure priced by the model: the parameters agree where
    # this is close to ntthal's value; the model's optimum is never above it.
    withStructure = [k for k in range(n) if ntResults[k]]
    structs = {k: ntthal_pairs(ntdraw[k], len(seqs[pairs[k][1]])) for k in withStructure}
    priced = dict(zip(withStructure, run_price(seqs, [pairs[k] for k in withStructure], [structs[k] for k in withStructure])))
    parts = dict(zip(withStructure, run_price(seqs, [pairs[k] for k in withStructure], [structs[k] for k in withStructure], '--parts')))
    same = sum(abs(priced[k] - nt[k]) <= 0.1 for k in withStructure)
    below = sum(ours[k] <= priced[k] + 0.02 for k in withStructure)  # both printed to 0.01
    print(f"ntthal's structures priced by the model: {same} of {len(withStructure)} within 0.1 kcal/mol of ntthal's value "
          f"({100.0 * same / max(1, len(withStructure)):.1f}%); the model's duplex at or below that price: {below}")
    ends = {k: ends_of(parts[k], ntResults[k][0], ntResults[k][1]) for k in withStructure}
    explained = [k for k in withStructure if ends[k]]
    endsAlike = sum(sum(ends[k][1]) for k in explained)
    print(f"ntthal's deltaG and deltaH both reproduced by the model's tables with some treatment of the two ends: "
          f"{len(explained)} of {len(withStructure)}; the model treats {endsAlike} of those {2 * len(explained)} ends as ntthal does")
    # Every pair beyond 0.5 kcal/mol put down to one cause: the larger of the
    # two parts of the difference, model - ntthal = (model's optimum - model's
    # price of ntthal's duplex) + (that price - ntthal's value).
    causes = {}
    for k in range(n):
        if abs(diff[k]) <= 0.5:
            continue
        if not ntResults[k]:
            cause = 'ntthal finds no structure'
        elif not ends[k]:
            cause = "ntthal's duplex priced otherwise inside (stacks, loops)"
        elif abs(priced[k] - nt[k]) >= abs(ours[k] - priced[k]):
            cause = 'the same duplex, its ends treated otherwise'
        elif frayed_only(ourStructs[k], structs[k]):
            cause = "the model opens end pairs of ntthal's duplex"
        elif set(ourStructs[k]) <= set(structs[k]):
            cause = "the model keeps one helix of ntthal's duplex, without the loops and helices beyond"
        else:
            cause = 'another duplex'
        causes[cause] = causes.get(cause, 0) + 1
    print(f'beyond 0.5 kcal/mol: {n - within} pairs')
    for cause, count in sorted(causes.items(), key=lambda kv: -kv[1]):
        print(f'  {count:6d}  {cause}')
    # A model never weaker than the best run of consecutive pairs (priced
    # alone) cannot come within 0.5 of ntthal where ntthal is weaker still.
    text = '\n'.join(seqs[i] + ' ' + seqs[j] for i, j in pairs) + '\n'
    out = subprocess.run([tool, '--stretch', KELVIN, '0', '50', '0'], input=text, capture_output=True, text=True).stdout
    stretch = [float(v) for v in out.split()]
    beyond = sum(nt[k] > stretch[k] + 0.5 for k in range(n))
    print(f'pairs where ntthal is weaker by more than 0.5 than the best run of consecutive pairs priced alone: {beyond} '
          f'({100.0 * beyond / n:.1f}%); at most {100.0 * (n - beyond) / n:.1f}% can be within 0.5 for a model never weaker than that run')
    print(f'pairs/s: ntthal ' + (f'{n / ntTime:.0f} (with one tiny sentinel pair each)' if ntTime else '(from the cache)') +
          f', model {n / ourTime:.0f} (incl. process start, with the duplexes traced)')
    # The experiment of choosing the structure by melting temperature (the
    # duplex_tm tool beside duplex_pairs), both ways it can be done.
    tmTool = os.path.join(os.path.dirname(tool), 'duplex_tm')
    if os.path.exists(tmTool):
        text = '\n'.join(seqs[i] + ' ' + seqs[j] for i, j in pairs) + '\n'
        for flags, what in (([], 'every cell by melting temperature'),
                            (['--cells-by-dg'], 'cells by deltaG, the duplex by melting temperature')):
            r = subprocess.run([tmTool] + flags + [KELVIN, '0', '50', '0'], input=text, capture_output=True, text=True)
            tm = [float(v) if v != 'inf' else 0.0 for v in r.stdout.split()]
            tmWithin = sum(abs(a - b) <= 0.5 for a, b in zip(tm, nt))
            print(f'structure chosen by melting temperature ({what}): within 0.5 {100.0 * tmWithin / n:.1f}%, '
                  f'rank correlation {spearman(tm, nt):.3f}, on the 200 strongest '
                  f'{spearman([tm[k] for k in top], [nt[k] for k in top]):.3f}; {r.stderr.strip()}')
    worst = sorted(range(n), key=lambda k: -abs(diff[k]))[:5]
    for k in worst:
        i, j = pairs[k]
        print(f'\n{names[i]} x {names[j]}: model {ours[k]:.2f}, ntthal {nt[k]:.2f}')
        print('model:'); print(draw(seqs[i], seqs[j], ourStructs[k]))
        print('ntthal:'); print(ntdraw[k])
    print()

names, seqs = read_fasta(fasta)
report('ARTIC V3', names, seqs, all_pairs(seqs))
rng = random.Random(2026)
rseqs = [''.join(rng.choice('ACGT') for _ in range(rng.randint(20, 30))) for _ in range(random_count)]
report('Random panel', [f'r{k}' for k in range(random_count)], rseqs, all_pairs(rseqs))
PY
