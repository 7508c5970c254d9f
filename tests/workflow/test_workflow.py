"""The Snakemake workflow on four small genomes derived from the
mitochondria (one plain, one gzipped, one of two records, one mutated of
three records):
- all against all: each unordered pair once, the genome of fewer records
  first (the name breaks a tie), each pair table as vesk writes it;
- the merged table holds every pair's rows behind the two genome columns,
  and Biopython reads each pair table (BLAST tabular with comments);
- the summary's counts, covered bases (bedtools merge of vesk's BED and PSL)
  and weighted identity (PSL's match counts) agree with vesk's own outputs;
- each against a reference, through a cluster profile, gives the same
  summary lines for the same pairs;
- Snakemake's threads reach vesk as -P;
- a bad configuration stops the run with a message.

Arguments: the workflow directory, the vesk binary, the examples directory."""

import gzip
import os
import shutil
import subprocess
import sys
import tempfile
import warnings

try:
    warnings.simplefilter("ignore")   # Biopython warns about modules this test does not use
    from Bio import SearchIO
except ImportError:
    SearchIO = None

WORKFLOW, VESK, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
SNAKEMAKE = shutil.which("snakemake") or "/usr/bin/snakemake"
BEDTOOLS = shutil.which("bedtools")
TMP = tempfile.mkdtemp(prefix="vesk-workflow-")
GENOMES = os.path.join(TMP, "genomes")
OPTIONS = "-E 1e-10"
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(name)
        print("FAIL %s %s" % (name, detail))


def letters_of(path):
    with open(path) as handle:
        return "".join(l.strip() for l in handle if not l.startswith(">"))


def reverse_complement(letters):
    return letters.translate(str.maketrans("ACGT", "TGCA"))[::-1]


def fasta(records):
    return "".join(">%s\n%s\n" % (name, "\n".join(seq[i:i + 70] for i in range(0, len(seq), 70)))
                   for name, seq in records)


def make_genomes():
    """name -> (file, plain copy for direct vesk runs, records, letters)."""
    human = letters_of(os.path.join(EXAMPLES, "MT-human.fa"))
    orang = letters_of(os.path.join(EXAMPLES, "MT-orang.fa"))
    mutated = "".join({"A": "G", "G": "A", "C": "T", "T": "C"}[c] if i % 29 == 0 else c for i, c in enumerate(orang))
    genomes = {
        "human": ("human.fa", [("MT_human human mitochondrion", human)]),
        "orang": ("orang.fa.gz", [("MT_orang", orang)]),
        "human2": ("human2.fasta", [("h2_a first half", human[:8000]), ("h2_b reversed", reverse_complement(human[8000:]))]),
        "orang3": ("orang3.fna", [("o3_a", mutated[9000:]), ("o3_b", mutated[:4000]),
                                  ("o3_c", reverse_complement(mutated[4000:9000]))]),
    }
    os.makedirs(GENOMES)
    os.makedirs(os.path.join(TMP, "plain"))
    made = {}
    for name, (file, records) in genomes.items():
        text = fasta(records)
        opener = gzip.open if file.endswith(".gz") else open
        with opener(os.path.join(GENOMES, file), "wt") as handle:
            handle.write(text)
        plain = os.path.join(TMP, "plain", name + ".fa")
        with open(plain, "w") as handle:
            handle.write(text)
        made[name] = (plain, len(records), sum(len(s) for _, s in records))
    with open(os.path.join(GENOMES, "notes.txt"), "w") as handle:
        handle.write("not a genome\n")
    return made


def snakemake(outdir, config=(), extra=("-q",), env=None):
    command = [SNAKEMAKE, "-s", os.path.join(WORKFLOW, "Snakefile"), "--directory", TMP, "--cores", "4",
               "--config", "genomes=" + GENOMES, "outdir=" + outdir, "vesk=" + VESK, "vesk_options=" + OPTIONS,
               "threads=2"] + list(config) + list(extra)
    proc = subprocess.run(command, capture_output=True, text=True, timeout=600,
                          env=dict(os.environ, **(env or {})))
    return proc.returncode, proc.stdout + proc.stderr


def vesk(mode, first, second):
    return subprocess.run([VESK] + OPTIONS.split() + ["-d", str(mode), first, second], capture_output=True,
                          text=True, check=True).stdout


def rows(text):
    return [l.split("\t") for l in text.splitlines() if l and not l.startswith(("#", "track "))]


def without_database(text):
    return [l for l in text.splitlines() if not l.startswith("# Database:")]


def merged_bases(bed_lines):
    """Bases covered, by bedtools sort and merge."""
    sort = subprocess.run([BEDTOOLS, "sort", "-i", "stdin"], input=bed_lines, capture_output=True, text=True,
                          check=True)
    merge = subprocess.run([BEDTOOLS, "merge", "-i", "stdin"], input=sort.stdout, capture_output=True, text=True,
                           check=True)
    return sum(int(f[2]) - int(f[1]) for f in rows(merge.stdout))


def read_tsv(path):
    with open(path) as handle:
        lines = [l.rstrip("\n").split("\t") for l in handle]
    return lines[0], lines[1:]


def expected_summary(genomes, first, second):
    """The summary line of a pair from vesk's BED (-d 4) and PSL (-d 5)."""
    plain1, records1, length1 = genomes[first]
    plain2, records2, length2 = genomes[second]
    bed = vesk(4, plain1, plain2)
    psl = rows(vesk(5, plain1, plain2))
    covered1 = merged_bases(bed)
    covered2 = merged_bases("".join("%s\t%s\t%s\n" % (p[13], p[15], p[16]) for p in psl))
    identical = sum(int(p[0]) + int(p[2]) + int(p[3]) for p in psl)
    columns = sum(int(p[0]) + int(p[1]) + int(p[2]) + int(p[3]) + int(p[5]) + int(p[7]) for p in psl)
    return [first, second, str(records1), str(records2), str(length1), str(length2), str(len(psl)),
            str(covered1), "%.2f" % (100.0 * covered1 / length1), str(covered2), "%.2f" % (100.0 * covered2 / length2),
            str(identical), str(columns), "%.2f" % (100.0 * identical / columns)]


def all_against_all(genomes):
    out = os.path.join(TMP, "all")
    status, log = snakemake(out)
    check("all: status", status == 0, log[-2000:])
    if status != 0:
        return {}
    want_pairs = [("human", "human2"), ("human", "orang"), ("human", "orang3"), ("orang", "human2"),
                  ("human2", "orang3"), ("orang", "orang3")]
    made = sorted(os.listdir(os.path.join(out, "pairs")))
    check("all: one job per unordered pair, fewer records first", made == sorted("%s_vs_%s.tsv" % p for p in want_pairs),
          str(made))
    header, merged = read_tsv(os.path.join(out, "alignments.tsv"))
    check("all: table header", header[:2] == ["genome1", "genome2"] and len(header) == 14, str(header))
    for first, second in want_pairs:
        direct = vesk(9, genomes[first][0], genomes[second][0])
        table = os.path.join(out, "pairs", "%s_vs_%s.tsv" % (first, second))
        if os.path.exists(table):
            with open(table) as handle:
                written = handle.read()
            # The "# Database:" lines name the second file by its path, which differs.
            check("pair table %s/%s as vesk writes it" % (first, second),
                  without_database(written) == without_database(direct))
        tagged = [r[2:] for r in merged if r[:2] == [first, second]]
        check("merged rows of %s/%s" % (first, second), tagged == rows(direct), "%d rows" % len(tagged))
    check("merged: no other rows", len(merged) == sum(len(rows(vesk(9, genomes[a][0], genomes[b][0])))
                                                      for a, b in want_pairs))
    header, summary = read_tsv(os.path.join(out, "summary.tsv"))
    lines = {tuple(l[:2]): l for l in summary}
    check("summary: one line per pair", sorted(lines) == sorted(want_pairs), str(sorted(lines)))
    for pair in want_pairs:
        want = expected_summary(genomes, *pair)
        check("summary %s/%s" % pair, lines.get(pair) == want, "\n  got  %s\n  want %s" % (lines.get(pair), want))
        table = os.path.join(out, "pairs", "%s_vs_%s.tsv" % pair)
        if SearchIO and os.path.exists(table) and pair in lines:
            hsps = sum(len(hit.hsps) for result in SearchIO.parse(table, "blast-tab", comments=True)
                       for hit in result)
            check("Biopython reads %s/%s" % pair, hsps == int(lines[pair][6]), "%d HSPs" % hsps)
    return lines


def against_reference(all_lines):
    """Through the cluster machinery (a job script per job); CI=true makes
    Snakemake poll its cluster jobs every second instead of every ten."""
    out = os.path.join(TMP, "reference")
    status, log = snakemake(out, ["mode=reference", "reference=orang3"],
                            ["-q", "--profile", os.path.join(WORKFLOW, "profiles", "local-cluster")],
                            env={"CI": "true"})
    check("reference: status", status == 0, log[-2000:])
    if status != 0:
        return
    made = sorted(os.listdir(os.path.join(out, "pairs")))
    check("reference: one pair per genome", made == ["human2_vs_orang3.tsv", "human_vs_orang3.tsv",
                                                     "orang_vs_orang3.tsv"], str(made))
    _, summary = read_tsv(os.path.join(out, "summary.tsv"))
    for line in summary:
        check("reference summary %s/%s" % tuple(line[:2]), all_lines.get(tuple(line[:2])) == line, str(line))


def threads_passed():
    """Snakemake's threads (at most its cores) reach vesk as -P."""
    status, log = snakemake(os.path.join(TMP, "dry"), ["threads=8"], ["-n", "-p", "--cores", "3"])
    commands = [l for l in log.splitlines() if l.startswith(VESK + " ")]
    check("threads: -P", status == 0 and len(commands) == 6 and all(" -P 3 " in c for c in commands),
          "\n".join(commands) or log[-1000:])


def bad_configurations():
    cases = [
        ("unknown reference", ["mode=reference", "reference=gorilla"], "reference 'gorilla' is not one of the genomes"),
        ("unknown mode", ["mode=some"], "mode must be all or reference"),
    ]
    for name, config, message in cases:
        status, log = snakemake(os.path.join(TMP, "bad"), config, ["-q", "-n"])
        check(name, status != 0 and message in log, log[-1000:])
    shutil.copy(os.path.join(GENOMES, "human.fa"), os.path.join(GENOMES, "human.fasta.gz"))
    status, log = snakemake(os.path.join(TMP, "bad"), [], ["-q", "-n"])
    check("two files of one genome name", status != 0 and "have the same name human" in log, log[-1000:])
    os.remove(os.path.join(GENOMES, "human.fasta.gz"))


if not BEDTOOLS or not SearchIO or not os.access(SNAKEMAKE, os.X_OK):
    print("FAIL needs bedtools, Biopython and snakemake (Debian packages bedtools, python3-biopython, snakemake)")
    sys.exit(1)
made_genomes = make_genomes()
summary_lines = all_against_all(made_genomes)
if summary_lines:
    against_reference(summary_lines)
threads_passed()
bad_configurations()
shutil.rmtree(TMP, ignore_errors=True)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
