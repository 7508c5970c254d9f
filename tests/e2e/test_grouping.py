"""Grouping end to end on the bundled mitochondrial genomes: alignments that
continue each other are joined into fewer, longer ones, and no covered part
of the first genome is lost. -w 0 turns grouping off."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

MITO = [os.path.join(e2e.EXAMPLES, "MT-human.fa"), os.path.join(e2e.EXAMPLES, "MT-orang.fa")]


def intervals(out):
    """First-genome intervals [start, end) of a -d 3 table."""
    rows = [line.split("\t") for line in out.splitlines() if line and not line.startswith("#")]
    return [(int(r[0]) - 1, int(r[1])) for r in rows]


def covered(spans):
    total, reach = 0, -1
    for start, end in sorted(spans):
        if end > reach:
            total += end - max(start, reach)
            reach = end
    return total


plain = intervals(e2e.run(["-d", "3", "-w", "0"] + MITO)[0])
grouped = intervals(e2e.run(["-d", "3"] + MITO)[0])
longest = lambda spans: max(end - start for start, end in spans)  # noqa: E731

e2e.check("-w 0 still finds alignments", len(plain) > 0)
e2e.check("grouping gives fewer alignments", 0 < len(grouped) < len(plain), "%d vs %d" % (len(grouped), len(plain)))
e2e.check("grouping loses no covered length", covered(grouped) >= covered(plain),
          "%d vs %d" % (covered(grouped), covered(plain)))
e2e.check("the longest alignment grows", longest(grouped) > longest(plain),
          "%d vs %d" % (longest(grouped), longest(plain)))
e2e.finish()
