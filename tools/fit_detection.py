#!/usr/bin/env python3
"""Fit how many of the chance alignments vesk's seeded search reports.

The gapped lambda and K count every chance local alignment of two random
sequences (what a full dynamic-programming search finds); vesk's seeds and
two-hit criterion find only a fraction of them, which grows with the score
S and falls with the chain threshold t1 (the ungapped score of E = 10 in the
search space m x n). Modelled as
    E(S) = E_gapped(S) x min(1, exp(c0 + beta (S - t1)))
with c0 (per GC content) and beta (one for all: per content it is poorly
determined) fitted here by maximum likelihood (Poisson counts, exponential
score tail) to the alignments vesk writes on pairs of iid random sequences,
pooled over several sizes, under the default options, from --offset points
above the search's floor up. 40 % and 60 % GC are the same problem (the
scores and seeds are symmetric under A<->C, G<->T); each row holds the
adjusted scores it was fitted under and the chance of two letters matching,
p = sum_x f1(x) f2(x).

    tools/fit_detection.py --vesk build/vesk --jobs 6 --save runs.json > rows.txt
    tools/fit_detection.py --load runs.json --offset 10 > rows.txt
    tools/fit_detection.py --gcs 0.38,0.457 --beta 0.0095 --jobs 6 > rows.txt

prints one table row per GC content (for src/statistics/search_detection.cpp)
and, on standard error, per condition, the observed and the fitted counts at
E <= 10, 1, 0.1. With --beta the slope is the one given (the table's) and
only the c0 of each content is fitted: a row added for new contents leaves
the others as they are.
The scores are read from a run with -L set to the ungapped lambda and K, so
that the written alignments are all those the search builds above the
search's own score floor (the gapped E-value cut is the one the calibration
moves).
"""

import argparse
import json
import math
import os
import random
import re
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor

GCS = (0.30, 0.35, 0.37, 0.38, 0.40, 0.45, 0.457, 0.47, 0.50)
SIZES = ((500_000, 24), (2_000_000, 8), (6_000_000, 2))   # (letters, searches)


def write(path, name, seq):
    with open(path, "w") as handle:
        handle.write(">%s\n" % name)
        for k in range(0, len(seq), 80):
            handle.write(seq[k:k + 80] + "\n")


def contents(gc):
    """The GC contents of the two files: gc is one content, or a pair
    "first-second" (files of unequal contents)."""
    if isinstance(gc, float):
        return gc, gc
    first, second = gc.split("-")
    return float(first), float(second)


def one_search(vesk, work, gc, size, k):
    rng = random.Random("detect-%s-%d-%d" % (gc if isinstance(gc, str) else "%g" % gc, size, k))
    weights = [[(1 - g) / 2, g / 2, g / 2, (1 - g) / 2] for g in contents(gc)]
    a = os.path.join(work, "a-%s-%d-%d.fa" % (gc, size, k))
    b = os.path.join(work, "b-%s-%d-%d.fa" % (gc, size, k))
    write(a, "a", "".join(rng.choices("ACGT", weights=weights[0], k=size)))
    write(b, "b", "".join(rng.choices("ACGT", weights=weights[1], k=size)))
    # Only the run report: a seed that finds next to nothing.
    report = subprocess.run([vesk, "-d", "7", "-E", "1e-100", "-P", "1", "-p", "############", a, b], capture_output=True,
                            text=True, check=True).stderr
    value = lambda name: float(re.search(r"^  %s\s*= (\S+)" % name, report, re.M).group(1))
    lu, ku, lg, kg = value("lambda"), value("K"), value("gapped lambda"), value("gapped K")
    core = [int(x) for row in re.findall(r"^\t *(-?\d+), *(-?\d+), *(-?\d+), *(-?\d+)$", report, re.M)[-4:]
            for x in row]
    out = subprocess.run([vesk, "-d", "7", "-P", "1", "-L", "%r,%r" % (lu, ku), a, b], capture_output=True,
                         text=True, check=True).stdout
    scores = [int(re.search(r"AS:i:(\d+)", l).group(1)) for l in out.splitlines() if "AS:i:" in l]
    os.remove(a)
    os.remove(b)
    mn = 2.0 * size * size
    t1 = math.floor(math.log(ku * size * size / 10.0) / lu)
    floor = math.ceil(math.log(ku * mn / 10.0) / lu)
    return dict(gc=gc, size=size, lu=lu, ku=ku, lg=lg, kg=kg, mn=mn, t1=t1, floor=floor, scores=scores, core=core)


def loglik(runs, beta):
    """The Poisson log-likelihood of the scores at or above each run's lower
    bound lo, with the best c0 for this beta (a closed form), and that c0."""
    n_obs, expected0, sum_terms = 0, 0.0, 0.0
    for r in runs:
        le = r["lg"] - beta
        lo = r["lo"]
        base = math.log(r["kg"] * r["mn"]) - beta * r["t1"]
        xs = [s for s in r["scores"] if s >= lo]
        n_obs += len(xs)
        # counts >= S per search: exp(base + c0 - le S); integer scores
        expected0 += math.exp(base - le * lo)
        sum_terms += sum(base - le * s + math.log(1 - math.exp(-le)) for s in xs)
    c0 = math.log(n_obs / expected0)
    return sum_terms + n_obs * c0 - n_obs, c0


def fit(groups, beta=None):
    """One beta for all groups (0 to 0.04 in steps of 0.0005: the slope is
    poorly determined per GC content), unless given, and each group's c0."""
    if beta is None:
        beta = max((sum(loglik(g, b / 2000)[0] for g in groups), b / 2000) for b in range(0, 81))[1]
    return [loglik(g, beta)[1] for g in groups], beta


def model_evalue(r, c0, beta, s):
    g = r["kg"] * r["mn"] * math.exp(-r["lg"] * s)
    return g * min(1.0, math.exp(c0 + beta * (s - r["t1"])))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vesk", default=os.path.join(os.path.dirname(__file__), "..", "build", "vesk"))
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--gcs", default=",".join("%g" % gc for gc in GCS), help="GC contents to fit; 0.44-0.56: a first file of 44 %% against a second of 56 %%")
    parser.add_argument("--offset", type=int, default=8,
                        help="fit the scores at least this far above the search's floor (default 8: near the floor "
                             "the share rises faster than where E-values of 10 to 0.1 fall)")
    parser.add_argument("--beta", type=float, help="the common slope, instead of fitting it")
    parser.add_argument("--save", help="write the searches' scores to this JSON file")
    parser.add_argument("--load", help="fit the scores of this JSON file instead of searching")
    args = parser.parse_args()
    gcs = [x if "-" in x else float(x) for x in args.gcs.split(",")]
    if args.load:
        with open(args.load) as handle:
            runs = [r for r in json.load(handle) if r["gc"] in gcs]
    else:
        work = tempfile.mkdtemp(prefix="vesk-detection-")
        tasks = [(gc, size, k) for gc in gcs for size, count in SIZES for k in range(count)]
        with ThreadPoolExecutor(args.jobs) as pool:
            runs = list(pool.map(lambda t: one_search(args.vesk, work, *t), tasks))
        os.rmdir(work)
    if args.save:
        with open(args.save, "w") as handle:
            json.dump(runs, handle)
    print("// p_match, adjusted A/C/G/T scores, c0, beta   (GC, alignments fitted)")
    groups = [[r for r in runs if r["gc"] == gc] for gc in gcs]
    for r in runs:
        r["lo"] = r["floor"] + args.offset
    c0s, beta = fit(groups, args.beta)
    for gc, group, c0 in zip(gcs, groups, c0s):
        g1, g2 = contents(gc)
        p = ((1 - g1) * (1 - g2) + g1 * g2) / 2
        used = sum(1 for r in group for s in r["scores"] if s >= r["lo"])
        cores = {tuple(r["core"]) for r in group}
        if len(cores) != 1:
            print("GC %s: the adjusted scores differ between searches" % gc, file=sys.stderr)
        print("    {%.5f, {%s}, %.4f, %.5f},  // GC %s, %d fitted"
              % (p, ", ".join(map(str, group[0]["core"])), c0, beta, gc, used))
        for size, count in SIZES:
            sub = [r for r in group if r["size"] == size]
            cells = []
            for t in (10.0, 1.0, 0.1):
                n = sum(1 for r in sub for s in r["scores"] if model_evalue(r, c0, beta, s) <= t)
                cells.append("%d/%g" % (n, t * len(sub)))
            print("// GC %s size %d: t1 %d, floor %d, observed/expected %s"
                  % (gc, size, sub[0]["t1"], sub[0]["floor"], " ".join(cells)), file=sys.stderr)


if __name__ == "__main__":
    main()
