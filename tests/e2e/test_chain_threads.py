"""The threads that turn chains into alignments share each batch of closed
chains when there are processors to spare (VESK_CHAIN_THREADS sets their
number), and then also build the seeds' indexes side by side. Whatever their
number, a run must give the same alignments in the same order, the same
counters (keys trimmed by -t included) and the same -O threshold raises. The pair is
made AT-rich, so that random chains fill batches large enough to be shared,
with a few planted homologies (one reverse-complemented) so that alignments
are found; the second file has two records, so chains are also dispatched at
the end of a record, and with four threads the second record is scanned beside
the first (under -O 100, whose raised thresholds forbid that, the side scan's
work is dropped and the record scanned again after the first). With eight
threads and the second file in eight records, the budget has room for more
than two side scans beside the first range."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402


state = [2026]
first = e2e.at_rich_letters(200000, state)
second = e2e.at_rich_letters(200000, state)
homologies = [(10000, 3000, 50000), (90000, 2000, 150000), (160000, 4000, 120000)]
second = list(second)
for k, (start, length, where) in enumerate(homologies):
    piece = e2e.mutated(first[start:start + length], state, 8)
    if k == 1:
        piece = e2e.reverse_complement(piece)
    second[where:where + length] = piece
second = "".join(second)

work = e2e.temp_dir()
a = e2e.write_fasta(work, "a.fa", ">a\n" + first + "\n")
b = e2e.write_fasta(work, "b.fa", ">b1\n" + second[:130000] + "\n>b2\n" + second[130000:] + "\n")
cuts = [0, 20000, 45000, 70000, 100000, 130000, 150000, 175000, len(second)]
b8 = e2e.write_fasta(work, "b8.fa", "".join(">b%d\n%s\n" % (k + 1, second[cuts[k]:cuts[k + 1]])
                                          for k in range(len(cuts) - 1)))


def warnings_of(err):
    return sorted(line for line in err.splitlines() if "Warning" in line or "threshold is now" in line)


def same_run(name, args, threads="4"):
    """The run with one chain thread per strand and with four (or `threads`)."""
    one = e2e.run(args, env={"VESK_CHAIN_THREADS": "1"})
    four = e2e.run(args, env={"VESK_CHAIN_THREADS": threads})
    e2e.expect(name + ": one thread per strand runs", one, status=0)
    e2e.check(name + ": alignments found", one[0].count("\n") > 3, one[0][:500])
    e2e.expect(name + ": %s threads give the same stdout and status" % threads, four, stdout=one[0], status=0)
    e2e.check(name + ": the same report", oc.stable_report(one[1]) == oc.stable_report(four[1]),
              e2e._diff("report", oc.stable_report(one[1]), oc.stable_report(four[1])))
    e2e.check(name + ": the same warnings", warnings_of(one[1]) == warnings_of(four[1]),
              e2e._diff("warnings", "\n".join(warnings_of(one[1])), "\n".join(warnings_of(four[1]))))
    return one


same_run("defaults", [a, b])
raised = same_run("-O 100 raises the thresholds during the run", ["-O", "100", "-d", "3", a, b])
e2e.check("-O 100 raises the thresholds", "-O limit reached" in raised[1], raised[1][-2000:])
same_run("eight records scanned in up to seven ranges", [a, b8], threads="8")
same_run("eight records scanned in up to seven ranges, -O 100", ["-O", "100", a, b8], threads="8")
trimmed = same_run("-t 5 trims both seeds' indexes", ["-t", "5", a, b])
removed = [line for line in trimmed[1].splitlines() if "# keys removed" in line]
e2e.check("-t 5 removes keys", len(removed) == 1 and int(removed[0].split()[-1]) > 0, "\n".join(removed))

e2e.finish()
