#!/usr/bin/env python3
"""Times vesk against the public aligners of Debian on real genome pairs.

For each pair and tool: wall time, processor time (user + system), peak
memory, number of alignments, and how much of the first genome the
alignments cover (all of them, and those with E-value <= 1e-3 where the tool
reports E-values), with vesk's wall time as a ratio to each peer's, measured
in the same run.

    bench/compare_aligners.py [--vesk build/vesk] [--runs 3] [--pairs ecoli,saureus,hpylori,mito]
                              [--cores N]

--cores N runs every tool on the first N processors only (taskset), with N
threads for the peers, to see how the tools compare on a smaller machine.

Installs the genomes (ragout-examples, minimap2's test files) and the peers
(lastz, ncbi-blast+, last-align, minimap2) with apt-get when they are missing.
"""

import argparse
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RAGOUT = "/usr/share/doc/ragout/examples"
PAIRS = {
    "ecoli": ("E. coli MG1655 vs DH1", RAGOUT + "/E.Coli/references/MG1655-K12.fasta.gz",
              RAGOUT + "/E.Coli/references/DH1.fasta.gz"),
    "saureus": ("S. aureus N315 vs COL", RAGOUT + "/S.Aureus/references/N315.fasta.gz",
                RAGOUT + "/S.Aureus/references/COL.fasta.gz"),
    "hpylori": ("H. pylori G27 vs SJM180", RAGOUT + "/H.Pylori/references/G27.fasta.gz",
                RAGOUT + "/H.Pylori/references/SJM180.fasta.gz"),
    "mito": ("human vs orangutan mitochondria", os.path.join(ROOT, "examples/MT-human.fa"),
             os.path.join(ROOT, "examples/MT-orang.fa")),
}
PACKAGES = {"lastz": "lastz", "blastn": "ncbi-blast+", "lastal": "last-align", "minimap2": "minimap2"}


def ensure_installed():
    wanted = []
    if not os.path.isdir(RAGOUT):
        wanted.append("ragout-examples")
    for command, package in PACKAGES.items():
        if shutil.which(command) is None:
            wanted.append(package)
    if not os.path.exists("/usr/bin/time"):
        wanted.append("time")
    if wanted:
        prefix = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(prefix + ["apt-get", "install", "-y", "-qq"] + wanted, check=True)


def plain_fasta(path, workdir):
    """Decompresses a genome into the work directory (the tools read plain FASTA)."""
    target = os.path.join(workdir, os.path.basename(path).replace(".gz", ""))
    if not os.path.exists(target):
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as source, open(target, "wb") as sink:
            shutil.copyfileobj(source, sink)
    return target


def timed(command, out_path, cwd):
    """Runs a shell command under GNU time; returns (wall s, cpu s, peak KiB)."""
    timing = os.path.join(cwd, "time.txt")
    with open(out_path, "wb") as sink:
        subprocess.run(["/usr/bin/time", "-f", "%e %U %S %M", "-o", timing, "sh", "-c", command],
                       stdout=sink, stderr=subprocess.DEVNULL, cwd=cwd, check=True)
    wall, user, system, peak = open(timing).read().split()[-4:]
    return float(wall), float(user) + float(system), int(peak)


def covered(intervals):
    total, end = 0, -1
    for start, stop in sorted(intervals):
        if stop <= end:
            continue
        total += stop - max(start, end)
        end = stop
    return total


def parse(tool, path):
    """Returns [(start0, end, evalue or None)] on the first genome."""
    rows = []
    for line in open(path, errors="replace"):
        if not line.strip() or line.startswith("#"):
            continue
        f = line.split()
        if tool == "vesk":      # light table: q. start, q. end, ..., e-value last
            a, b, e = int(f[0]), int(f[1]), float(f[8])
        elif tool == "blastn":  # qstart qend evalue, the first genome as query
            a, b, e = int(f[0]), int(f[1]), float(f[2])
        elif tool == "last":    # BlastTab: the first genome is the database (subject)
            a, b, e = int(f[8]), int(f[9]), float(f[10])
        elif tool == "lastz":   # start1 (1-based) end1, no E-value
            a, b, e = int(f[0]), int(f[1]), None
        else:                   # minimap2 PAF: target = first genome, no E-value
            a, b, e = int(f[7]) + 1, int(f[8]), None
        lo, hi = min(a, b), max(a, b)
        rows.append((lo - 1, hi, e))
    return rows


def commands(vesk, first, second, threads):
    return {
        "vesk": "%s -d 3 %s %s" % (vesk, first, second),
        "last": "lastdb -P%d db %s && lastal -P%d -f BlastTab db %s" % (threads, first, threads, second),
        "blastn": "blastn -task blastn -num_threads %d -outfmt '6 qstart qend evalue' -query %s -subject %s"
                  % (threads, first, second),
        "lastz": "lastz %s %s --format=general-:start1,end1 --ambiguous=iupac" % (first, second),
        "minimap2": "minimap2 -t %d -cx asm20 %s %s" % (threads, first, second),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vesk", default=os.path.join(ROOT, "build/vesk"))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--pairs", default="ecoli,saureus,hpylori,mito")
    parser.add_argument("--tools", default="vesk,last,blastn,lastz,minimap2")
    parser.add_argument("--cores", type=int, default=0, help="run on the first N processors only")
    args = parser.parse_args()
    ensure_installed()
    vesk = os.path.abspath(args.vesk)
    threads = args.cores if args.cores > 0 else (os.cpu_count() or 1)
    pin = "taskset -c 0-%d " % (args.cores - 1) if args.cores > 0 else ""
    workdir = tempfile.mkdtemp(prefix="vesk-bench-")
    tools = args.tools.split(",")
    print("machine: %d processors; medians of %d runs; peers use %d threads where they can"
          % (threads, args.runs, threads))
    for key in args.pairs.split(","):
        title, a, b = PAIRS[key]
        first, second = plain_fasta(a, workdir), plain_fasta(b, workdir)
        print("\n== %s" % title)
        print("%-9s %9s %9s %9s %8s %12s %12s %10s" % ("tool", "wall s", "cpu s", "peak MiB", "aligns",
                                                        "cover bp", "cover E<1e-3", "vesk/tool"))
        results = {}
        for tool in tools:
            command = pin + commands(vesk, first, second, threads)[tool].replace("&& ", "&& " + pin)
            out = os.path.join(workdir, "%s.%s.out" % (key, tool))
            runs = [timed(command, out, workdir) for _ in range(args.runs)]
            rows = parse(tool, out)
            strict = [(s, e) for s, e, ev in rows if ev is not None and ev <= 1e-3]
            results[tool] = (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs),
                             max(r[2] for r in runs) / 1024.0, len(rows),
                             covered([(s, e) for s, e, _ in rows]),
                             covered(strict) if any(ev is not None for _, _, ev in rows) else None)
        base = results.get("vesk")
        for tool, (wall, cpu, peak, count, cover, cover_strict) in results.items():
            ratio = "%.2f" % (base[0] / wall) if base and wall > 0 else "-"
            print("%-9s %9.2f %9.2f %9.1f %8d %12d %12s %10s" % (
                tool, wall, cpu, peak, count, cover, "-" if cover_strict is None else cover_strict, ratio))
    shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
