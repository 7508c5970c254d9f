"""-P caps the threads of a run and never changes its result: -P 1, 2, 3 and
8 give the standard output of the uncapped run byte for byte, on a
multi-record pair (several chunk workers, both strands, chains turned beside
the scan or by the strand worker itself; also with gap costs whose statistics
are estimated before the search) and on self comparisons (one record
with many repeats, whose >1024 alignments are formatted in parts; several
records). Where the thread-limit shim is built, it aborts any run that has more
threads alive at once than its -P; the uncapped run must trip it, which shows
that the check is live. -q drops the progress dots and the report, nothing
else."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402


def fasta(records):
    return "".join(">%s\n%s\n" % (name, letters) for name, letters in records)


state = [1313]
work = e2e.temp_dir()

# Five records of 8 kb against two records that hold diverged copies of pieces
# of them, one copy reverse-complemented.
first = [e2e.random_letters(8000, state) for _ in range(5)]
second = list(e2e.random_letters(70000, state))
for k, (record, start, length, where) in enumerate([(0, 1000, 2000, 5000), (2, 3000, 3000, 30000),
                                                    (4, 500, 4000, 52000), (1, 0, 1500, 64000)]):
    piece = e2e.mutated(first[record][start:start + length], state, 9)
    if k == 2:
        piece = e2e.reverse_complement(piece)
    second[where:where + len(piece)] = piece
second = "".join(second)
pair_a = e2e.write_fasta(work, "a.fa", fasta(("a%d" % k, s) for k, s in enumerate(first)))
pair_b = e2e.write_fasta(work, "b.fa", fasta([("b1", second[:40000]), ("b2", second[40000:])]))

# One record with a 300-base element copied 60 times, some copies reversed.
repeats = e2e.write_fasta(work, "repeats.fa", fasta([("rep", e2e.repeated_element(60, 700, state))]))

SHIM = os.path.join(os.path.dirname(os.path.abspath(e2e.VESK)), "libvesk_thread_limit.so")
have_shim = os.path.exists(SHIM)


def limited(limit):
    return {"LD_PRELOAD": SHIM, "VESK_THREAD_LIMIT": str(limit)} if have_shim else None


CASES = [
    ("multi-record pair", [pair_a, pair_b]),
    ("multi-record pair, -r 1 -d 3", ["-r", "1", "-d", "3", pair_a, pair_b]),
    # Gap costs of its own: the gapped statistics are estimated on every
    # processor allowed before the search starts its threads.
    ("multi-record pair, -G -20,-3", ["-G", "-20,-3", pair_a, pair_b]),
    ("self comparison with repeats", ["-d", "2", repeats]),
    ("self comparison of several records", [pair_a]),
]

for name, args in CASES:
    free = e2e.run(args)
    e2e.expect(name + ": uncapped run", free, status=0)
    e2e.check(name + ": alignments found", free[0].count("\n") >= 2, free[0][:300])
    for cap in (1, 2, 3, 8):
        capped = e2e.run(["-P", str(cap)] + args, env=limited(cap))
        e2e.expect("%s: -P %d gives the same stdout within its threads" % (name, cap), capped,
                   stdout=free[0], status=0)
        e2e.check("%s: -P %d gives the same report and counts" % (name, cap),
                  oc.summed_report(capped[1]) == oc.summed_report(free[1]),
                  e2e._diff("report", oc.summed_report(free[1]), oc.summed_report(capped[1])))

repeat_alignments = e2e.run(["-d", "3", repeats])[0].count("\n")
e2e.check("the repeats give more alignments than one output part (1024)", repeat_alignments > 1100,
          str(repeat_alignments))

if have_shim:
    tripped = e2e.run([pair_a, pair_b], env=limited(1))
    e2e.check("the thread-limit check trips on an uncapped run", tripped[2] != 0 and "exceeded" in tripped[1],
              tripped[1][-300:])
else:
    print("skip thread-limit checks: %s not built" % SHIM)

# -q: the same stdout; on stderr only what is not progress or report.
loud = e2e.run(["-S", "2", pair_a, pair_b])
quiet = e2e.run(["-q", "-S", "2", pair_a, pair_b])
e2e.expect("-q keeps stdout", quiet, stdout=loud[0], status=0, stderr="")
e2e.check("without -q the run shows progress and its report",
          "....." in loud[1] and "finished" in loud[1] and "real-time spent" in loud[1], loud[1][:300])
warned = e2e.run(["--quiet", "-p", "#-#@#-##@##-", pair_a, pair_b])
e2e.expect("-q keeps warnings", warned, status=0,
           stderr="* Warning : \"chars Other than Full Matches ('#'/'1'/'N') or Partial Matches "
                  "('@'/'R'/'Y'/'S'/'W'/'M'/'K') at first or last position of the Seeds are "
                  "Strongly Discouraged!!\" \n")
e2e.expect("-q keeps errors", e2e.run(["-q", os.path.join(work, "missing.fa")]), status=1,
           stderr_starts="* Error : \" Can't open file")

e2e.finish()
