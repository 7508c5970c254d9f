"""The memory budget decides how the first file is indexed, never what is
found. VESK_MEMORY_MIB=1 leaves room for nothing: the diagonal tables are then
of the indexed length instead of a power of two (a hit's diagonal folded
modulo a size that is not one), the two strands run one after the other and
one chunk worker searches every group while the others leave. Each run must
give the stdout and counter totals of the unconstrained run.

The first record is long enough that its exact tables (three blocks of 65536
slots) are smaller than the power of two, and the second file long enough
that the scanned diagonals pass the table size several times over, so that
the folding wraps at every position and at both ends of a neighbour search."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

state = [1616]
genome = list(e2e.random_letters(120000, state))
# Repeats within the genome, for the comparison of the file with itself.
for piece, where in ((genome[1000:5000], 70000), (e2e.reverse_complement("".join(genome[20000:23000])), 100000)):
    genome[where:where + len(piece)] = e2e.mutated("".join(piece), state, 10)
genome = "".join(genome)
second = list(e2e.random_letters(400000, state))
planted = [
    (genome[1000:9000], 5000),
    (e2e.reverse_complement(genome[40000:46000]), 90000),
    (genome[110000:119900], 200000),
    (genome[60000:64000] * 3, 330000),
]
for piece, where in planted:
    second[where:where + len(piece)] = e2e.mutated(piece, state, 12)
second = "".join(second)
records = [("r%d" % k, e2e.at_rich_letters(3000 + 700 * k, state)) for k in range(9)]

work = e2e.temp_dir()
one = e2e.write_fasta(work, "one.fa", ">g\n%s\n" % genome)
target = e2e.write_fasta(work, "target.fa", ">s1\n%s\n>s2\n%s\n" % (second[:250000], second[250000:]))
many = e2e.write_fasta(work, "many.fa", "".join(">%s\n%s\n" % r for r in records))
many_target = e2e.write_fasta(work, "many_target.fa", ">m\n%s\n" % "".join(
    e2e.mutated(letters[200:2200], state, 9) + e2e.at_rich_letters(500, state) for _, letters in records))

# name, arguments, extra environment of both runs, budgets (MiB) to compare
# with the unconstrained run. 2 MiB admits about two of the five groups at
# once: a worker refused after a group waits for another to end, or takes a
# later group that fits beside those searched.
cases = [
    ("one record, two scanned records", [one, target], {}, ["1"]),
    ("single-hit criterion", ["-c", "1", one, target], {}, ["1"]),
    ("one record against itself", ["-d", "2", one], {}, ["1"]),
    ("many records in groups of two", [many, many_target], {"VESK_GROUP_RECORDS": "2"}, ["1", "2"]),
    ("many records, one chain thread, -P 2", ["-P", "2", many, many_target],
     {"VESK_GROUP_RECORDS": "3", "VESK_CHAIN_THREADS": "1"}, ["1"]),
]
for name, args, env, budgets in cases:
    free = e2e.run(args, env=env)
    e2e.expect(name + ": runs", free, status=0)
    e2e.check(name + ": alignments found", free[0].count("\n") >= 3, free[0][:400])
    for mib in budgets:
        tight = e2e.run(args, env=dict(env, VESK_MEMORY_MIB=mib))
        e2e.expect("%s: the same stdout under a budget of %s MiB" % (name, mib), tight, stdout=free[0], status=0)
        e2e.check(name + ": the same counter totals", e2e.counter_totals(tight[1]) == e2e.counter_totals(free[1]),
                  "%s\n%s" % (e2e.counter_totals(free[1]), e2e.counter_totals(tight[1])))

# VESK_MEMORY_MIB out of range: an error before the -o file is opened.
e2e.expect_count_refused("VESK_MEMORY_MIB", "MiB", 1 << 24, ("0", "16777217", "1.5"), [one, target], work)

e2e.finish()
