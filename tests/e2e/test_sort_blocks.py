"""Sort requests 80 to 88 order blocks of alignments that share a first-file
record and a second-file record by their best alignment. With more records in
the first file (four) than in the second (two), every record pair must still
form one block: each pair's alignments together, in decreasing key within the
pair, and the pairs in decreasing key of their first alignment."""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402

state = [8080]
first = [e2e.random_letters(2500, state) for _ in range(4)]
# Copies of pieces of first-file record c1 in second-file record c2, two per
# pair. The lengths give every pair its own best score and set the fault that
# a key shared by the pairs (0, 1) and (2, 0) would show: the records of q1
# score above 1024 and those pairs below, so one radix pass brings the two
# blocks together, and (2, 1) ranks between them.
lengths = {(0, 0): (400, 90), (0, 1): (70, 55), (1, 0): (500, 100), (1, 1): (300, 60),
           (2, 0): (95, 60), (2, 1): (82, 58), (3, 0): (200, 65), (3, 1): (600, 110)}
second = [[], []]
for (c1, c2), sizes in sorted(lengths.items()):
    for k, size in enumerate(sizes):
        start = 100 + 1200 * k + 37 * c2
        piece = list(first[c1][start:start + size])
        for j in range(5, len(piece), 13):   # a few substitutions
            piece[j] = "ACGT"[("ACGT".index(piece[j]) + 2) % 4]
        second[c2].append("".join(piece))
        second[c2].append(e2e.random_letters(150, state))

work = e2e.temp_dir()
a = e2e.write_fasta(work, "a.fa", "".join(">q%d\n%s\n" % (k, s) for k, s in enumerate(first)))
b = e2e.write_fasta(work, "b.fa", "".join(">t%d\n%s\n" % (k, "".join(s)) for k, s in enumerate(second)))


def faults(alignments, key):
    """Where the written order breaks the block rule."""
    out = []
    blocks = []     # [(pair, [keys])]
    for al in alignments:
        pair = (al.name1, al.name2)
        if blocks and blocks[-1][0] == pair:
            blocks[-1][1].append(key(al))
        else:
            blocks.append((pair, [key(al)]))
    seen = [pair for pair, _ in blocks]
    for pair in set(seen):
        if seen.count(pair) > 1:
            out.append("record pair %s/%s split into %d blocks" % (pair + (seen.count(pair),)))
    for pair, keys in blocks:
        if keys != sorted(keys, reverse=True):
            out.append("block %s/%s not in decreasing key: %s" % (pair + (keys,)))
    firsts = [keys[0] for _, keys in blocks]
    if firsts != sorted(firsts, reverse=True):
        out.append("blocks not in decreasing key of their best alignment: %s"
                   % ["%s/%s:%d" % (p + (k[0],)) for p, k in blocks])
    return out


keys = {"80": lambda al: al.score,
        # entropy * score in single precision; the text shows the entropy to 6 digits.
        "83": lambda al: int(oc.single(float(al.score)) * oc.single(al.entropy))}
for sort, key in keys.items():
    out, err, status = e2e.run(["-s", sort, a, b])
    alignments, problems = oc.parse_text(out)
    for al in alignments:
        al.derive()
    problems += faults(alignments, key)
    pairs = {(al.name1, al.name2) for al in alignments}
    e2e.check("-s %s: %d alignments of %d record pairs, one block per pair, in order"
              % (sort, len(alignments), len(pairs)),
              status == 0 and len(pairs) == 8 and not problems, "\n".join(problems) + "\n" + err[-300:])

e2e.finish()
