"""-O caps the alignments written: a capped run writes the best alignment only
and says on standard error how many it left out, so that a cut result is never
silent; an uncapped run says nothing."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

STATE = [12345]
QUERY = e2e.random_letters(1000, STATE)
# The second file holds query 101..400 reversed and complemented, then query 601..900 as it is.
TARGET = (e2e.random_letters(200, STATE) + e2e.reverse_complement(QUERY[100:400]) +
          e2e.random_letters(200, STATE) + QUERY[600:900] + e2e.random_letters(200, STATE))

TMP = e2e.temp_dir()
FIRST = e2e.write_fasta(TMP, "query.fa", ">query\n" + QUERY + "\n")
SECOND = e2e.write_fasta(TMP, "target.fa", ">target\n" + TARGET + "\n")


def rows(mode, extra=()):
    out, err, status = e2e.run(["-d", str(mode)] + list(extra) + [FIRST, SECOND])
    lines = [line for line in out.splitlines() if not line.startswith(("#", "track"))]
    return lines, out, err, status


full, _, err, status = rows(3)
e2e.check("the search finds both copies", status == 0 and len(full) >= 2, "status %d, %d lines" % (status, len(full)))
e2e.check("no warning when nothing is left out", "-O limit" not in err, err)

# -O 1: one alignment, the best, and a warning saying how many were left out
# (the cap also bounds the search, so the count is that of the capped run).
capped, _, err, status = rows(3, ["-O", "1"])
e2e.check("-O 1 writes the first alignment", status == 0 and capped == full[:1], "%s" % capped)
match = re.search(r'\* Warning : "-O limit reached => (\d+) alignments? not written" \n', err)
e2e.check("-O 1 says how many are left out", match is not None and int(match.group(1)) >= 1, err)
if match is not None:
    left = int(match.group(1))
    e2e.check("-O 1 warning in the singular for one", (left == 1) == (" alignment not" in match.group(0)))

e2e.finish()
