#!/usr/bin/env python3
"""Writes small seed inputs for the fuzz targets into DIR/<target>/.

Usage: make_seeds.py DIR
The genome seeds end with one settings byte (see genome_harness.cpp)."""
import gzip
import os
import random
import struct
import sys

rng = random.Random(7)


def two_bit(seqs, big_endian=False):
    """A .2bit file: seqs is a list of (name, bases) where N runs become N blocks."""
    e = '>' if big_endian else '<'
    header = struct.pack(e + 'IIII', 0x1A412743, 0, len(seqs), 0)
    index_size = sum(1 + len(n) + 4 for n, _ in seqs)
    offset = 16 + index_size
    index, records = b'', b''
    for name, bases in seqs:
        index += bytes([len(name)]) + name.encode() + struct.pack(e + 'I', offset + len(records))
        blocks, i = [], 0
        while i < len(bases):
            if bases[i] == 'N':
                j = i
                while j < len(bases) and bases[j] == 'N':
                    j += 1
                blocks.append((i, j - i))
                i = j
            else:
                i += 1
        rec = struct.pack(e + 'II', len(bases), len(blocks))
        rec += b''.join(struct.pack(e + 'I', s) for s, _ in blocks)
        rec += b''.join(struct.pack(e + 'I', n) for _, n in blocks)
        rec += struct.pack(e + 'II', 1, 2) + struct.pack(e + 'I', 0) + struct.pack(e + 'I', 0)  # one mask block
        packed = bytearray()
        for k in range(0, len(bases), 4):
            byte = 0
            for m in range(4):
                c = bases[k + m] if k + m < len(bases) else 'T'
                byte = (byte << 2) | 'TCAG'.index(c if c in 'TCAG' else 'T')
            packed.append(byte)
        records += rec + bytes(packed)
    return header + index + records


def random_bases(n):
    return ''.join(rng.choice('ACGT') for _ in range(n))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, 'wb') as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def main():
    out = sys.argv[1]
    primers = {
        'plain': '>p1F\nACGTACGTACGTACGTAC\n>p1R\nGTTCAGGTTCAGGTTCAG\n',
        'tags': '>tagF\nAAAA\n>x1F\nACGTNACGT\n>tagR\nCCCC\n>x1R\nGG-TT CC\nAA\n>tagF\nTTTT\n>x2F\nRYKM\n',
        'wide': '>w1F\n' + random_bases(100) + '\n>tagF\n' + random_bases(20) + '\n>w1R\n' + random_bases(60) + '\n',
        'crlf_bom': '\ufeff>a F \r\n acgu\r\n>@2:bR\r\nNNNN\r\n',
        'nameless': 'ACGT\n>n1F\nACG\n',
    }
    # The published forms: scheme BEDs of 6 columns (sequences cut from the
    # reference later) and 7 (with the sequence), primer tables with a header.
    bed7 = ('# a scheme\n'
            'MN908947.3\t30\t54\tnCoV-2019_1_LEFT\tnCoV-2019_1\t+\tACCAACCAACTTTCGATCTCTTGT\n'
            'MN908947.3\t385\t410\tnCoV-2019_1_RIGHT\tnCoV-2019_1\t-\tCATCTTTAAGATGTTGACGTGCCTC\n'
            'MN908947.3\t320\t342\tnCoV-2019_2_LEFT\tnCoV-2019_2\t+\tCTGTTTTACAGGTTCGCGACGT\n'
            'MN908947.3\t704\t726\tnCoV-2019_2_RIGHT\tnCoV-2019_2\t-\tTAAGGATCAGTGCCAAGCTCGT\n'
            'MN908947.3\t690\t712\tnCoV-2019_2_RIGHT_alt1\tnCoV-2019_2\t-\tGCTCGTCGCCTAAGTCAAATGA\n')
    bed6 = ''.join('\t'.join(line.split('\t')[:6]) + '\n' for line in bed7.splitlines()[1:])
    tables = {
        'table_tsv': 'name\tseq\tpool\nA_LEFT\tACGTACGTTGCAAGGCT\t1\nA_RIGHT\tTTGACCAGTCAGGATCC\t1\n'
                     'B_LEFT_1\tGGATCCTTAGCAGTCAA\t2\nB_RIGHT_1\tCATTGCAGGTACCTAGG\t2\n',
        'table_csv': '\ufeffPrimer Name,Sequence,Pool\r\n"x1F",ACGTNACGTAC,pool1\r\nx1R,"GGTTCCAAGG",pool2\r\n'
                     'x2P,RYKMACGT,pool1\r\n',
    }
    forms = dict(primers, bed7=bed7, bed6=bed6, **tables)
    # gzip of FASTA and BED, and a file of two gzip members (as bgzip and
    # concatenated downloads write them).
    half = len(primers['tags']) // 2
    compressed = {
        'plain_gz': gzip.compress(primers['plain'].encode(), mtime=0),
        'bed7_gz': gzip.compress(bed7.encode(), mtime=0),
        'bed6_gz': gzip.compress(bed6.encode(), mtime=0),
        'tags_gz2': (gzip.compress(primers['tags'][:half].encode(), mtime=0) +
                     gzip.compress(primers['tags'][half:].encode(), mtime=0)),
        'bed7_gz2': gzip.compress(bed7[:200].encode(), mtime=0) + gzip.compress(bed7[200:].encode(), mtime=0),
    }
    for name, text in list(forms.items()) + list(compressed.items()):
        write(f'{out}/primer_file/{name}', text)

    g1 = random_bases(40) + 'ACGTAC' + random_bases(30) + 'CTGAAC' + 'N' * 10 + random_bases(23)
    g2 = 'TTTTTGGGGCCCC' + random_bases(17) + 'GCGC' + 'TTTTTT'
    seqs = [('chr1', g1), ('chr1_alt', g2), ('chrM', g2[:7]), ('e', '')]
    for settings in (0x00, 0x33, 0x16, 0x2f, 0x8c, 0xdc):  # the last two with mismatches
        write(f'{out}/genome_2bit/le{settings:02x}', two_bit(seqs) + bytes([settings]))
        write(f'{out}/genome_2bit/be{settings:02x}', two_bit(seqs, True) + bytes([settings]))
        fasta = ''.join(f'>{n} description\n' + '\n'.join(b[i:i + 60] for i in range(0, len(b), 60)) + '\n'
                        for n, b in seqs)
        write(f'{out}/genome_fasta/fa{settings:02x}', fasta[1:].encode() + bytes([settings]))

    # One genome in the byte code of fuzz_genome_formats.cpp: a base per byte
    # (TCAG = 0-3), 0x7C-0x7F and 0xFC-0xFE start N runs, 0xFF a new sequence.
    code = {'T': 0, 'C': 1, 'A': 2, 'G': 3}
    def bases(text):
        return bytes(code[c] for c in text)
    genome = (bases('TTTTACGTACTTTTTTTTTTCTGAACTT') + b'\x7c' + bases('ACGTACGGGGCTGAAC') + b'\xff' +
              bases('GGGGTTTGCGC') + b'\xfd' + bases(random_bases(40)) + b'\xff')
    for settings in (0x04, 0x79, 0xff):
        write(f'{out}/genome_formats/g{settings:02x}', genome + bytes([settings]))

    answers = {
        'yes': b'\x00y\nno\n12\n-3\n',
        'numbers': b'\x05 1e3\n0\nabc\n1000001\n2.5x\n',
        'long': b'\x01' + b'9' * 200 + b'\n\xc3\xa9\n\r\n',
    }
    for name, data in answers.items():
        write(f'{out}/answers/{name}', data)

    # Whole dialogues (see fuzz_answers.cpp): flags, a primer file, the typed
    # answers and a genome. Four amplicons of which a1 and b2 bond; the genome
    # holds the a1 and b2 products, overlapping.
    panel = ('>a1F\nACGTTGCAAGGCTTACCGAT\n>a1R\nTTGACCGGTAACGTCAGGCA\n'
             '>b2F\nGGATCCTTAGCAGTCGATCA\n>b2R\nCATGCAAGTTCGGATACGTC\n'
             '>c3F\nTCGATCGGAATTCCGGTAAC\n>c3R\nAGCTTAGGCATCGACTTGCA\n'
             '>d4F\nCCGTAAGCTTGACTGGATCG\n>d4R\nGATTACAGGCTCGATCCAGT\n')
    def revcomp(s):
        return s[::-1].translate(str.maketrans('ACGT', 'TGCA'))
    chrom = (random_bases(20) + 'ACGTTGCAAGGCTTACCGAT' + random_bases(30) + 'GGATCCTTAGCAGTCGATCA' +
             random_bases(20) + revcomp('TTGACCGGTAACGTCAGGCA') + random_bases(30) +
             revcomp('CATGCAAGTTCGGATACGTC') + random_bases(20))
    fasta_genome = '>chr1\n' + chrom + '\n>chr1_alt\n' + chrom[:80] + '\n'
    twobit_genome = two_bit([('chr1', chrom), ('chr1_alt', chrom[:80])])
    interactive, terminal, threads, budget, default_genome = 1, 2, 4, 8, 16
    dialogues = {
        # Score: counts saved, bonds shown and saved, the .2bit genome offered
        # by itself with a MultiPLX file, 2 pools with a time limit,
        # statistics, pool bonds, pool files and the report; 1 pool refused.
        'score_go': (interactive | default_genome, twobit_genome,
                     'p.fa\nn\n' 'y\ny\ncounts\ny\n' 'y\n5\ny\ny\nbonds.txt\nn\n' 'y\n'
                     'y\ny\ny\n220\ny\nmx.txt\n' '2\nn\ny\n0.01\ny\n' 'y\ny\ny\nstats.txt\n'
                     'y\n3\nn\npb.txt\nn\n' 'y\npool-\n' 'y\nreport.html\n' 'y\n1\nn\n' 'n\n'),
        # deltaG on a terminal with two threads: the duplex model, counts,
        # bonds, merged pools on screen and in a file; a second go cut short.
        'dg_terminal': (interactive | terminal | threads, fasta_genome,
                        'p.fa\ny\n45\ny\n3\n50\n0.8\ny\n' 'y\nn\n' 'y\n-5\ny\nn\nn\n' 'y\nn\n'
                        'y\n2\nn\nn\nn\n' 'n\nn\nn\ny\ny\ny\nmerged.txt\n' 'n\nn\n' 'y\np.fa\nn\n'),
        # The genome check on a terminal: the report's colours, the search's
        # status line.
        'genome_terminal': (interactive | terminal | default_genome, twobit_genome,
                            'p.fa\nn\nn\nn\ny\n' 'y\ny\nn\n220\nn\nn\n' '2\nn\nn\nn\n' 'n\nn\nn\nn\nn\n'
                            'n\n' 'n\n'),
        # The temperature's units and checks, and all-zero concentrations.
        'units': (interactive, '',
                  'p.fa\ny\n500\n' + 'n\n' * 9 + '-300\ny\ny\ny\n'
                  '0\n0\n0\nn\n1\n50\n0\n' 'n\n'),
        # A file that cannot be written, then the end of input.
        'full': (interactive, '', 'p.fa\nn\ny\ny\nfull.txt\ny\n'),
        # No arguments: the first question, then a go that only loads.
        'no_arguments': (0, '', 'y\np.fa\nn\nn\nn\nn\nn\n'),
        'declined': (0, '', 'n\n'),
        # Pool searches over a tiny memory budget are refused.
        'budget': (interactive | budget, '', 'p.fa\nn\nn\nn\ny\nn\n' 'y\n2\nn\nn\ny\n' 'n\nn\n'),
        # A FASTA genome typed by name, a locations file, a maximum questioned.
        'genome_typed': (interactive, fasta_genome,
                         'p.fa\nn\nn\nn\ny\n' 'y\ng.fa\nn\n220\nn\ny\namps\ny\n'
                         '2\ny\n2\nn\n3\nn\ny\n' 'n\nn\nn\nn\nn\n' 'n\n' 'n\n'),
        # Refused answers: too long, not ASCII, empty lines.
        'refusals': (interactive, '', 'nosuch.fa\n' + 'x' * 1100 + '\np.fa\n\n\xc3\xa9\nmaybe\nn\n' + 'n\n' * 4),
    }
    for name, (flags, genome_bytes, typed) in dialogues.items():
        genome_bytes = genome_bytes if isinstance(genome_bytes, bytes) else genome_bytes.encode()
        data = bytes([0x80 | flags]) + panel.encode() + b'\x00' + typed.encode('latin-1') + b'\x00' + genome_bytes
        write(f'{out}/answers/{name}', data)

    # The whole batch run: a primer file, a NUL byte, a FASTA genome, and four
    # option bytes (see fuzz_batch.cpp). Real panels when they are at hand: the
    # bundled example, and the published tiling panel of the shared data.
    here = os.path.dirname(os.path.abspath(__file__))
    panels = {'example': os.path.join(here, '..', 'examples', 'primers.fa')}
    shared = os.environ.get('AMBREL_DATA', os.path.join(here, '..', '..', 'shared', 'data'))
    panels['artic'] = os.path.join(shared, 'artic-v3', 'primers.fa')
    f, r = 'ACGTTGCAAGGCTTACCGTA', 'TTGACCAGTCAGGATCCATG'
    rc = lambda s: s[::-1].translate(str.maketrans('ACGT', 'TGCA'))
    small = f'>X-F\n{f}\n>X-R\n{r}\n>@2:Y-F\nGGATCCTTAGCAGTCAAGTC\n>Y-R\nCATTGCAGGTACCTAGGATC\n'
    genome = '>chr1\n' + random_bases(30) + f + random_bases(40) + rc(r) + random_bases(30) + '\n'
    texts = {'small': small}
    for name, path in panels.items():
        if os.path.exists(path):
            with open(path) as p:
                texts[name] = p.read()
    # A 6-column scheme BED whose sequences are cut from the genome, plain and
    # gzipped (its chromosome is the genome's).
    texts['bed6'] = ('chr1\t30\t50\tX_1_LEFT\tX_1\t+\n'
                     'chr1\t90\t110\tX_1_RIGHT\tX_1\t-\n'
                     'chr1\t20\t40\tY_2_LEFT\tX_2\t+\n'
                     'chr1\t110\t130\tY_2_RIGHT\tX_2\t-\n')
    for name, text in texts.items():
        if name == 'artic':  # 218 primers: a short run on the first 40 of them
            text = ''.join('>' + record for record in text.split('>')[1:41])
        # The last one checks the genome with a mismatch allowed.
        for options in (b'\x01\x00\x00\x00', b'\x2d\x10\xa5\x0a', b'\x9e\xf3\x37\x33', b'\x24\x00\x20\x13',
                        b'\x24\x00\x20\x93'):
            write(f'{out}/batch/{name}{options.hex()}', text.encode() + b'\x00' + genome.encode() + options)
    # gzip holds NUL bytes, so the batch input marks a primer file to be
    # gzipped by the magic before its text (two members: the magic again
    # between the pieces); see fuzz_batch.cpp.
    magic = b'\x1f\x8b'
    bed6 = texts['bed6'].encode()
    gzipped = {'bed6_gz': magic + bed6, 'bed6_gz2': magic + bed6[:70] + magic + bed6[70:],
               'small_gz': magic + small.encode()}
    for name, data in gzipped.items():
        for options in (b'\x31\x10\x20\x4a', b'\x25\x00\x20\x02'):
            write(f'{out}/batch/{name}{options.hex()}', data + b'\x00' + genome.encode() + options)

    # Hostile names for the outputs (see fuzz_outputs.cpp): six setting bytes,
    # then a name stem per amplicon (0xFF between them), each with a pool
    # field after 0xFE.
    stems = [b'<b>bold</b>&amp;', b'a"b\'c', b'%s%n%%', b'\xc3\x28\xe2\x82', b'<script>x' + b'y' * 300,
             b'@2:<i>', b'\x01tab\there', b'a;b']
    pools = [b'', b'\xfepool<1>', b'\xfe2', b'\xfenCoV_20210301', b'', b'\xfe\xc3\x28', b'', b'\xfe1\x00<p>']
    pieces = b'\xff'.join(st + pl for st, pl in zip(stems, pools))
    outputs = {
        'fasta': bytes([0x00, 0x01, 0x00, 1, 0x00, 0x00]),
        'fasta_genome_dg': bytes([0x50, 0x22, 0x05, 2, 0x00, 0x01]),
        'fasta_2bit_duplex_gz': bytes([0xf8, 0x03, 0x80, 3, 0x30, 0x02]),
        'tsv_memory': bytes([0x01, 0x45, 0x00, 4, 0x02, 0x04]),
        'csv_quoted': bytes([0x02, 0x81, 0x00, 5, 0x0d, 0x00]),
        'bed7_pools': bytes([0x03, 0x02, 0x00, 6, 0x06, 0x00]),
        'bed7_no_pools': bytes([0x03, 0x00, 0x00, 15, 0x02, 0x00]),
        'bed6_fasta': bytes([0x04, 0x01, 0x25, 7, 0x1a, 0x00]),
        'bed6_2bit_be': bytes([0x24, 0x41, 0x80, 8, 0x20, 0x03]),
        'bed6_2bit_damaged': bytes([0x24, 0x01, 0x40, 9, 0x00, 0x00]),
        'bed6_2bit_cut': bytes([0x2c, 0x01, 0x40, 10, 0x00, 0x80]),
        'bed7_dg_memory': bytes([0x4e, 0x4d, 0x00, 11, 0x02, 0x00]),
        'fasta_2bit_tab_chrom': bytes([0x30, 0x01, 0x00, 13, 0x40, 0x00]),
        'table_2bit_control_chrom': bytes([0x31, 0x02, 0x00, 14, 0x60, 0x00]),
    }
    # The tables and schemes refuse control bytes in names: for them, names
    # that load.
    loading = b'\xff'.join(st + pl for st, pl in zip(stems, pools) if not st.startswith(b'\x01'))
    for name, options in outputs.items():
        write(f'{out}/outputs/{name}', options + (pieces if name.startswith('fasta') else loading))
    write(f'{out}/outputs/plain', bytes([0x03, 0x01, 0x00, 12, 0x00, 0x00]) + b'A\xffB\xffC')

    # Group matrices for the pool search: sizes, flags and pair values.
    for k in range(6):
        write(f'{out}/pool_search/m{k}', bytes(rng.randrange(256) for _ in range(40 + 60 * k)))


main()
