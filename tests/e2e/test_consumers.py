"""Outside readers of vesk's tables: Biopython reads -d 2 as BLAST tabular
(Bio.SearchIO 'blast-tab') and -d 5 as PSL ('blat-psl'), bedtools sorts and
merges -d 4. Each reader's view of every row must match the row itself. The
readers come from Debian (python3-biopython, bedtools); a missing one fails
its cases with the package to install."""

import io
import os
import shutil
import subprocess
import sys
import warnings

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

e2e.VESK = os.path.abspath(e2e.VESK)
DATA = os.path.abspath(e2e.DATA)
EXAMPLES = os.path.abspath(e2e.EXAMPLES)
TMP = e2e.temp_dir()

try:
    warnings.simplefilter("ignore")   # Biopython warns about modules this test does not use
    from Bio import SearchIO
except ImportError:
    SearchIO = None
BEDTOOLS = shutil.which("bedtools")

RUNS = [
    ("human vs orangutan mitochondria", EXAMPLES, ["MT-human.fa", "MT-orang.fa"]),
    ("multi-chunk files, both strands", DATA, ["srch_multi_query.fa", "srch_multi_target.fa"]),
]


def output(directory, files, mode):
    out, err, status = e2e.run(["-d", str(mode)] + files, cwd=directory)
    if status != 0:
        raise RuntimeError("vesk -d %d exited %d:\n%s" % (mode, status, err[-1500:]))
    return out


def data_rows(text):
    return [l.split("\t") for l in text.splitlines() if not l.startswith(("#", "track "))]


def close(a, b):
    return abs(a - b) <= 1e-9 * max(abs(a), abs(b), 1e-300)


def blast_tab(name, directory, files):
    """BLAST tabular (outfmt 6 columns): the one header line is a comment,
    which Biopython's uncommented reader does not accept, so it is left out
    as a consumer of such tables does."""
    text = output(directory, files, 2)
    body = "".join(l + "\n" for l in text.splitlines() if not l.startswith("#"))
    want = []
    for f in data_rows(text):
        qs, qe, ss, se = (int(x) for x in f[6:10])
        want.append((f[0], f[1], float(f[2]), int(f[3]), int(f[4]), int(f[5]), min(qs, qe) - 1, max(qs, qe),
                     min(ss, se) - 1, max(ss, se), -1 if ss > se else 1, float(f[10]), float(f[11])))
    got = []
    for qresult in SearchIO.parse(io.StringIO(body), "blast-tab"):
        for hit in qresult:
            for h in hit:
                got.append((h.query_id, h.hit_id, h.ident_pct, h.aln_span, h.mismatch_num, h.gapopen_num,
                            h.query_start, h.query_end, h.hit_start, h.hit_end, h.hit_strand, h.evalue,
                            h.bitscore))
    ok = sorted(got) == sorted(want) and want
    e2e.check("blast-tab reads -d 2: " + name + " (%d rows)" % len(want), ok,
              e2e._diff("rows", "".join(sorted("%r\n" % (w,) for w in want)),
                        "".join(sorted("%r\n" % (g,) for g in got))))


def blat_psl(name, directory, files):
    """PSL: every HSP as the row says, with one fragment per block inside
    the HSP's ranges. Track lines open the output and every new query chunk;
    the reader skips the leading one as a header, the others are left out."""
    text = output(directory, files, 5)
    lines = text.splitlines(True)
    body = lines[:1] + [l for l in lines[1:] if not l.startswith("track ")]
    want, got, bad = [], [], []
    for f in data_rows(text):
        n = [int(x) for x in f[0:8]]
        want.append((f[9], f[13], f[8], int(f[11]), int(f[12]), int(f[15]), int(f[16]), int(f[17]),
                     n[0], n[1], n[2], n[3], n[4], n[5], n[6], n[7]))
    for qresult in SearchIO.parse(io.StringIO("".join(body)), "blat-psl"):
        for hit in qresult:
            for h in hit:
                got.append((h.query_id, h.hit_id, "+" if h.fragments[0].query_strand == 1 else "-", h.query_start,
                            h.query_end, h.hit_start, h.hit_end, len(h.fragments), h.match_num,
                            h.mismatch_num, h.match_rep_num, h.n_num, h.query_gapopen_num, h.query_gap_num,
                            h.hit_gapopen_num, h.hit_gap_num))
                for frag in h.fragments:
                    if not (h.query_start <= frag.query_start < frag.query_end <= h.query_end
                            and h.hit_start <= frag.hit_start < frag.hit_end <= h.hit_end):
                        bad.append("%s/%s: block %s outside %s" % (h.query_id, h.hit_id, frag.query_range,
                                                                   h.query_range))
    ok = sorted(got) == sorted(want) and want and not bad
    e2e.check("blat-psl reads -d 5: " + name + " (%d rows)" % len(want), ok,
              "\n".join(bad[:5]) + e2e._diff("rows", "".join(sorted("%r\n" % (w,) for w in want)),
                                             "".join(sorted("%r\n" % (g,) for g in got))))


def psl_partition(name, directory, files):
    """Soft-masked letters and N runs in the query: Biopython's counts of
    every PSL row (matches, misMatches, repMatches, nCount) add up to its
    blocks, and its identity equals that of the -d 2 row for the alignments
    without gaps and N (where the two measures are defined alike)."""
    rows2 = data_rows(output(directory, files, 2))
    text = output(directory, files, 5)
    lines = text.splitlines(True)
    body = lines[:1] + [l for l in lines[1:] if not l.startswith("track ")]
    problems, compared = [], 0
    hsps = [h for q in SearchIO.parse(io.StringIO("".join(body)), "blat-psl") for hit in q for h in hit]
    for h, row in zip(hsps, rows2):
        blocks = sum(f.query_end - f.query_start for f in h.fragments)
        counts = h.match_num + h.mismatch_num + h.match_rep_num + h.n_num
        if counts != blocks:
            problems.append("%s-%s: counts add up to %d, blocks to %d" % (h.query_start, h.query_end, counts, blocks))
        if h.query_gap_num == 0 and h.hit_gap_num == 0 and h.n_num == 0:
            compared += 1
            if abs(h.ident_pct - float(row[2])) > 0.006:
                problems.append("%s-%s: Biopython identity %.3f, the table %s"
                                % (h.query_start, h.query_end, h.ident_pct, row[2]))
    reps = sum(h.match_rep_num for h in hsps)
    ns = sum(h.n_num for h in hsps)
    e2e.check("%s: PSL counts add up, identities agree (%d rows, %d compared, %d repMatches, %d nCount)"
              % (name, len(hsps), compared, reps, ns),
              len(hsps) == len(rows2) and compared and reps and ns and not problems, "\n".join(problems))


def masked_pair():
    """A query with a soft-masked stretch and an N run, and a target holding
    a gap-free diverged copy of the masked part and a copy with an insertion
    of the part with the N run."""
    state = [4242]
    q = list(e2e.random_letters(4000, state))
    q[600:900] = [c.lower() for c in q[600:900]]
    q[2500:2506] = "NNNNNN"
    q = "".join(q)

    def diverged(piece):
        return "".join("ACGT"["ACGT".index(c.upper()) ^ 1] if k % 17 == 8 and c.upper() in "ACGT" else c.upper()
                       for k, c in enumerate(piece))
    t = (e2e.random_letters(300, state) + diverged(q[500:1000]) + e2e.random_letters(400, state)
         + diverged(q[2200:2450]) + "ACGTAC" + diverged(q[2450:2800]) + e2e.random_letters(300, state))
    e2e.write_fasta(TMP, "masked_q.fa", ">masked\n" + q + "\n")
    e2e.write_fasta(TMP, "masked_t.fa", ">target\n" + t.replace("N", "A") + "\n")
    return ("soft-masked query with an N run", TMP, ["masked_q.fa", "masked_t.fa"])


def bedtools(name, directory, files):
    """bedtools sort keeps every interval and orders them; merge gives the
    union of the intervals of each chunk."""
    text = output(directory, files, 4)
    path = os.path.join(TMP, "out.bed")
    with open(path, "w") as handle:
        handle.write(text)
    rows = data_rows(text)
    problems = []
    sort = subprocess.run([BEDTOOLS, "sort", "-i", path], capture_output=True, text=True)
    if sort.returncode != 0:
        problems.append("bedtools sort exited %d: %s" % (sort.returncode, sort.stderr))
    sorted_rows = [l.split("\t") for l in sort.stdout.splitlines()]
    if sorted(map(tuple, sorted_rows)) != sorted(map(tuple, rows)):
        problems.append("sorted rows are not the rows written:\n" + e2e._diff(
            "rows", "".join(sorted("\t".join(r) + "\n" for r in rows)),
            "".join(sorted("\t".join(r) + "\n" for r in sorted_rows))))
    keys = [(r[0], int(r[1])) for r in sorted_rows]
    if keys != sorted(keys):
        problems.append("bedtools sort left the rows out of order")
    merged_path = os.path.join(TMP, "sorted.bed")
    with open(merged_path, "w") as handle:
        handle.write(sort.stdout)
    merge = subprocess.run([BEDTOOLS, "merge", "-i", merged_path], capture_output=True, text=True)
    if merge.returncode != 0:
        problems.append("bedtools merge exited %d: %s" % (merge.returncode, merge.stderr))
    union = []
    for chrom, start, end in sorted((r[0], int(r[1]), int(r[2])) for r in rows):
        if union and union[-1][0] == chrom and start <= union[-1][2]:
            union[-1][2] = max(union[-1][2], end)
        else:
            union.append([chrom, start, end])
    want = "".join("%s\t%d\t%d\n" % tuple(u) for u in union)
    if merge.stdout != want:
        problems.append(e2e._diff("merged intervals", want, merge.stdout))
    e2e.check("bedtools sorts and merges -d 4: %s (%d rows)" % (name, len(rows)), rows and not problems,
              "\n".join(problems))


for name, directory, files in RUNS:
    for reader, needs, package in ((blast_tab, SearchIO, "python3-biopython"),
                                   (blat_psl, SearchIO, "python3-biopython"),
                                   (bedtools, BEDTOOLS, "bedtools")):
        if needs is None:
            e2e.check("%s: %s" % (reader.__name__, name), False,
                      "%s is not installed: apt-get install %s" % (package, package))
            continue
        try:
            reader(name, directory, files)
        except Exception as error:  # a reader's refusal is this case's failure, not the script's
            e2e.check("%s: %s" % (reader.__name__, name), False, "%s: %s" % (type(error).__name__, error))
if SearchIO is None:
    e2e.check("psl_partition", False, "python3-biopython is not installed")
else:
    psl_partition(*masked_pair())

e2e.finish()
