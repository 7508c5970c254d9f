"""The standard forms read by the tools that consume them, each reader's view
checked against vesk's own coordinates: its PSL rows (-d 5: positions and
gapless blocks) and its BLAST-like rows (-d 2: identity, counts, E-value, bit
score), which other code writes.
- SAM (-d 8): samtools view, sort, depth and calmd (which recomputes NM from
  the reference); primary, supplementary and secondary records.
- MAF (-d 6): Biopython's Bio.Align 'maf' reader, and LAST's maf-convert to PSL.
- BLAST tabular (-d 9): Biopython's SearchIO 'blast-tab', with its comment
  lines and, dropping them, as -outfmt 6.
- BED12 (-d 10): bedtools getfasta -s -split, merge -s, intersect -s -split.
- PAF (-d 7): no reader on Debian; its fields against the same rows.
The runs: small pairs on both strands, a generated pair of rearranged and
repeated pieces, and, when Debian's ragout-examples is installed, the first
400 kb of two H. pylori genomes (100 kb under a sanitizer).
The readers come from Debian (samtools, bedtools, python3-biopython,
last-align); a missing one fails its cases with the package to install."""

import gzip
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
    from Bio import Align, SearchIO, SeqIO
except ImportError:
    Align = None
SAMTOOLS = shutil.which("samtools")
BEDTOOLS = shutil.which("bedtools")
MAF_CONVERT = shutil.which("maf-convert")


def generated_pair():
    """Two records against two: b1 holds a1's pieces in another order, one
    of them reverse-complemented, and a second copy of a piece (a repeat: a
    secondary record in SAM); b2 is a2 with substitutions and indels. The
    headers carry descriptions, which the forms leave out of the names."""
    state = [77]
    a1, a2 = e2e.random_letters(9000, state), e2e.random_letters(4000, state)

    def mutate(s, every=13):
        return "".join("ACGT"[("ACGT".index(c) + 1) % 4] if k % every == 5 else c for k, c in enumerate(s))

    indels = "".join(c + ("T" if k % 300 == 150 else "") for k, c in enumerate(a2) if k % 250 != 100)
    b1 = (mutate(a1[6000:9000]) + e2e.random_letters(500, state) + e2e.reverse_complement(mutate(a1[0:3000]))
          + e2e.random_letters(500, state) + mutate(a1[3000:6000], 11) + mutate(a1[3500:4500], 9))
    e2e.write_fasta(TMP, "gen_a.fa", ">a1 first record\n%s\n>a2\t second\n%s\n>a3 unmatched\n%s\n"
                    % (a1, a2, e2e.random_letters(800, state)))
    e2e.write_fasta(TMP, "gen_b.fa", ">b1 rearranged copy\n%s\n>b2\n%s\n" % (b1, mutate(indels, 17)))
    return ["gen_a.fa", "gen_b.fa"]


def pylori_prefixes(size):
    """The first `size` letters of two H. pylori genomes from Debian's
    ragout-examples, under their own headers (ids with descriptions after
    them); None when the package is not installed."""
    files = []
    for genome in ("G27", "ELS37"):
        path = os.path.join(PYLORI, genome + ".fasta.gz")
        if not os.path.exists(path):
            return None
        with gzip.open(path, "rt") as handle:
            header = handle.readline()
            letters = "".join(l.strip() for l in handle)[:size]
        e2e.write_fasta(TMP, genome + ".fa", header + "".join(letters[k:k + 80] + "\n"
                                                               for k in range(0, len(letters), 80)))
        files.append(genome + ".fa")
    return files


PYLORI = "/usr/share/doc/ragout/examples/H.Pylori/references"
PYLORI_SIZE = 100000 if e2e.sanitized() else 400000
RUNS = [
    ("human vs orangutan mitochondria", EXAMPLES, ["MT-human.fa", "MT-orang.fa"]),
    ("planted copies on both strands", DATA, ["srch_query.fa", "srch_both.fa"]),
    ("multi-record files", DATA, ["srch_multi_query.fa", "srch_multi_target.fa"]),
    ("a long insertion (H. pylori slices)", DATA, ["srch_gap_g27.fa", "srch_gap_els37.fa"]),
    ("rearranged and repeated pieces", TMP, generated_pair()),
]
if pylori_prefixes(PYLORI_SIZE) is None:
    print("skip H. pylori G27 vs ELS37: Debian's ragout-examples is not installed (%s)" % PYLORI)
else:
    RUNS.append(("H. pylori G27 vs ELS37, first %d kb" % (PYLORI_SIZE // 1000), TMP, ["G27.fa", "ELS37.fa"]))

COMPLEMENT = str.maketrans("ACGTRYKMBDHVNUacgtrykmbdhvnu", "TGCAYRMKVHDBNAtgcayrmkvhdbna")


def revcomp(s):
    return s.translate(COMPLEMENT)[::-1]


def output(directory, files, mode, args=()):
    out, err, status = e2e.run(list(args) + ["-d", str(mode)] + files, cwd=directory)
    if status != 0:
        raise RuntimeError("vesk -d %d exited %d:\n%s" % (mode, status, err[-1500:]))
    return out


def write(name, text):
    path = os.path.join(TMP, name)
    with open(path, "w") as handle:
        handle.write(text)
    return path


def tool(args, stdin=None):
    proc = subprocess.run(args, capture_output=True, text=True, input=stdin)
    if proc.returncode != 0:
        raise RuntimeError("%s exited %d: %s" % (" ".join(args[:2]), proc.returncode, proc.stderr[-800:]))
    return proc.stdout


def indexed_copy(path):
    """A copy of a FASTA file in the scratch folder, for the tools that write
    their index beside the file they read (the source tree stays as it is)."""
    folder = os.path.join(TMP, "indexed")
    os.makedirs(folder, exist_ok=True)
    copy = os.path.join(folder, os.path.basename(path))
    if not os.path.exists(copy):
        shutil.copy(path, copy)
    return copy


class Pair:
    """One run: the records (by id, as Biopython names them: the first word
    of the header) and vesk's reference rows, in list order."""

    def __init__(self, directory, files):
        self.directory, self.files = directory, files
        paths = [os.path.join(directory, f) for f in files]
        self.paths = paths + paths[:1] if len(paths) == 1 else paths
        self.records, ids = {}, {}
        for path in self.paths:
            for r in SeqIO.parse(path, "fasta"):
                self.records[r.id] = str(r.seq)
                ids[r.description.replace(" ", "_").replace("\t", "_")] = r.id
        psl = [l.split("\t") for l in output(directory, files, 5).splitlines() if not l.startswith("track ")]
        blast = [l.split("\t") for l in output(directory, files, 2).splitlines() if not l.startswith("#")]
        self.rows = []
        for p, b in zip(psl, blast):
            sizes, qs, ts = ([int(x) for x in p[k].rstrip(",").split(",")] for k in (18, 19, 20))
            columns = int(b[3])
            self.rows.append(dict(
                q=ids[p[9]], t=ids[p[13]], strand=p[8], qsize=int(p[10]), qs=int(p[11]), qe=int(p[12]),
                tsize=int(p[14]), ts=int(p[15]), te=int(p[16]), blocks=list(zip(qs, ts, sizes)),
                identity=float(b[2]), columns=columns, mismatches=int(b[4]), gap_opens=int(b[5]),
                gap_cols=2 * columns - (int(p[12]) - int(p[11])) - (int(p[16]) - int(p[15])),
                evalue=float(b[10]), bitscore=float(b[11])))

    def out(self, mode):
        return output(self.directory, self.files, mode)

    def query_letters(self, row):
        """The query record on the row's strand."""
        s = self.records[row["q"]]
        return revcomp(s) if row["strand"] == "-" else s


def close(a, b, rel):
    return abs(a - b) <= rel * max(abs(a), abs(b)) or (a == 0 and b < 1e-180) or (b == 0 and a < 1e-180)


def close_evalue(a, b):
    """E-values of two forms: -d 2 keeps two digits (a 5% step), BLAST+'s
    form three digits or three decimals."""
    return close(a, b, 0.06) or abs(a - b) <= 0.0005


def cigar_blocks(ops, q, t):
    """The gapless blocks (query on its strand, target, size) of CIGAR
    operations starting at (q, t); clips are skipped."""
    blocks = []
    for n, op in ops:
        if op == "M":
            blocks.append((q, t, n))
            q, t = q + n, t + n
        elif op == "I":
            q += n
        elif op == "D":
            t += n
    return blocks


def parse_cigar(text):
    ops, n = [], ""
    for c in text:
        if c.isdigit():
            n += c
        else:
            ops.append((int(n), c))
            n = ""
    return ops


def check_sam(name, pair):
    problems = []
    sam = write("out.sam", pair.out(8))
    bam = os.path.join(TMP, "out.bam")
    tool([SAMTOOLS, "view", "-b", "-o", bam, sam])
    records = [l.split("\t") for l in tool([SAMTOOLS, "view", bam]).splitlines()]
    if len(records) != len(pair.rows):
        problems.append("samtools reads %d records, vesk wrote %d alignments" % (len(records), len(pair.rows)))
    primaries = {}
    for f, row in zip(records, pair.rows):
        flag, pos, ops = int(f[1]), int(f[3]), parse_cigar(f[5])
        clip = [n for n, op in ops if op in "SH"]
        left = ops[0][0] if ops[0][1] in "SH" else 0
        right = ops[-1][0] if ops[-1][1] in "SH" else 0
        q_on_strand = row["qs"] if row["strand"] == "+" else row["qsize"] - row["qe"]
        got = (f[0], f[2], "-" if flag & 16 else "+", pos - 1, left, right, cigar_blocks(ops[1:] if left else ops,
                                                                                        q_on_strand, pos - 1))
        want = (row["q"], row["t"], row["strand"], row["ts"], q_on_strand, row["qsize"] - row["qe"] if
                row["strand"] == "+" else row["qs"], row["blocks"])
        if got != want or len(clip) > 2:
            problems.append("record %s %d differs from its PSL row:\n  %r\n  %r" % (f[0], pos, got, want))
        letters = pair.query_letters(row).upper()   # BAM keeps no case
        if flag & 256:
            ok_seq = f[9] == "*"
        elif flag & 2048:
            ok_seq = f[9] == letters[q_on_strand:q_on_strand + row["qe"] - row["qs"]] and "S" not in f[5]
        else:
            ok_seq = f[9] == letters and "H" not in f[5]
            primaries[f[0]] = primaries.get(f[0], 0) + 1
        if not ok_seq:
            problems.append("record %s %d flag %d: SEQ is not the read's letters" % (f[0], pos, flag))
    if sorted(primaries) != sorted({r["q"] for r in pair.rows}) or set(primaries.values()) - {1}:
        problems.append("not one primary record per read: %r" % primaries)
    # calmd recomputes NM from the reference: it must find vesk's (records with a SEQ).
    stripped = write("nonm.sam", "".join(
        "\t".join(x for x in l.split("\t") if not x.startswith("NM:i:")) + "\n" for l in open(sam).read().splitlines()))
    # calmd indexes the reference beside it: a copy keeps the source tree clean.
    reference = indexed_copy(pair.paths[1])
    recomputed = [l.split("\t") for l in tool([SAMTOOLS, "calmd", stripped, reference]).splitlines()
                  if not l.startswith("@")]
    for f, g in zip(records, recomputed):
        if f[9] != "*" and [x for x in f if x.startswith("NM:i:")] != [x for x in g if x.startswith("NM:i:")]:
            problems.append("NM of %s %s: vesk %s, samtools calmd %s" % (f[0], f[3], f[11:], g[11:]))
    # depth counts the read bases of primary and supplementary records on the reference.
    sorted_bam = os.path.join(TMP, "sorted.bam")
    tool([SAMTOOLS, "sort", "-o", sorted_bam, bam])
    depth = {}
    for line in tool([SAMTOOLS, "depth", sorted_bam]).splitlines():
        ref, pos, n = line.split("\t")
        if int(n) > 0:   # samtools writes 0 inside a record's deletions
            depth[(ref, int(pos) - 1)] = int(n)
    want = {}
    for f, row in zip(records, pair.rows):
        if not int(f[1]) & 256:
            for _, t, n in row["blocks"]:
                for p in range(t, t + n):
                    want[(row["t"], p)] = want.get((row["t"], p), 0) + 1
    if depth != want:
        diff = sorted(set(depth.items()) ^ set(want.items()))[:5]
        problems.append("samtools depth differs from the PSL blocks at %d positions: %r"
                        % (len(set(depth.items()) ^ set(want.items())), diff))
    flags = sorted({int(f[1]) for f in records})
    e2e.check("samtools reads -d 8: %s (%d records, flags %s)" % (name, len(records), flags), records and not problems,
              "\n".join(problems[:8]))


def maf_blocks(text_t, text_q, q, t):
    ops = []
    for a, b in zip(text_q, text_t):
        op = "I" if b == "-" else "D" if a == "-" else "M"
        if ops and ops[-1][1] == op:
            ops[-1] = (ops[-1][0] + 1, op)
        else:
            ops.append((1, op))
    return cigar_blocks(ops, q, t)


def check_maf(name, pair):
    problems = []
    path = write("out.maf", pair.out(6))
    alignments = list(Align.parse(path, "maf"))
    if len(alignments) != len(pair.rows):
        problems.append("Bio.Align reads %d alignments, vesk wrote %d" % (len(alignments), len(pair.rows)))
    for a, row in zip(alignments, pair.rows):
        c = a.coordinates
        q_on_strand = row["qs"] if row["strand"] == "+" else row["qsize"] - row["qe"]
        q_ends = (row["qs"], row["qe"]) if row["strand"] == "+" else (row["qe"], row["qs"])
        got = (a.sequences[1].id, a.sequences[0].id, (int(c[1, 0]), int(c[1, -1])), (int(c[0, 0]), int(c[0, -1])),
               maf_blocks(a[0], a[1], q_on_strand, row["ts"]))
        want = (row["q"], row["t"], q_ends, (row["ts"], row["te"]), row["blocks"])
        if got != want:
            problems.append("alignment differs from its PSL row:\n  %r\n  %r" % (got, want))
        letters = pair.query_letters(row)
        if (a[1].replace("-", "") != letters[q_on_strand:q_on_strand + row["qe"] - row["qs"]]
                or a[0].replace("-", "") != pair.records[row["t"]][row["ts"]:row["te"]]):
            problems.append("the texts of %s/%s are not the records' letters" % (row["q"], row["t"]))
    e2e.check("Bio.Align reads -d 6: %s (%d alignments)" % (name, len(alignments)), alignments and not problems,
              "\n".join(problems[:5]))
    if MAF_CONVERT is None:
        e2e.check("maf-convert: " + name, False, "maf-convert is not installed: apt-get install last-align")
        return
    # maf-convert's PSL (the first MAF line as the target) against vesk's own.
    converted = [l.split("\t") for l in tool([MAF_CONVERT, "psl", path]).splitlines()]
    vesk_psl = [l.split("\t") for l in pair.out(5).splitlines() if not l.startswith("track ")]

    def fields(p):
        return [p[8], p[10], p[11], p[12], p[14], p[15], p[16], p[17]] + [p[k].rstrip(",") for k in (18, 19, 20)]
    bad = [(c, v) for c, v in zip(converted, vesk_psl) if fields(c) != fields(v)]
    e2e.check("maf-convert psl of -d 6 gives -d 5's blocks: %s (%d rows)" % (name, len(converted)),
              converted and len(converted) == len(vesk_psl) and not bad, "%r" % bad[:2])


def check_blast(name, pair):
    text = pair.out(9)
    want = sorted((r["q"], r["t"], r["qs"], r["qe"], r["ts"], r["te"], -1 if r["strand"] == "-" else 1,
                   r["columns"], r["mismatches"], r["gap_opens"]) for r in pair.rows)
    values = {}
    for r in pair.rows:
        values.setdefault((r["q"], r["t"], r["qs"], r["ts"]), []).append(r)
    queries = [r.id for r in SeqIO.parse(pair.paths[0], "fasta")]
    for comments, body in ((True, text), (False, "".join(l + "\n" for l in text.splitlines() if l[:1] != "#"))):
        got, problems, seen = [], [], []
        for qresult in SearchIO.parse(io.StringIO(body), "blast-tab", comments=comments):
            seen.append(qresult.id)
            for hit in qresult:
                for h in hit:
                    got.append((h.query_id, h.hit_id, h.query_start, h.query_end, h.hit_start, h.hit_end,
                                h.hit_strand, h.aln_span, h.mismatch_num, h.gapopen_num))
                    matches = [r for r in values.get((h.query_id, h.hit_id, h.query_start, h.hit_start), [])
                               if close_evalue(h.evalue, r["evalue"]) and close(h.bitscore, r["bitscore"], 0.01)
                               and abs(h.ident_pct - r["identity"]) < 0.006]
                    if not matches:
                        problems.append("no -d 2 row with the values of %r" % (got[-1],))
        if sorted(got) != want:
            problems.append(e2e._diff("rows", "".join("%r\n" % (w,) for w in want),
                                      "".join("%r\n" % (g,) for g in sorted(got))))
        if comments:
            counts = [int(l.split()[1]) for l in text.splitlines() if l.endswith(" hits found")]
            if seen != queries or counts != [sum(1 for r in pair.rows if r["q"] == q) for q in queries]:
                problems.append("query blocks %r with %r hits, the first file's records are %r"
                                % (seen, counts, queries))
        e2e.check("blast-tab reads -d 9 %s comments: %s (%d rows)" % ("with" if comments else "without", name,
                                                                       len(got)), got and not problems,
                  "\n".join(problems[:5]))


def check_bed12(name, pair):
    problems = []
    text = pair.out(10)
    path = write("out.bed", text)
    lines = [l.split("\t") for l in text.splitlines()]
    # getfasta -s -split: the first file's letters of the blocks, on the line's strand.
    # getfasta indexes its FASTA beside it: a copy keeps the source tree clean.
    letters = indexed_copy(pair.paths[0])
    fasta = tool([BEDTOOLS, "getfasta", "-s", "-split", "-tab", "-fi", letters, "-bed", path]).splitlines()
    for line, row, got in zip(lines, pair.rows, fasta):
        letters = pair.query_letters(row)
        want = "".join(letters[q:q + n] for q, _, n in row["blocks"])
        if (line[0], int(line[1]), int(line[2]), line[5]) != (row["q"], row["qs"], row["qe"], row["strand"]):
            problems.append("line %r differs from its PSL row %r" % (line[:6], row))
        if got.split("\t")[1] != want:
            problems.append("getfasta -s -split of %s gives other letters than the alignment's" % line[:6])
    if len(fasta) != len(pair.rows):
        problems.append("getfasta gives %d sequences for %d lines" % (len(fasta), len(pair.rows)))
    # merge -s: the union of each record's intervals, strand by strand.
    sorted_path = write("sorted.bed", tool([BEDTOOLS, "sort", "-i", path]))
    union = []
    for chrom, strand, start, end in sorted((r["q"], r["strand"], r["qs"], r["qe"]) for r in pair.rows):
        if union and union[-1][:2] == [chrom, strand] and start <= union[-1][3]:
            union[-1][3] = max(union[-1][3], end)
        else:
            union.append([chrom, strand, start, end])
    merged = tool([BEDTOOLS, "merge", "-s", "-c", "6", "-o", "distinct", "-i", sorted_path])
    want = sorted("%s\t%d\t%d\t%s" % (c, s, e, st) for c, st, s, e in union)
    if sorted(merged.splitlines()) != want:
        problems.append(e2e._diff("merge -s", "\n".join(want), "\n".join(sorted(merged.splitlines()))))
    # intersect -s -split: each line overlaps itself by its block bases, and
    # nothing on the other strand.
    self_overlap = tool([BEDTOOLS, "intersect", "-s", "-split", "-wo", "-a", path, "-b", path]).splitlines()
    sizes = {}
    for l in self_overlap:
        # bedtools 2.30 echoes at most 1023 characters of a line: its first six fields name it.
        f = l.split("\t")
        if f[:6] == f[12:18]:
            sizes[tuple(f[:6])] = sizes.get(tuple(f[:6]), 0) + int(f[-1])
    for line, row in zip(lines, pair.rows):
        if sizes.get(tuple(line[:6])) != sum(n for _, _, n in row["blocks"]):
            problems.append("intersect -s -split: %s overlaps itself by %s" % (line[:6], sizes.get(tuple(line))))
    pairs = sorted(tuple(l.split("\t")[:3] + l.split("\t")[12:15]) for l in tool(
        [BEDTOOLS, "intersect", "-s", "-wa", "-wb", "-a", path, "-b", path]).splitlines())
    want = sorted((a[0], a[1], a[2], b[0], b[1], b[2]) for a in lines for b in lines
                  if a[0] == b[0] and a[5] == b[5] and int(a[1]) < int(b[2]) and int(b[1]) < int(a[2]))
    if pairs != want:
        problems.append("intersect -s pairs up other intervals than those on one strand:\n%r\n%r"
                        % (pairs[:4], want[:4]))
    e2e.check("bedtools reads -d 10: %s (%d lines)" % (name, len(lines)), lines and not problems,
              "\n".join(problems[:5]))


def check_paf(name, pair):
    """No PAF reader on Debian: the fields against the PSL and BLAST-like rows."""
    problems = []
    lines = [l.split("\t") for l in pair.out(7).splitlines()]
    for f, row in zip(lines, pair.rows):
        tags = dict((x[:2], x[5:]) for x in f[12:])
        q_on_strand = row["qs"] if row["strand"] == "+" else row["qsize"] - row["qe"]
        got = (f[0], int(f[1]), int(f[2]), int(f[3]), f[4], f[5], int(f[6]), int(f[7]), int(f[8]), int(f[10]),
               cigar_blocks(parse_cigar(tags["cg"]), q_on_strand, int(f[7])), int(tags["NM"]))
        want = (row["q"], row["qsize"], row["qs"], row["qe"], row["strand"], row["t"], row["tsize"], row["ts"],
                row["te"], row["columns"], row["blocks"], row["mismatches"] + row["gap_cols"])
        # -d 2 gives the identity with two decimals.
        if got != want or abs(int(f[9]) - row["identity"] * row["columns"] / 100) > 0.5 + row["columns"] / 20000 or \
                not close_evalue(float(tags["ZE"]), row["evalue"]):
            problems.append("line differs from its rows:\n  %r\n  %r" % (got, want))
    e2e.check("PAF -d 7 fields: %s (%d lines)" % (name, len(lines)),
              lines and len(lines) == len(pair.rows) and not problems, "\n".join(problems[:5]))


READERS = ((check_sam, SAMTOOLS, "samtools"), (check_maf, Align, "python3-biopython"),
           (check_blast, Align, "python3-biopython"), (check_bed12, BEDTOOLS, "bedtools"),
           (check_paf, Align, "python3-biopython"))
for name, directory, files in RUNS:
    pair = Pair(directory, files) if Align is not None else None
    for reader, needs, package in READERS:
        if needs is None:
            e2e.check("%s: %s" % (reader.__name__, name), False,
                      "%s is not installed: apt-get install %s" % (package, package))
            continue
        try:
            reader(name, pair)
        except Exception as error:  # a reader's refusal is this case's failure, not the script's
            e2e.check("%s: %s" % (reader.__name__, name), False, "%s: %s" % (type(error).__name__, error))

e2e.finish()
