"""The search end to end, on the planted homologies of tests/data/srch_*.fa
(written by make_fixtures.py, whose constants give the planted coordinates):
each case runs vesk, reads the alignments of -d 1 and compares them with the
plant, with a diff on failure. The report on standard error has clock lines,
so only its stable lines are compared."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402
import make_fixtures as fx  # noqa: E402

e2e.VESK = os.path.abspath(e2e.VESK)
DATA = os.path.abspath(e2e.DATA)
TOLERANCE = 3   # bases of slack at each end of a planted homology


def run(args):
    """vesk in the data directory, so names in the report are the short ones."""
    return e2e.run(args, cwd=DATA)


def alignments(out):
    """The alignments of a -d 1 output, derived; raises on a malformed text."""
    found, problems = oc.parse_text(out)
    if problems:
        raise ValueError("; ".join(problems[:3]))
    for a in found:
        a.derive()
    return found


def line(strand, name1, r1, name2, r2):
    return "%s %s [%d, %d) / %s [%d, %d)\n" % (strand, name1, r1[0], r1[1], name2, r2[0], r2[1])


def describe(a):
    return line(a.strand, a.name1, a.fwd1, a.name2, (a.start2, a.end2))


def near(r, planted):
    return abs(r[0] - planted[0]) <= TOLERANCE and abs(r[1] - planted[1]) <= TOLERANCE


def overlaps(r, planted):
    return r[0] < planted[1] and planted[0] < r[1]


def compare(name, result, expected, forbidden=(), strands="fr", self_diagonal=None):
    """expected: (strand, name1, first range, name2, second range) planted
    pairs, each to be found exactly once within TOLERANCE. An alignment of
    the same strand that overlaps both ranges of a pair (either way round)
    must be that pair's one alignment; others are chance similarities of the
    random background and are left out. forbidden: (name, range) regions
    that no alignment may touch; strands: the strands allowed at all;
    self_diagonal: in a self-comparison, forward alignments must lie above
    the main diagonal by more than this."""
    out, err, status = result
    problems = []
    if status != 0:
        problems.append("exit status %d\n%s" % (status, err[-1500:]))
    try:
        found = alignments(out)
    except (ValueError, AttributeError) as error:
        e2e.check(name, False, "unreadable output: %s\n%s" % (error, out[:2000]))
        return []

    def touches(a, e):
        one, two = (a.name1, a.fwd1), (a.name2, (a.start2, a.end2))
        sides = [(e[1], e[2]), (e[3], e[4])]
        return a.strand == e[0] and any(
            x[0] == y[0] and overlaps(x[1], y[1]) and u[0] == v[0] and overlaps(u[1], v[1])
            for (x, u) in ((one, two), (two, one)) for (y, v) in (sides, sides[::-1]))

    relevant = [a for a in found if any(touches(a, e) for e in expected) or any(
        (n == a.name1 and overlaps(a.fwd1, r)) or (n == a.name2 and overlaps((a.start2, a.end2), r))
        for n, r in forbidden)]
    # An alignment within the tolerance of a plant is shown as the plant itself.
    shown = []
    for a in relevant:
        match = next((e for e in expected if (a.strand, a.name1, a.name2) == (e[0], e[1], e[3])
                      and near(a.fwd1, e[2]) and near((a.start2, a.end2), e[4])), None)
        shown.append(line(*match) if match else describe(a))
    want = sorted(line(*e) for e in expected)
    if sorted(shown) != want:
        problems.append(e2e._diff("alignments (planted, within %d bases)" % TOLERANCE,
                                  "".join(want), "".join(sorted(shown))))
    for a in found:
        if a.strand not in strands:
            problems.append("alignment on a strand not searched: " + a.first_line)
        if a.strand == "r" and not a.p[0] > a.p[1]:
            problems.append("reverse alignment %s: its first pair should run downward" % a.first_line)
        if self_diagonal is not None and a.forward and a.start2 - a.start1 <= self_diagonal:
            problems.append("self-comparison alignment on or near the main diagonal: " + a.first_line)
    for key in ("* Parameters\n", "* Statistical parameters\n"):
        if key not in err:
            problems.append("the run report lacks %r" % key)
    if "* Error" in err:
        problems.append("stderr has an error:\n" + err[-1500:])
    e2e.check(name, not problems, "\n".join(problems))
    return found


def counter_lines(err, label):
    return [l for l in err.splitlines() if l.startswith("  # " + label)]


Q, FWD, REV = "srch_query.fa", "srch_fwd.fa", "srch_rev.fa"

# Forward strand: the planted pair at its coordinates, nothing else near it.
compare("forward homology found at its planted coordinates",
        run([Q, FWD]), [("f", "query", fx.QUERY, fx.FWD_NAME, fx.TARGET_FWD)])

# Reverse strand: the copy is reverse-complemented in the second file; the
# first-file positions are shown on the forward strand, running downward.
compare("reverse-complemented homology found on the reverse strand",
        run([Q, REV]), [("r", "query", fx.QUERY, "target_reverse_copy", fx.TARGET_REV)])

# Self-comparison of one single-chunk file: the repeat pair once (earlier copy
# as the first sequence), no main diagonal, nothing from the tandem run whose
# period (14) lies within the default -T of 16.
compare("self-comparison finds the repeat once, skips the main diagonal and the tandem run",
        run(["srch_self.fa"]), [("f", "self", fx.SELF_FIRST, "self", fx.SELF_SECOND)],
        forbidden=[("self", fx.TANDEM)], self_diagonal=16)

# -T below the period lets the tandem copies pair on diagonal 14.
period = fx.TANDEM_PERIOD
tandem = ("f", "self", (fx.TANDEM[0], fx.TANDEM[1] - period), "self", (fx.TANDEM[0] + period, fx.TANDEM[1]))
compare("self-comparison with -T 8 pairs the tandem copies 14 bases apart",
        run(["-T", "8", "srch_self.fa"]), [("f", "self", fx.SELF_FIRST, "self", fx.SELF_SECOND), tandem],
        self_diagonal=8)

# -r chooses the strands: one each for 0 and 1, both for 2, and the run with
# both strands is exactly the union of the two single-strand runs.
both_f = ("f", "query", fx.QUERY, "both_strands", fx.BOTH_FWD)
both_r = ("r", "query", fx.QUERY, "both_strands", fx.BOTH_REV)
r0 = run(["-r", "0", Q, "srch_both.fa"])
r1 = run(["-r", "1", Q, "srch_both.fa"])
r2 = run(["-r", "2", Q, "srch_both.fa"])
f0 = compare("-r 0 searches the forward strand only", r0, [both_f], strands="f")
f1 = compare("-r 1 searches the reverse strand only", r1, [both_r], strands="r")
f2 = compare("-r 2 searches both strands", r2, [both_f, both_r])
# The same alignments; their E-values count the two strands searched.
place = lambda a: (a.first_line.split(" Ev: ")[0], a.first_line.split(" s: ")[1])  # noqa: E731
e2e.check("-r 2 gives the union of -r 0 and -r 1",
          sorted(map(place, f2)) == sorted(map(place, f0 + f1)) and f2,
          e2e._diff("alignments", "".join(sorted(a.first_line + "\n" for a in f0 + f1)),
                    "".join(sorted(a.first_line + "\n" for a in f2))))
single = {place(a): a.evalue for a in f0 + f1}
e2e.check("-r 2: twice the E-value of the single-strand runs",
          f2 and all(abs(a.evalue / single[place(a)] - 2) < 1e-4 for a in f2 if place(a) in single),
          str([(a.first_line, single.get(place(a))) for a in f2]))
for label, result, column in (("-r 0", r0, "r:"), ("-r 1", r1, "f:")):
    lines = counter_lines(result[1], "single hit ")
    e2e.check(label + ": the other strand's counters stay 0",
              lines and all(l.split(column)[1].split()[0] == "0" for l in lines), "\n".join(lines))

# A second file of several chunks: a homology cut by a chunk boundary gives
# one alignment per chunk, each inside its chunk (chains never join hits of
# two chunks); the unrelated third chunk gives nothing.
half = fx.SPLIT_QUERY[0] + fx.SPLIT_HALF
split = compare("a homology split by a chunk boundary stays in each chunk",
                run(["srch_split_query.fa", "srch_split.fa"]),
                [("f", "split_query", (fx.SPLIT_QUERY[0], half), fx.SPLIT_LEFT[0], fx.SPLIT_LEFT[1:]),
                 ("f", "split_query", (half, fx.SPLIT_QUERY[1]), fx.SPLIT_RIGHT[0], fx.SPLIT_RIGHT[1:])],
                forbidden=[("unrelated", (0, 800))])
outside = [a.first_line + " in " + a.name2 for a in split if not 0 <= a.start2 < a.end2 <= a.size2]
e2e.check("no alignment runs past its second-file chunk", not outside, "\n".join(outside))

# Several chunks on both sides, both strands: every planted pair in its chunks.
multi = run(["srch_multi_query.fa", "srch_multi_target.fa"])
compare("multi-chunk files: each planted pair found once, in its chunks", multi,
        [("f", "m_q1", (200, 500), "m_t2", (50, 350)),
         ("f", "m_q2", (100, 400), "m_t1", (400, 700)),
         ("r", "m_q2", (600, 900), "m_t2", (650, 950)),
         ("r", "m_q3", (500, 800), "m_t2", (50, 350))])

# Ten runs of the same command: byte-identical standard output whatever the
# thread timing (four chunk workers race for three chunks, two strands each),
# the same stable report lines (up to the per-worker counters, which depend
# on which worker took which chunk), the same status.

def repeat(name, args, first, counters):
    """Nine more runs of args must give first's stdout byte for byte, its
    stable report lines and its status."""
    runs = [first] + [run(args) for _ in range(9)]
    report = lambda r: oc.stable_report(r[1], counters)  # noqa: E731
    differ = [k for k, r in enumerate(runs) if (r[0], report(r), r[2]) != (first[0], report(first), 0)]
    detail = "runs that differ from the first: %s\n" % differ + "".join(
        e2e._diff("stdout", first[0], runs[k][0]) + e2e._diff("report", report(first), report(runs[k]))
        for k in differ[:1])
    e2e.check(name, not differ and first[0].startswith("*("), detail if differ else "no alignment")


repeat("ten runs of multi-chunk files give byte-identical stdout",
       ["srch_multi_query.fa", "srch_multi_target.fa"], multi, counters=False)
repeat("ten self-comparison runs give byte-identical stdout and counters",
       ["-T", "8", "srch_self.fa"], run(["-T", "8", "srch_self.fa"]), counters=True)

e2e.finish()
