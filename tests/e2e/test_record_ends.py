"""With a chain thread beside the scan, the end of a second-file record is
handed to that thread while the scan goes on with the next record. The result
must be the one where the strand worker ends each record itself (-P 2 leaves
no room for a chain thread): the same alignments, with their records, in the
same order, the same counters and the same -O threshold raises. The second
file has many short records, most holding a mutated piece of the first file
(some reverse-complemented), and one record long enough for hand-overs within
it; under -O 100 the thresholds are raised while later records are scanned."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402


state = [4242]
first = e2e.random_letters(120000, state)
records = []
for k in range(60):
    length = 700 + (k * 977) % 5000
    if k == 37:
        length = 70000
    letters = list(e2e.random_letters(length, state))
    if k % 3 != 2:
        start = (k * 7919) % (len(first) - 4000)
        size = min(length - 100, 300 + (k * 131) % 3000)
        piece = e2e.mutated(first[start:start + size], state, 7)
        if k % 4 == 1:
            piece = e2e.reverse_complement(piece)
        letters[50:50 + len(piece)] = piece
    records.append(">r%d\n%s\n" % (k, "".join(letters)))

work = e2e.temp_dir()
a = e2e.write_fasta(work, "a.fa", ">a\n" + first + "\n")
b = e2e.write_fasta(work, "b.fa", "".join(records))

for name, options in [("defaults", []), ("-O 100 raises the thresholds", ["-O", "100", "-d", "3"])]:
    alone = e2e.run(["-P", "2"] + options + [a, b])
    e2e.expect(name + ": the strand workers end the records", alone, status=0)
    e2e.check(name + ": alignments in many records", len({line.split()[1] for line in alone[0].splitlines()
                                                           if line.startswith(">")}) > 1 or alone[0].count("\n") > 40,
              alone[0][:500])
    if "-O" in options:
        e2e.check(name + ": the limit is reached", "-O limit reached" in alone[1], alone[1][-2000:])
    for cap in ["8", "15"]:
        beside = e2e.run(["-P", cap] + options + [a, b])
        e2e.expect("%s: -P %s (chain threads end the records) gives the same stdout" % (name, cap), beside,
                   stdout=alone[0], status=0)
        e2e.check("%s: -P %s gives the same report" % (name, cap),
                  oc.stable_report(alone[1]) == oc.stable_report(beside[1]),
                  e2e._diff("report", oc.stable_report(alone[1]), oc.stable_report(beside[1])))

e2e.finish()
