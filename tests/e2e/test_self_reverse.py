"""A single record against itself on the reverse strand: an inverted repeat
is found once (its two copies pair with each other, not twice), with the
coordinates where it was planted, and the forward strand finds nothing."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

STATE = [2024]
COPY = e2e.random_letters(400, STATE)
INVERTED = e2e.reverse_complement(COPY)
# Copy at 1-based 1001..1400, its reverse complement at 2901..3300.
RECORD = (e2e.random_letters(1000, STATE) + COPY + e2e.random_letters(1500, STATE) + INVERTED +
          e2e.random_letters(1000, STATE))
TMP = e2e.temp_dir()
FILE = e2e.write_fasta(TMP, "inverted.fa", ">inverted\n" + RECORD + "\n")
# An extension may run on through a few chance matches of the random flanks.
SLACK = 20


def rows(strands):
    out, _, status = e2e.run(["-d", "3", "-r", strands, FILE])
    found = [line.split("\t") for line in out.splitlines() if line and not line.startswith("#")]
    return status, [(int(r[0]), int(r[1]), int(r[2]), int(r[3]), r[6]) for r in found]


def near(a, b):
    return abs(a - b) <= SLACK


status, reverse = rows("1")
e2e.check("-r 1 exits 0", status == 0)
strong = [r for r in reverse if r[1] - r[0] > 300]
e2e.check("the inverted repeat is found once", len(strong) == 1, str(reverse))
if len(strong) == 1:
    q1, q2, s1, s2, strand = strong[0]
    e2e.check("as a reverse alignment", strand == "r", strand)
    e2e.check("pairing the two planted copies",
              near(q1, 2901) and near(q2, 3300) and near(s1, 1001) and near(s2, 1400), str(strong[0]))
status, forward = rows("0")
e2e.check("-r 0 finds no long alignment", not [r for r in forward if r[1] - r[0] > 100], str(forward))
e2e.finish()
