"""Checks vesk's six output forms against the input sequences and against
each other.

The alignment text of -d 1 is the reference: its letters, gaps removed, must
be the chunk letters at the printed coordinates (reverse-complemented for the
reverse strand); its columns give the counts (identities, transitions,
transversions, gap columns and runs, PSL blocks) that the statistics line and
the other forms must show, alignment by alignment and in the same order.

Use: `problems = check_forms(run, [file1, file2])`, where run(args) returns
(stdout, stderr, status) of vesk; it runs -d 0 to 5 and returns one text per
fault found (empty when all holds). `parse_text` and `read_fasta` serve the
other tests too."""

import math
import re
import struct

ALPHABET = "ACGTRYNUKWSMVHDBacgtrynukwsmvhdb"
CODE = {letter: k for k, letter in enumerate(ALPHABET)}
COMPLEMENT = str.maketrans("ACGTRYNUKWSMVHDBacgtrynukwsmvhdb", "TGCAYRNAMWSKBDHVtgcayrnamwskbdhv")
MARKERS = ">#:"
LN2 = 0.6931471805599453

HEADERS = {
    2: "# Fields: Query id, Subject id, % identity, alignment length, mismatches, gap openings, "
       "q. start, q. end, s. start, s. end, e-value, bit score\n",
    3: "# q. start,\tq. end,\ts. start,\ts. end,\tq. length,\ts.length,\tf/r\tbit score\te-value\n",
    4: "# s. id,\ts. start,\ts. end,\tstrand,\tq. start,\tq. end,\tbit score\te-value\t%identity\n",
}

POSITIONS = re.compile(r"^\*\((\d+)-(\d+)\)\((\d+)-(\d+)\) Ev: (\S+) s: (\d+)/(\d+) ([fr])$")
NAMES = re.compile(r'^\* "(.*)" \((\d+) bp\) / "(.*)" \((\d+) bp\)$')
SCORE = re.compile(r"^\* score = (-?\d+) : bitscore = (-?[\d.]+)$")
TRIPLET = re.compile(r"^\* mutations per triplet (\d+), (\d+), (\d+) \((\S+)\) \| ts : (\d+) tv : (\d+) "
                     r"\| entropy : (\S+)$")


# ---------------------------------------------------------------- inputs

def read_fasta(path, typed_name=None):
    """The chunks of a (multi-)FASTA file as vesk reads them: [(name, letters)].
    Names are the header text after the marker with blanks and tabs turned
    into '_', cut at 1024 characters; chunks without letters are dropped; a
    file without a header is one chunk named as typed."""
    with open(path, "rb") as handle:
        raw = handle.read().decode("latin-1")
    chunks = []
    name, letters = None, []
    for line in re.split(r"\r\n|\r|\n", raw):
        if line and line[0] in MARKERS:
            if name is not None and letters:
                chunks.append((name, "".join(letters)))
            name, letters = line[1:].replace(" ", "_").replace("\t", "_")[:1024], []
        else:
            letters.append("".join(ch for ch in line if ch in CODE))
    if name is None:
        return [(typed_name or path, "".join(letters))]
    if "".join(letters):
        chunks.append((name, "".join(letters)))
    return chunks


def revcomp(seq):
    return seq.translate(COMPLEMENT)[::-1]


def fold(letter):
    code = CODE[letter] % 16
    return 3 if code == 7 else code


def middle_symbol(a, b):
    x, y = fold(a), fold(b)
    if x == y:
        return "|"
    return ":" if x ^ y == 2 else "."


def single(x):
    """x rounded to single precision, as the program prints some values."""
    return struct.unpack("f", struct.pack("f", x))[0]


def triplet_probability(c1, c2, c3):
    """t! / (c1! c2! c3!) / 3^t, in logarithms: the product of d / 3 taken
    first would overflow for a few hundred mismatches."""
    t = c1 + c2 + c3
    log_p = math.lgamma(t + 1) - sum(math.lgamma(c + 1) for c in (c1, c2, c3)) - t * math.log(3)
    return math.exp(log_p)


def expected_scores(score, lam, K, m, n, share=None):
    """(E-value, its slack, bit score, its slack) from lambda and K as the
    report prints them (6 significant digits): their rounding moves e^(-lambda
    score) by up to score times half a unit of lambda's last digit. share:
    the ln of the share of chance alignments the search reports, a function
    of the score and m, when the report says the E-values count it."""
    if lam is None or K is None:
        return None, 0.0, None, 0.0
    half = 0.5 * 10 ** (math.floor(math.log10(lam)) - 5) * score + 0.5e-5 * abs(math.log(K))
    log_share = share(score, m) if share else 0.0
    half += 1e-5 * abs(log_share)
    ev = K * m * n * math.exp(-lam * score + log_share)
    bits = (lam * score - math.log(K) - log_share) / LN2
    return ev, ev * (math.expm1(half) + 1e-5), bits, half / LN2 + 1e-5


def report_values(stderr):
    """The lambda and K of E-values and bit scores (the gapped ones) as the
    run report prints them."""
    lam = re.search(r"^  gapped lambda = (\S+)", stderr, re.M)
    k = re.search(r"^  gapped K      = (\S+)$", stderr, re.M)
    return (float(lam.group(1)) if lam else None, float(k.group(1)) if k else None)


def report_share(stderr, n, strands):
    """ln of the share of chance alignments the search reports, as a
    function of the score and m (strands counted), when the report says the
    E-values count it: min(0, c0 + beta (score - t1)), t1 the ungapped score
    of E = 10 over one strand."""
    cal = re.search(r"^  E-values      = .*min\(1, exp\((\S+) \+ (\S+) \(score - t1\)\)\)", stderr, re.M)
    lu = re.search(r"^  lambda = (\S+)$", stderr, re.M)
    ku = re.search(r"^  K      = (\S+)$", stderr, re.M)
    if not (cal and lu and ku):
        return None
    c0, beta, lu, ku = float(cal.group(1)), float(cal.group(2)), float(lu.group(1)), float(ku.group(1))

    def share(score, m):
        t1 = math.floor(math.log(ku * (m // strands) * n / 10.0) / lu)
        return min(0.0, c0 + beta * (score - t1))
    return share


class Scoring:
    """The scoring in force, from the run report: the A/C/G/T table after the
    composition adjustment, the costs the other letters take, the gap costs.
    After a sixteen-value -C (full=True) the letters outside A, C, G, T, U, R
    and Y have no known score (None)."""

    SCORABLE = set("ACGTRYacgtry")

    def __init__(self, stderr, full=False):
        costs = re.search(r"^ original substitution costs \(match,mismatch,transition,other\) = "
                          r"(-?\d+),(-?\d+),(-?\d+),(-?\d+)$", stderr, re.M)
        rows = re.findall(r"^\t *(-?\d+), *(-?\d+), *(-?\d+), *(-?\d+)$", stderr, re.M)
        gaps = re.search(r"^  gap costs \(open,extend\) = (-?\d+),(-?\d+)$", stderr, re.M)
        self.ok = bool(costs and len(rows) >= 4 and gaps)
        if not self.ok:
            return
        self.costs = [int(x) for x in costs.groups()]
        self.core = [[int(x) for x in r] for r in rows[-4:]]
        self.open, self.extend = int(gaps.group(1)), int(gaps.group(2))
        self.full = full

    def pair(self, x, y):
        cx, cy = CODE[x], CODE[y]
        fx, fy = fold(x), fold(y)
        if fx < 4 and fy < 4:                   # A, C, G, T (U) in either case
            return self.core[fx][fy]
        if x not in self.SCORABLE or y not in self.SCORABLE:
            return None if self.full else self.costs[3]
        if self.full:                           # R as A, Y as C
            return self.core[cx % 4][cy % 4]
        match, mismatch, transition = self.costs[:3]
        if cx % 16 == cy % 16:
            return match
        return transition if cx % 2 == cy % 2 else mismatch

    def columns(self, line1, line2):
        """The score of the columns (None when a letter has no known score):
        a run of L gap columns, of either kind, costs open + (L - 1) extend."""
        total, in_gap = 0, False
        for x, y in zip(line1, line2):
            if x == "-" or y == "-":
                total += self.extend if in_gap else self.open
                in_gap = True
                continue
            in_gap = False
            v = self.pair(x, y)
            if v is None:
                return None
            total += v
        return total


def full_matrix(args):
    """Whether the last -C/-M of the command line sets all sixteen values."""
    full = False
    for k, arg in enumerate(args[:-1]):
        if arg in ("-C", "--Costs"):
            full = args[k + 1].count(",") == 15
        elif arg in ("-M", "--Matrix"):
            full = False
    return full


def evalue_threshold(args):
    """The -E value of the command line (10 by default)."""
    threshold = 10.0
    for k, arg in enumerate(args[:-1]):
        if arg in ("-E", "--Expectation"):
            threshold = float(args[k + 1])
    return threshold


def strands(args):
    """Strands of the first file searched: 2 unless -r 0 or -r 1."""
    for k, arg in enumerate(args[:-1]):
        if arg in ("-r", "--reverse") and args[k + 1] in ("0", "1"):
            return 1
    return 2


def stable_report(stderr, counters=True):
    """The run report without its clock lines (processor and real time),
    which differ from run to run. Without counters it stops before the
    per-worker blocks, which depend on which worker took which chunk when
    the first file has several."""
    start = stderr.rfind("-" * 79 + "\n")
    report = stderr[start:] if start >= 0 else ""
    if not counters:
        end = report.find("  delta  =")
        report = report[:report.find("\n", end) + 1] if end >= 0 else report
    return "".join(l for l in report.splitlines(True) if "cpu-time" not in l and "real-time spent" not in l)


def summed_report(stderr):
    """The report without clocks and with each counter summed over the
    workers' blocks, which depend on which worker took which chunk."""
    totals = {}
    for line in stderr.splitlines():
        if line.startswith("  # "):
            label, values = line.split("=", 1)
            numbers = [int(x) for x in values.split() if x.isdigit()]
            totals[label.strip()] = [a + b for a, b in zip(totals.get(label.strip(), [0, 0, 0]), numbers)]
    return stable_report(stderr, counters=False) + "".join(
        "%s: %s\n" % (label, counts) for label, counts in sorted(totals.items()))


# ---------------------------------------------------------------- -d 1 text

class Alignment:
    """One alignment of -d 1: its lines and what its columns say."""

    def __init__(self, first_line):
        self.first_line = first_line
        self.name_line = self.score_line = self.triplet_line = None
        self.blocks = []           # (ruler1, line1, middle, line2, ruler2)
        self.problems = []

    @property
    def forward(self):
        return self.strand == "f"

    def derive(self):
        """Fills the positions and the column counts from the parsed lines."""
        m = POSITIONS.match(self.first_line)
        self.p = [int(m.group(k)) for k in range(1, 5)]
        self.evalue = float(m.group(5))
        self.len1, self.len2 = int(m.group(6)), int(m.group(7))
        self.strand = m.group(8)
        n = NAMES.match(self.name_line or "")
        s = SCORE.match(self.score_line or "")
        t = TRIPLET.match(self.triplet_line or "")
        if not (n and s and t):
            raise ValueError("statistics block malformed: %r / %r / %r"
                             % (self.name_line, self.score_line, self.triplet_line))
        self.name1, self.size1, self.name2, self.size2 = n.group(1), int(n.group(2)), n.group(3), int(n.group(4))
        self.score, self.bitscore = int(s.group(1)), float(s.group(2))
        self.mut = [int(t.group(k)) for k in (1, 2, 3)]
        self.triplet = float(t.group(4))
        self.ts, self.tv = int(t.group(5)), int(t.group(6))
        self.entropy = float(t.group(7))
        A = self.size1
        if self.forward:
            self.start1, self.end1 = self.p[0] - 1, self.p[1]
        else:   # printed A - start1, A - end1 + 1
            self.start1, self.end1 = A - self.p[0], A - self.p[1] + 1
        self.start2, self.end2 = self.p[2] - 1, self.p[3]
        # The first-file interval on the forward strand, 0-based, end exclusive.
        self.fwd1 = (self.start1, self.end1) if self.forward else (A - self.end1, A - self.start1)
        self.line1 = "".join(b[1] for b in self.blocks)
        self.middle = "".join(b[2] for b in self.blocks)
        self.line2 = "".join(b[3] for b in self.blocks)
        self.columns = len(self.line1)
        self.identities = self.middle.count("|")
        self.transitions = self.middle.count(":")
        self.transversions = self.middle.count(".")
        self.mismatches = self.transitions + self.transversions
        self.gap_cols1 = sum(1 for a, b in zip(self.line1, self.line2) if b == "-" and a != "-")
        self.gap_cols2 = sum(1 for a, b in zip(self.line1, self.line2) if a == "-" and b != "-")
        self.gap_cols = self.gap_cols1 + self.gap_cols2
        # Gap runs: maximal runs of gap columns of either kind.
        kinds = ["S" if a != "-" and b != "-" else ("1" if b == "-" else "2")
                 for a, b in zip(self.line1, self.line2)]
        self.gap_runs = [run for run in re.findall(r"[12]+", "".join(kinds))]
        # The PSL partition of the substitution columns: N on either side;
        # else identities, repeats when the first letter is lower case; else
        # mismatches.
        self.psl_matches = self.psl_rep_matches = self.psl_mismatches = self.psl_n_count = 0
        for x, s, y in zip(self.line1, self.middle, self.line2):
            if x == "-" or y == "-":
                continue
            if x in "Nn" or y in "Nn":
                self.psl_n_count += 1
            elif s != "|":
                self.psl_mismatches += 1
            elif x.islower():
                self.psl_rep_matches += 1
            else:
                self.psl_matches += 1
        # PSL blocks from the columns: (first start on the MA's strand, second start, size).
        self.psl_blocks = []
        q = t = size = 0
        pos1, pos2 = self.start1, self.start2
        for kind in kinds:
            if kind == "S":
                if size == 0:
                    q, t = pos1, pos2
                size += 1
            elif size:
                self.psl_blocks.append((q, t, size))
                size = 0
            pos1 += kind != "2"
            pos2 += kind != "1"
        if size:
            self.psl_blocks.append((q, t, size))


def parse_text(text):
    """Splits -d 0 or -d 1 output into Alignment records (lines only; call
    derive() on each). Returns (alignments, problems)."""
    alignments, problems = [], []
    lines = text.split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    else:
        problems.append("output does not end with a newline")
    k = 0
    while k < len(lines):
        line = lines[k]
        if not line.startswith("*("):
            problems.append("line %d: expected an alignment's position line, got %r" % (k + 1, line))
            k += 1
            continue
        a = Alignment(line)
        alignments.append(a)
        k += 1
        if k < len(lines) and lines[k].startswith("* \""):
            a.name_line, a.score_line, a.triplet_line = (lines[k:k + 3] + [None] * 3)[:3]
            k += 3
            if k >= len(lines) or lines[k] != "":
                problems.append("line %d: no empty line after the statistics block" % (k + 1))
            k += 1
            while k < len(lines) and not lines[k].startswith("*("):
                block = lines[k:k + 5]
                if len(block) < 5:
                    problems.append("line %d: truncated text block" % (k + 1))
                    k = len(lines)
                    break
                a.blocks.append(tuple(block))
                k += 5
                if k >= len(lines) or lines[k] != "":
                    problems.append("line %d: no empty line after a text block" % (k + 1))
                k += 1
    return alignments, problems


# ---------------------------------------------------------------- checks of one alignment

def number_width(v):
    return len(str(v))


def expected_rulers(a):
    """The two rulers of every block, rebuilt from the columns."""
    A = a.size1
    pos1, pos2 = a.start1, a.start2     # next letter's MA position
    rulers = []
    col = 0
    cells = [[None] * 81, [None] * 81]

    def flush():
        out = []
        for r in cells:
            c = col
            if r[c] is not None and r[c] != " ":
                blanks = [j for j in range(1, c) if r[j] == " "]
                c = blanks[-1] if blanks else 0
            out.append("".join(r[:c]))
        rulers.append(tuple(out))

    for x, y in zip(a.line1, a.line2):
        for side, letter in ((0, x), (1, y)):
            r = cells[side]
            if letter != "-":
                if side == 0:
                    shown = pos1 + 1 if a.forward else A - pos1
                else:
                    shown = pos2 + 1
                if shown % 10 == 0 and number_width(shown) + col <= 79:
                    mark = "|%d" % shown
                    r[col:col + len(mark)] = list(mark)
                    continue
            if r[col] is None:
                r[col] = " "
        pos1 += x != "-"
        pos2 += y != "-"
        col += 1
        if col == 80:
            flush()
            col = 0
            cells = [[None] * 81, [None] * 81]
    if col:
        flush()
    return rulers


def check_alignment(a, first, second, lam, K, m, n, scoring=None, share=None):
    """Faults of one -d 1 alignment against the inputs (and, given the
    scoring, of its score against its columns)."""
    out = []
    say = out.append
    chunk1 = next((s for name, s in first if name == a.name1 and len(s) == a.size1), None)
    chunk2 = next((s for name, s in second if name == a.name2 and len(s) == a.size2), None)
    if chunk1 is None:
        say("first-file chunk \"%s\" of %d bp is not in the first file" % (a.name1, a.size1))
    if chunk2 is None:
        say("second-file chunk \"%s\" of %d bp is not in the second file" % (a.name2, a.size2))
    if not (0 <= a.start1 < a.end1 <= a.size1):
        say("first-sequence interval [%d, %d) not inside the chunk of %d bp" % (a.start1, a.end1, a.size1))
    if not (0 <= a.start2 < a.end2 <= a.size2):
        say("second-sequence interval [%d, %d) not inside the chunk of %d bp" % (a.start2, a.end2, a.size2))
    if (a.len1, a.len2) != (a.end1 - a.start1, a.end2 - a.start2):
        say("s: %d/%d but the positions span %d/%d" % (a.len1, a.len2, a.end1 - a.start1, a.end2 - a.start2))
    # Shape of the blocks.
    for k, (r1, l1, mid, l2, r2) in enumerate(a.blocks):
        width = len(l1)
        if not (len(mid) == len(l2) == width and 1 <= width <= 80):
            say("block %d: lines of %d, %d, %d columns" % (k + 1, len(l1), len(mid), len(l2)))
        if k + 1 < len(a.blocks) and width != 80:
            say("block %d of %d has %d columns, not 80" % (k + 1, len(a.blocks), width))
    if not a.blocks:
        say("no alignment text")
        return out
    # Columns.
    for c, (x, s, y) in enumerate(zip(a.line1, a.middle, a.line2)):
        if x == "-" and y == "-":
            say("column %d is a gap on both sides" % (c + 1))
        elif x == "-" or y == "-":
            if s != " ":
                say("gap column %d has middle symbol %r" % (c + 1, s))
        elif x not in CODE or y not in CODE:
            say("column %d holds %r / %r" % (c + 1, x, y))
        elif s != middle_symbol(x, y):
            say("column %d: %s against %s shown as %r, not %r" % (c + 1, x, y, s, middle_symbol(x, y)))
        if len(out) > 5:
            return out
    # Letters against the inputs.
    letters1, letters2 = a.line1.replace("-", ""), a.line2.replace("-", "")
    if chunk1 is not None:
        seq1 = chunk1 if a.forward else revcomp(chunk1)
        want = seq1[a.start1:a.end1]
        if letters1 != want:
            say("first-sequence letters differ from the chunk at %s:\n  text:  %s\n  chunk: %s"
                % (a.first_line, excerpt(letters1, want), excerpt(want, letters1)))
    if chunk2 is not None:
        want = chunk2[a.start2:a.end2]
        if letters2 != want:
            say("second-sequence letters differ from the chunk at %s:\n  text:  %s\n  chunk: %s"
                % (a.first_line, excerpt(letters2, want), excerpt(want, letters2)))
    # Statistics line against the columns.
    if (a.ts, a.tv) != (a.transitions, a.transversions):
        say("ts : %d tv : %d, but the text has %d ':' and %d '.' columns"
            % (a.ts, a.tv, a.transitions, a.transversions))
    frames = [0, 0, 0]
    pos1 = a.start1
    for x, s in zip(a.line1, a.middle):
        if s in ":.":
            frames[pos1 % 3] += 1
        pos1 += x != "-"
    if a.mut != frames:
        say("mutations per triplet %s, the text gives %s" % (a.mut, frames))
    prob = single(triplet_probability(*a.mut))
    if not (close(a.triplet, prob, 0.006) or max(a.triplet, prob) < 1.5e-45):
        say("triplet probability printed %.2e, expected %.2e" % (a.triplet, prob))
    if scoring is not None and scoring.ok:
        want = scoring.columns(a.line1, a.line2)
        if want is not None and want != a.score:
            say("score = %d, but the columns score %d" % (a.score, want))
    ev, ev_slack, bits, bits_slack = expected_scores(a.score, lam, K, m, n, share)
    if bits is not None:
        if abs(a.bitscore - bits) > 0.005 + 1e-7 * abs(bits) + bits_slack:
            say("bitscore %.2f, but score %d gives %.4f" % (a.bitscore, a.score, bits))
        if not agrees(a.evalue, ev, 6, ev_slack):
            say("E-value %g, but score %d gives %g" % (a.evalue, a.score, ev))
    # Rulers rebuilt from the columns.
    for k, (want, block) in enumerate(zip(expected_rulers(a), a.blocks)):
        for which, got, exp in (("first", block[0], want[0]), ("second", block[4], want[1])):
            if got != exp:
                say("block %d: %s ruler\n  got      %r\n  expected %r" % (k + 1, which, got, exp))
    return out


def excerpt(s, other):
    """s around its first difference with other."""
    k = next((i for i, (x, y) in enumerate(zip(s, other)) if x != y), min(len(s), len(other)))
    lo = max(0, k - 10)
    return "...%s[%s]... (difference at letter %d of %d)" % (s[lo:k], s[k:k + 10], k + 1, len(s))


def close(a, b, rel, absolute=0.0):
    return abs(a - b) <= absolute + rel * max(abs(a), abs(b))


def agrees(printed, exact, digits, slack):
    """printed is exact, known within slack, written with `digits`
    significant digits."""
    if exact == 0 or printed == 0:
        return abs(printed - exact) <= slack + 1e-300
    unit = 10 ** (math.floor(math.log10(abs(exact))) - digits + 1)
    return abs(printed - exact) <= 0.5 * unit * 1.001 + slack


# ---------------------------------------------------------------- the other forms

def identity(a):
    return 100 - (a.mismatches + a.gap_cols) * 2 / (a.len1 + a.len2 + a.gap_cols) * 100


def table_rows(text, mode, problems):
    """The data rows of a -d 2..5 output as field lists, with the track
    lines of 4 and 5 as ('track', name) entries."""
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()
    else:
        problems.append("-d %d: output does not end with a newline" % mode)
    if mode in HEADERS:
        if not lines or lines[0] + "\n" != HEADERS[mode]:
            problems.append("-d %d: header %r, expected %r" % (mode, lines[:1], HEADERS[mode]))
        else:
            lines = lines[1:]
    rows = []
    for line in lines:
        t = re.match(r'^track name="(.*)" description="empty"$', line)
        if mode in (4, 5) and t:
            rows.append(("track", t.group(1)))
        else:
            rows.append(line.split("\t"))
    return rows


def first_pair(a, mode):
    """The first-file coordinates as mode prints them."""
    A = a.size1
    if a.forward:
        return {2: (a.start1 + 1, a.end1), 3: (a.start1 + 1, a.end1), 4: (a.start1, a.end1),
                5: (a.start1, a.end1)}[mode]
    return {2: (A - a.end1 + 1, A - a.start1), 3: (A - a.end1 + 1, A - a.start1),
            4: (A - a.end1, A - a.start1), 5: (A - a.end1, A - a.start1)}[mode]


def check_row(a, mode, f, lam, K, m, n, share=None):
    """Faults of one row of form `mode` against the alignment a of -d 1."""
    out = []
    say = out.append
    want_fields = {2: 12, 3: 9, 4: 9, 5: 21}[mode]
    if len(f) != want_fields:
        return ["%d fields, expected %d: %r" % (len(f), want_fields, "\t".join(f))]
    try:
        ints = lambda idx: [int(f[k]) for k in idx]  # noqa: E731
        ev, ev_slack, bits, bits_slack = expected_scores(a.score, lam, K, m, n, share)
        q1, q2 = first_pair(a, mode)
        if mode == 2:
            if (f[0], f[1]) != (a.name1, a.name2):
                say("ids %s / %s, expected %s / %s" % (f[0], f[1], a.name1, a.name2))
            if abs(float(f[2]) - identity(a)) > 0.0051:
                say("identity %s, the text gives %.4f" % (f[2], identity(a)))
            got = ints(range(3, 10))
            s = (a.start2 + 1, a.end2) if a.forward else (a.end2, a.start2 + 1)
            want = [a.columns, a.mismatches, len(a.gap_runs), q1, q2, s[0], s[1]]
            names = ["alignment length", "mismatches", "gap openings", "q. start", "q. end", "s. start", "s. end"]
            for name, g, w in zip(names, got, want):
                if g != w:
                    say("%s %d, expected %d" % (name, g, w))
            numeric(say, "e-value", f[10], ev, 2, ev_slack)
            numeric(say, "bit score", f[11], bits, 3, bits_slack)
        elif mode == 3:
            got = ints(range(0, 6))
            want = [q1, q2, a.start2 + 1, a.end2, a.len1, a.len2]
            names = ["q. start", "q. end", "s. start", "s. end", "q. length", "s. length"]
            for name, g, w in zip(names, got, want):
                if g != w:
                    say("%s %d, expected %d" % (name, g, w))
            if f[6] != a.strand:
                say("strand %r, expected %r" % (f[6], a.strand))
            numeric(say, "bit score", f[7], bits, 6, bits_slack)
            numeric(say, "e-value", f[8], ev, 6, ev_slack)
        elif mode == 4:
            if f[0] != a.name1:
                say("chunk %s, expected %s" % (f[0], a.name1))
            s1, e1, s2, e2 = int(f[1]), int(f[2]), int(f[4]), int(f[5])
            if not (0 <= s1 < e1 <= a.size1):
                say("interval [%d, %d) is not 0-based half-open inside the chunk of %d bp" % (s1, e1, a.size1))
            if not (0 <= s2 < e2 <= a.size2):
                say("second interval [%d, %d) not inside the chunk of %d bp" % (s2, e2, a.size2))
            if (s1, e1, s2, e2) != (q1, q2, a.start2, a.end2):
                say("intervals %d-%d / %d-%d, expected %d-%d / %d-%d"
                    % (s1, e1, s2, e2, q1, q2, a.start2, a.end2))
            if f[3] != ("+" if a.forward else "-"):
                say("strand %r" % f[3])
            numeric(say, "bit score", f[6], bits, 3, bits_slack)
            numeric(say, "e-value", f[7], ev, 2, ev_slack)
            if abs(float(f[8]) - identity(a)) > 0.0051:
                say("identity %s, the text gives %.4f" % (f[8], identity(a)))
        else:
            out.extend(check_psl(a, f))
    except ValueError as err:
        say("unreadable field: %s in %r" % (err, "\t".join(f)))
    return out


def numeric(say, name, text, exact, digits, slack):
    if exact is not None and not agrees(float(text), exact, digits, slack):
        say("%s %s, expected %.*g" % (name, text, digits, exact))


def psl_list(text, comma_last=True):
    if comma_last:
        if not text.endswith(","):
            raise ValueError("list %r does not end with a comma" % text)
        text = text[:-1]
    return [int(x) for x in text.split(",")] if text else []


def check_psl(a, f):
    """PSL format invariants, then agreement with the text."""
    out = []
    say = out.append
    (matches, mism, rep, ncount, qni, qbi, tni, tbi) = (int(x) for x in f[0:8])
    strand, qname, qsize, qstart, qend = f[8], f[9], int(f[10]), int(f[11]), int(f[12])
    tname, tsize, tstart, tend, count = f[13], int(f[14]), int(f[15]), int(f[16]), int(f[17])
    sizes, qstarts, tstarts = psl_list(f[18]), psl_list(f[19]), psl_list(f[20])
    # Invariants of the format.
    if not (count == len(sizes) == len(qstarts) == len(tstarts)):
        say("block count %d but lists of %d, %d, %d" % (count, len(sizes), len(qstarts), len(tstarts)))
        return out
    if sum(sizes) != matches + mism + rep + ncount:
        say("block sizes add up to %d, matches + misMatches + repMatches + nCount = %d"
            % (sum(sizes), matches + mism + rep + ncount))
    if any(z <= 0 for z in sizes):
        say("a block of size <= 0: %s" % f[18])
    if strand not in "+-" or len(strand) != 1:
        say("strand %r" % strand)
    if not (0 <= qstart < qend <= qsize and 0 <= tstart < tend <= tsize):
        say("q %d-%d of %d or t %d-%d of %d out of range" % (qstart, qend, qsize, tstart, tend, tsize))
    # Query blocks are on the query's strand: on its reverse complement for '-'.
    qs_lo, qs_hi = (qstart, qend) if strand == "+" else (qsize - qend, qsize - qstart)
    for k in range(count):
        if k and (qstarts[k] < qstarts[k - 1] + sizes[k - 1] or tstarts[k] < tstarts[k - 1] + sizes[k - 1]):
            say("block %d starts before block %d ends (q %s, t %s)" % (k + 1, k, f[19], f[20]))
            break
    if count:
        if qstarts[0] != qs_lo or qstarts[-1] + sizes[-1] != qs_hi:
            say("query blocks span %d-%d, the query range is %d-%d on its strand"
                % (qstarts[0], qstarts[-1] + sizes[-1], qs_lo, qs_hi))
        if tstarts[0] != tstart or tstarts[-1] + sizes[-1] != tend:
            say("target blocks span %d-%d, the target range is %d-%d"
                % (tstarts[0], tstarts[-1] + sizes[-1], tstart, tend))
    if qend - qstart != sum(sizes) + qbi:
        say("query span %d != block sizes %d + query inserted bases %d" % (qend - qstart, sum(sizes), qbi))
    if tend - tstart != sum(sizes) + tbi:
        say("target span %d != block sizes %d + target inserted bases %d" % (tend - tstart, sum(sizes), tbi))
    if count - 1 > qni + tni:
        say("%d blocks, but only %d + %d insertions between them" % (count, qni, tni))
    # Agreement with the text.
    q1, q2 = first_pair(a, 5)
    want = [("matches", matches, a.psl_matches), ("misMatches", mism, a.psl_mismatches),
            ("repMatches", rep, a.psl_rep_matches), ("nCount", ncount, a.psl_n_count),
            ("qBaseInsert", qbi, a.gap_cols1), ("tBaseInsert", tbi, a.gap_cols2),
            ("insertions", qni + tni, len(a.gap_runs)),
            ("qSize", qsize, a.size1), ("qStart", qstart, q1), ("qEnd", qend, q2),
            ("tSize", tsize, a.size2), ("tStart", tstart, a.start2), ("tEnd", tend, a.end2)]
    for name, got, exp in want:
        if got != exp:
            say("%s %d, the text gives %d" % (name, got, exp))
    runs_with = lambda kind: sum(1 for r in a.gap_runs if kind in r)  # noqa: E731
    runs_only = lambda kind: sum(1 for r in a.gap_runs if set(r) == {kind})  # noqa: E731
    if not runs_only("1") <= qni <= runs_with("1"):
        say("qNumInsert %d outside %d..%d (gap runs holding query letters)" % (qni, runs_only("1"), runs_with("1")))
    if not runs_only("2") <= tni <= runs_with("2"):
        say("tNumInsert %d outside %d..%d (gap runs holding target letters)" % (tni, runs_only("2"), runs_with("2")))
    if (qname, tname, strand) != (a.name1, a.name2, "+" if a.forward else "-"):
        say("names/strand %s %s %s" % (qname, tname, strand))
    blocks = list(zip(qstarts, tstarts, sizes))
    if blocks != a.psl_blocks:
        say("blocks (qStart, tStart, size) %s, the text gives %s" % (blocks[:6], a.psl_blocks[:6]))
    return out


# ---------------------------------------------------------------- all forms of one run

def check_forms(run, files, args=(), selected=False, names=None, max_reported=20):
    """Runs vesk on `files` with `args` in every form -d 0..5 and returns the
    list of faults. `names` are the file names as vesk sees them (for the
    chunk of a header-less file)."""
    problems = []
    first = read_fasta(files[0], names[0] if names else None)
    second = read_fasta(files[-1], names[-1] if names else None) if len(files) > 1 else first
    results = {}
    for mode in range(6):
        out, err, status = run(list(args) + ["-d", str(mode)] + list(names or files))
        if status != 0:
            problems.append("-d %d: exit status %d\n%s" % (mode, status, err[-2000:]))
        results[mode] = (out, err)
    lam, K = report_values(results[1][1])
    if lam is None or K is None:
        problems.append("-d 1: no gapped lambda/K in the run report")
    scoring = Scoring(results[1][1], full_matrix(list(args)))
    if not scoring.ok:
        problems.append("-d 1: no scoring table in the run report")
    n = sum(len(s) for _, s in second)
    # Both strands searched: the first side of the search space counts twice.
    both = strands(list(args))
    share = report_share(results[1][1], n, both)
    # With one file and several chunks, the first side is the whole file too.
    whole = selected or len(first) == 1
    reports = {mode: stable_report(results[mode][1], counters=whole) for mode in range(6)}
    for mode in range(1, 6):
        if reports[mode] != reports[0]:
            problems.append("-d %d: the run report differs from that of -d 0" % mode)

    alignments, parse_problems = parse_text(results[1][0])
    problems.extend("-d 1: " + p for p in parse_problems)
    faults = 0
    for k, a in enumerate(alignments):
        try:
            a.derive()
        except (ValueError, AttributeError) as err:
            problems.append("-d 1 alignment %d (%s): %s" % (k + 1, a.first_line, err))
            a.p = None
            continue
        m = both * (a.size1 if selected else sum(len(s) for _, s in first))
        found = check_alignment(a, first, second, lam, K, m, n, scoring, share)
        if found:
            faults += 1
            if faults <= max_reported:
                problems.append("-d 1 alignment %d %s:\n    %s" % (k + 1, a.first_line, "\n    ".join(found)))
    if faults > max_reported:
        problems.append("-d 1: %d more alignments with faults" % (faults - max_reported))
    usable = [a for a in alignments if a.p is not None]
    if len(usable) != len(alignments):
        return problems
    problems.extend("-d 1: " + p for p in monotone_faults(alignments))
    cut = evalue_threshold(list(args))
    above = [a.first_line for a in alignments if a.evalue > cut * (1 + 1e-5)]
    if above:
        problems.append("-d 1: %d alignments with an E-value above -E %g, e.g. %s" % (len(above), cut, above[0]))

    # -d 0: exactly the position lines of -d 1.
    d0 = results[0][0]
    want = "".join(a.first_line + "\n" for a in alignments)
    if d0 != want:
        problems.append("-d 0 is not the position lines of -d 1:\n" + first_difference(want, d0))

    for mode in (2, 3, 4, 5):
        rows = table_rows(results[mode][0], mode, problems)
        data = [r for r in rows if r[0] != "track"]
        if len(data) != len(alignments):
            problems.append("-d %d: %d rows for %d alignments of -d 1" % (mode, len(data), len(alignments)))
        if mode in (4, 5):
            # A track line first and at every change of first-file chunk.
            previous = None
            k = 0
            for r in rows:
                if r[0] == "track":
                    if k < len(alignments) and (r[1] != alignments[k].name1 or previous == r[1]):
                        problems.append("-d %d: track line %r before alignment %d of chunk %s"
                                        % (mode, r[1], k + 1, alignments[k].name1))
                    previous = r[1]
                    continue
                if k < len(alignments) and previous != alignments[k].name1:
                    problems.append("-d %d: no track line before alignment %d (chunk %s)"
                                    % (mode, k + 1, alignments[k].name1))
                    previous = alignments[k].name1
                k += 1
        faults = 0
        for k, (a, f) in enumerate(zip(alignments, data)):
            m = both * (a.size1 if selected else sum(len(s) for _, s in first))
            found = check_row(a, mode, f, lam, K, m, n, share)
            if found:
                faults += 1
                if faults <= max_reported:
                    problems.append("-d %d row %d (%s):\n    %s" % (mode, k + 1, a.first_line, "\n    ".join(found)))
        if faults > max_reported:
            problems.append("-d %d: %d more rows with faults" % (mode, faults - max_reported))
    return problems


def monotone_faults(alignments):
    """E-value and bit score must be one monotone function of the score
    (alignments of one size of search space): a higher score never has a
    larger E-value or a smaller bit score."""
    out = []
    by_space = {}
    for a in alignments:
        by_space.setdefault(a.size1, []).append(a)
    for group in by_space.values():
        group.sort(key=lambda a: a.score)
        for lo, hi in zip(group, group[1:]):
            if hi.score > lo.score and (hi.evalue > lo.evalue or hi.bitscore < lo.bitscore):
                out.append("score %d has E %g, bits %.2f; score %d has E %g, bits %.2f"
                           % (lo.score, lo.evalue, lo.bitscore, hi.score, hi.evalue, hi.bitscore))
    return out[:5]


def first_difference(want, got):
    w, g = want.splitlines(), got.splitlines()
    for k in range(max(len(w), len(g))):
        x = w[k] if k < len(w) else "<none>"
        y = g[k] if k < len(g) else "<none>"
        if x != y:
            return "  line %d: expected %r\n           got      %r" % (k + 1, x, y)
    return "  (no line differs)"
