"""One strand's scan of a second-file record may be cut into ranges scanned
side by side and put back together in order. The result must be the scan's
in one thread: the same alignments in the same order, the same counters and
the same -O threshold raises. Small ranges (VESK_SCAN_RANGE) cut the
homologies' chains many times; the pair has long homologies with indels, so
that chains change diagonals at range borders, and a tandem repeat in both
files, whose chains hold many diagonals at once. A short warm-up before each
range (VESK_SCAN_WARM_UP) leaves its start state unlike the one-thread
scan's, at the first border or at later ones: such a range is then scanned
again in one thread from the state the range before ended with, the split
going on after it, and the result must still be the same."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402


def with_indels(letters, state, every):
    """About every `every`-th letter deleted and as many letters inserted."""
    out = []
    for letter in letters:
        state[0] = (state[0] * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        r = (state[0] >> 40) % every
        if r == 0:
            continue
        out.append(letter)
        if r == 1:
            out.append("ACGT"[state[0] >> 62])
    return "".join(out)


state = [77]
first = e2e.random_letters(60000, state)
second = list(e2e.random_letters(60000, state))
for start, length, where in [(2000, 9000, 30000), (20000, 6000, 4000), (40000, 12000, 45000)]:
    piece = with_indels(e2e.mutated(first[start:start + length], state, 9), state, 40)
    second[where:where + len(piece)] = piece
first = first[:12000] + e2e.mutated("AAC" * 1500, state, 30) + first[12000:]
second = "".join(second)
second = second[:20000] + e2e.mutated("AAC" * 1500, state, 30) + second[20000:]

work = e2e.temp_dir()
a = e2e.write_fasta(work, "a.fa", ">a\n" + first + "\n")
b = e2e.write_fasta(work, "b.fa", ">b\n" + second + "\n")
# Two records, each split in turn (too few letters for a scan of records
# beside the first).
b2 = e2e.write_fasta(work, "b2.fa", ">b1\n" + second[:33000] + "\n>b2\n" + second[33000:] + "\n")

# (name, options, second file, range length, warm-up or None for the default,
# other variables)
cases = [
    ("300-position ranges", [], b, 300, None, {}),
    ("4000-position ranges", [], b, 4000, None, {}),
    ("-O 100 (thresholds raised during the run)", ["-O", "100", "-d", "3"], b, 1000, None, {}),
    ("start state unlike at the first border", [], b, 300, 1, {}),
    ("start state unlike at a later border", [], b, 1000, 200, {}),
    ("two records", [], b2, 700, None, {}),
    ("two records, start state unlike at a later border", [], b2, 1000, 200, {}),
    ("many ranges in flight, start state unlike at later borders", [], b, 500, 150, {"VESK_SCAN_TABLES": "8"}),
    ("chains turned by the scanning thread (-P 2)", ["-P", "2"], b, 500, 150, {}),
]
for name, options, second_file, length, warm_up, more in cases:
    one = e2e.run(options + [a, second_file], env={"VESK_CHAIN_THREADS": "1"})
    e2e.expect(name + ": one thread per strand runs", one, status=0)
    e2e.check(name + ": alignments found", one[0].count("\n") > 3, one[0][:500])
    if "-O" in options:
        e2e.check(name + ": the limit raises the thresholds", "-O limit reached" in one[1], one[1][-2000:])
    env = dict({"VESK_CHAIN_THREADS": "4", "VESK_SCAN_RANGE": str(length)}, **more)
    if warm_up is not None:
        env["VESK_SCAN_WARM_UP"] = str(warm_up)
    split = e2e.run(options + [a, second_file], env=env)
    e2e.expect(name + ": the split scan gives the same stdout and status", split, stdout=one[0], status=0)
    e2e.check(name + ": the same report", oc.stable_report(one[1]) == oc.stable_report(split[1]),
              e2e._diff("report", oc.stable_report(one[1]), oc.stable_report(split[1])))

# The variables are checked before the run starts.
for variable, value in [("VESK_SCAN_RANGE", "0x"), ("VESK_SCAN_TABLES", "99"), ("VESK_SCAN_WARM_UP", "-3")]:
    bad = e2e.run([a, b], env={variable: value})
    e2e.expect(variable + "=" + value + " is refused", bad, status=1, stderr_contains=variable)

e2e.finish()
