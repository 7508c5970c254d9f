"""A long alignment list is formatted by several threads, part by part, and
written in its order: every output form must come out byte for byte as from a
run on a single processor (which formats it in one go), also when -O cuts
the list. The other run also filters the list with four threads. The pair holds some 1500 diverged copies of pieces of the first
sequence, more than one part's worth of alignments; the first file has two records.
A self comparison of 150 copies of one element gives more parts than the
threads keep in flight on two processors, so the window of parts wraps round.
The same runs must hold on a 64 KiB stack."""

import os
import resource
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

work = e2e.temp_dir()
a, b = e2e.repeated_pieces_pair(work)


def on_processors(args, count=1):
    """vesk restricted to the first `count` processors it may use."""
    chosen = set(sorted(os.sched_getaffinity(0))[:count])
    proc = subprocess.run([e2e.VESK] + args, capture_output=True, timeout=300,
                          preexec_fn=lambda: os.sched_setaffinity(0, chosen))
    return proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), proc.returncode


# The text, the two re-aligning tables, and BED, whose track line at each new
# first-file record depends on the alignment before it (the first file has two);
# MAF, whose per-thread columns carry the texts, and SAM and BLAST tabular,
# whose flags and query blocks depend on the whole list.
for args, what in [(["-d", str(d)], "form %d" % d) for d in (1, 2, 4, 5, 6, 8, 9)] + [(["-d", "2", "-O", "1100"], "-O 1100")]:
    one = on_processors(args + [a, b])
    many = e2e.run(args + [a, b], env={"VESK_CHAIN_THREADS": "4"})
    e2e.check(what + ": more than 1100 alignments on one processor",
              one[2] == 0 and (one[0].count("\n") > 1100 or "not written" in one[1]), one[1][-1500:])
    e2e.expect(what + ": the same output on every processor", many, stdout=one[0], status=0)
    if "-O" in args:
        e2e.check(what + ": the cut is reported", "alignments not written" in many[1], many[1][-1500:])
    if what == "form 1":
        text = one[0]

# More parts (of 1024 alignments) than the 8 kept in flight on two processors.
repeats = e2e.write_fasta(work, "repeats.fa", ">rep\n" + e2e.repeated_element(150, 300, [4242]) + "\n")
one = on_processors(["-d", "3", repeats])
e2e.check("repeats: more than 8 parts of alignments", one[2] == 0 and one[0].count("\n") > 8 * 1024,
          str(one[0].count("\n")) + one[1][-1500:])
if len(os.sched_getaffinity(0)) >= 2:
    e2e.expect("repeats: the same output on two processors", on_processors(["-d", "3", repeats], 2),
               stdout=one[0], status=0)

# The whole run, its threads and the formatting of the parts on a 64 KiB stack
# (ulimit -s 64, which is also what the C library gives threads by default).
for args in (["-d", "1"], ["-d", "1", "-S", "2", "-r", "1"]):
    proc = subprocess.run([e2e.VESK] + args + [a, b], capture_output=True, timeout=300,
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_STACK, (65536, 65536)))
    small = (proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), proc.returncode)
    if "-S" in args:
        e2e.expect("a 64 KiB stack: %s runs" % " ".join(args), small, status=0)
    else:
        e2e.expect("a 64 KiB stack: the same output", small, stdout=text, status=0)

e2e.finish()
