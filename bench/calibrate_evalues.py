#!/usr/bin/env python3
"""How true are the E-values? On unrelated sequences every alignment is a
chance one, and an E-value E says how many alignments of at least that score
chance alone should give in the search: pooled over many searches, the count
of alignments with E-value at most 10, 1 and 0.1 should be 10, 1 and 0.1 per
search. This script counts them for vesk and for blastn (-task blastn), run
on the same pairs in the same loop, and prints each count, the expected
count and their ratio.

Kinds of unrelated pairs, each drawn from fixed seeds:
  iid50   two iid random sequences with 50 % GC (iid30, iid46: 30 %, 46 %)
  iid40-50  iid random sequences of unequal content: 40 % GC against 50 %
  shuffle a slice of a real genome (E. coli K-12 from Debian's
          ragout-examples) against a dinucleotide-shuffled copy of the
          genome (Altschul-Erickson shuffle: the same dinucleotide counts)

    bench/calibrate_evalues.py                     # 8 searches of 2 Mb x 2 Mb per kind
    bench/calibrate_evalues.py --searches 4 --size 1000000 --kinds iid30
    bench/calibrate_evalues.py --vesk build/vesk --no-blastn
    bench/calibrate_evalues.py --searches 60 --size 1000000 --jobs 6
    bench/calibrate_evalues.py --kinds iid46,iid54,iid40-50 --searches 80 --size 1000000 --jobs 6

Searches run --jobs at a time (each tool single-threaded); the counts do not
depend on it.

Installs ncbi-blast+ and ragout-examples with apt-get when they are missing.
"""

import argparse
import gzip
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

ECOLI = "/usr/share/doc/ragout/examples/E.Coli/references/MG1655-K12.fasta.gz"
THRESHOLDS = (10.0, 1.0, 0.1)


def ensure(tool, package):
    if shutil.which(tool) or os.path.exists(tool):
        return
    subprocess.run(["apt-get", "install", "-y", "-qq", package], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def iid(n, gc, rng):
    weights = [(1 - gc) / 2, gc / 2, gc / 2, (1 - gc) / 2]
    return "".join(rng.choices("ACGT", weights=weights, k=n))


def dinucleotide_shuffle(seq, rng):
    """A uniformly drawn sequence with the same first letter and the same
    dinucleotide counts (Altschul and Erickson 1985; random Eulerian walk of
    Kandel et al. 1996)."""
    edges = {c: [] for c in "ACGT"}
    for x, y in zip(seq, seq[1:]):
        edges[x].append(y)
    last = seq[-1]
    while True:   # a random last edge per letter, until they form a tree toward `last`
        final = {x: rng.choice(edges[x]) for x in "ACGT" if x != last and edges[x]}
        ok = True
        for x in final:
            seen, y = set(), x
            while y != last and y not in seen:
                seen.add(y)
                y = final.get(y, last)
            ok = ok and y == last
        if ok:
            break
    lists = {}
    for x in "ACGT":
        rest = list(edges[x])
        if x in final:
            rest.remove(final[x])
        rng.shuffle(rest)
        lists[x] = rest + ([final[x]] if x in final else [])
    out, at, cursor = [seq[0]], seq[0], {x: 0 for x in "ACGT"}
    for _ in range(len(seq) - 1):
        nxt = lists[at][cursor[at]]
        cursor[at] += 1
        out.append(nxt)
        at = nxt
    return "".join(out)


def read_genome(path):
    with gzip.open(path, "rt") as handle:
        letters = "".join(l.strip() for l in handle if not l.startswith(">")).upper()
    return "".join(c for c in letters if c in "ACGT")


def write(path, name, seq):
    with open(path, "w") as handle:
        handle.write(">%s\n" % name)
        for k in range(0, len(seq), 80):
            handle.write(seq[k:k + 80] + "\n")


def iid_contents(kind):
    """The GC contents of the two files of kind iidG or iidG1-G2 (in %)."""
    first, _, second = kind[3:].partition("-")
    return int(first) / 100, int(second or first) / 100


def pairs(kind, count, size, genome):
    """(first, second) sequences of the count searches of one kind."""
    for k in range(count):
        rng = random.Random("%s-%d" % (kind, k))
        if kind.startswith("iid"):
            gc1, gc2 = iid_contents(kind)
            yield iid(size, gc1, rng), iid(size, gc2, rng)
        else:
            start = (k * 523_001) % max(1, len(genome) - size)
            yield genome[start:start + size], dinucleotide_shuffle(genome, rng)[:size]


def vesk_evalues(vesk, a, b):
    """The E-values written, and what they use, from the run report: the
    search's share of chance alignments (its c0 and beta) or the gapped
    values alone (an upper bound)."""
    run = subprocess.run([vesk, "-d", "2", "-P", "1", a, b], capture_output=True, text=True, check=True)
    mode = re.search(r"^  E-values += (.*)$", run.stderr, re.M).group(1)
    share = re.search(r"min\(1, exp\((\S+) \+ (\S+) \(score", mode)
    mode = (float(share.group(1)), float(share.group(2))) if share else None
    return [float(l.split("\t")[10]) for l in run.stdout.splitlines() if l and not l.startswith("#")], mode


def blastn_evalues(a, b):
    out = subprocess.run(["blastn", "-task", "blastn", "-query", a, "-subject", b, "-outfmt", "6 evalue",
                          "-evalue", "10"], capture_output=True, text=True, check=True).stdout
    return [float(l) for l in out.split()]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vesk", default=os.path.join(os.path.dirname(__file__), "..", "build", "vesk"))
    parser.add_argument("--searches", type=int, default=8, help="searches per kind (default 8)")
    parser.add_argument("--size", type=int, default=2_000_000, help="letters of each sequence (default 2 Mb)")
    parser.add_argument("--kinds", default="iid50,iid30,shuffle")
    parser.add_argument("--no-blastn", action="store_true")
    parser.add_argument("--jobs", type=int, default=1, help="searches run at once (default 1)")
    args = parser.parse_args()
    kinds = args.kinds.split(",")
    for kind in kinds:
        if kind != "shuffle" and not re.fullmatch(r"iid\d\d(-\d\d)?", kind):
            parser.error("unknown kind %s (iid50, iid40-50 or shuffle)" % kind)
    tools = ["vesk"] + ([] if args.no_blastn else ["blastn"])
    if not args.no_blastn:
        ensure("blastn", "ncbi-blast+")
    genome = ""
    if "shuffle" in kinds:
        ensure(ECOLI, "ragout-examples")
        genome = read_genome(ECOLI)

    work = tempfile.mkdtemp(prefix="vesk-calibration-")

    def search(task):
        kind, k, (x, y) = task
        a, b = os.path.join(work, "%s-%d-a.fa" % (kind, k)), os.path.join(work, "%s-%d-b.fa" % (kind, k))
        write(a, "%s_a%d" % (kind, k), x)
        write(b, "%s_b%d" % (kind, k), y)
        found, mode = {}, None
        for tool in tools:   # interleaved: the same pair for both tools in turn
            if tool == "vesk":
                evalues, mode = vesk_evalues(args.vesk, a, b)
            else:
                evalues = blastn_evalues(a, b)
            found[tool] = [sum(1 for e in evalues if e <= threshold) for threshold in THRESHOLDS]
        os.remove(a)
        os.remove(b)
        print("  %s search %d of %d done" % (kind, k + 1, args.searches), file=sys.stderr)
        return kind, found, mode

    def tasks():
        for kind in kinds:
            for k, pair in enumerate(pairs(kind, args.searches, args.size, genome)):
                yield kind, k, pair

    counts = {(kind, tool): [0] * len(THRESHOLDS) for kind in kinds for tool in tools}
    modes = {kind: {} for kind in kinds}
    with ThreadPoolExecutor(args.jobs) as pool:
        for kind, found, mode in pool.map(search, tasks()):
            modes[kind][mode] = modes[kind].get(mode, 0) + 1
            for tool in tools:
                counts[(kind, tool)] = [c + f for c, f in zip(counts[(kind, tool)], found[tool])]
    shutil.rmtree(work)

    print("Alignments at E <= 10, 1, 0.1, pooled over %d searches of %d x %d letters per kind"
          % (args.searches, args.size, args.size))
    print("(expected: %s; ratio = count / expected)" % ", ".join("%g" % (t * args.searches) for t in THRESHOLDS))
    print("%-9s %-7s %s" % ("kind", "tool", "".join("%24s" % ("E <= %g" % t) for t in THRESHOLDS)))
    for kind in kinds:
        for tool in tools:
            cells = []
            for t, threshold in enumerate(THRESHOLDS):
                n = counts[(kind, tool)][t]
                cells.append("%24s" % ("%d (ratio %.2f)" % (n, n / (threshold * args.searches))))
            print("%-9s %-7s %s" % (kind, tool, "".join(cells)))
    print("vesk's E-values:")
    for kind in kinds:
        shares = [m for m in modes[kind] if m is not None]
        cells = []
        if shares:
            c0s = sorted(c0 for c0, _ in shares)
            cells.append("share c0 %g to %g, beta %s (%d searches)"
                         % (c0s[0], c0s[-1], "/".join(sorted({"%g" % b for _, b in shares})),
                            sum(modes[kind][m] for m in shares)))
        if None in modes[kind]:
            cells.append("gapped values alone, an upper bound (%d searches)" % modes[kind][None])
        print("%-9s %s" % (kind, "; ".join(cells)))


if __name__ == "__main__":
    main()
