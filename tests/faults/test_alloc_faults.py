"""Allocations made to fail (by the preloaded library alloc_faults.cpp) at
several sizes and phases of a run, on one, two and four processors: every run
must either write the whole result, byte for byte, or end with status 1 and
an error message, leaving an existing -o file as it was and no temporary file
beside it. Exit status 0 with less than the whole result is the fault this
test is for. Threads refused by the system (the same library) end the run
with the thread message, on its own line, or are done without. The pair of files gives some 1500 alignments, more than one
part's worth, so that several threads format the output.

Usage: test_alloc_faults.py <vesk> <alloc_faults.so>"""

import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import vesk_e2e as e2e  # noqa: E402

SHIM = sys.argv[2]
PREVIOUS = "previous result\n"

work = e2e.temp_dir()
a, b = e2e.repeated_pieces_pair(work)
out_dir = os.path.join(work, "out")
os.mkdir(out_dir)
target = os.path.join(out_dir, "result.txt")


def run(args, processors, faults):
    """vesk on `processors`, with the fault settings `faults` (None: no library)."""
    env = dict(os.environ)
    if faults is not None:
        env.update({k: str(v) for k, v in faults.items()}, LD_PRELOAD=SHIM)
    proc = subprocess.run([e2e.VESK] + args, capture_output=True, timeout=120, env=env,
                          preexec_fn=lambda: os.sched_setaffinity(0, processors))
    return proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), proc.returncode


def judge(name, reference, faults, processors, to_file):
    """One run under `faults`; returns "complete" or "error" when it keeps the
    rule, and records a failure otherwise."""
    with open(target, "w") as handle:
        handle.write(PREVIOUS)
    args = ["-d", "1", a, b] + (["-o", target] if to_file else [])
    out, err, status = run(args, processors, faults)
    with open(target) as handle:
        written = handle.read()
    result = written if to_file else out
    left = sorted(set(os.listdir(out_dir)) - {"result.txt"})
    # One message, on a line of its own.
    errors = [line for line in err.splitlines() if line.startswith("* Error : ")]
    if status == 0 and result == reference and not left:
        return "complete"
    if status == 1 and len(errors) == 1 and "Error" not in err.replace(errors[0], "") and not left \
            and written == PREVIOUS:
        return "error"
    e2e.check(name, False, "status %d, %d of %d bytes written, left %s, standard error ends %r" %
              (status, len(result), len(reference), left, err[-400:]))
    return "fault"


all_processors = sorted(os.sched_getaffinity(0))
tally = {}
for count in sorted({min(n, len(all_processors)) for n in (1, 2, 4)}):
    processors = set(all_processors[:count])
    reference, _, status = run(["-d", "1", a, b], processors, None)
    e2e.check("%d processors: reference run" % count, status == 0 and reference.count("\n*(") > 1100)

    # The number of allocations of a whole run, to place faults along it.
    count_file = os.path.join(work, "count")
    run(["-d", "1", a, b], processors, {"VESK_FAULT_COUNT": count_file})
    with open(count_file) as handle:
        total = int(handle.read())

    cases = []
    for size in (1 << 30, 1 << 20, 65536, 4096, 0):
        cases.append(("from the start, %d bytes and more" % size, {"VESK_FAULT_SIZE": size, "VESK_FAULT_AFTER": 0}))
    for share in (0.25, 0.5, 0.75, 0.9, 0.97, 0.995):
        for size in (0, 65536):
            cases.append(("after %.1f%% of the allocations, %d bytes and more" % (100 * share, size),
                          {"VESK_FAULT_SIZE": size, "VESK_FAULT_AFTER": int(total * share)}))
    for size in (0, 4096, 65536, 262144, 1000000):
        cases.append(("while the output is formatted, %d bytes and more" % size,
                      {"VESK_FAULT_SIZE": size, "VESK_FAULT_OUTPUT": 1}))
    for k, (what, faults) in enumerate(cases):
        name = "%d processors, %s" % (count, what)
        # Alternately to the -o file and to standard output.
        outcome = judge(name, reference, faults, processors, to_file=k % 2 == 0)
        tally[outcome] = tally.get(outcome, 0) + 1
        print("     %-8s %s" % (outcome, name))

# Threads that cannot be started: the run either does without them or ends
# with the thread message and its advice, on lines of their own.
for started in (0, 1, 3, 6, 12):
    with open(target, "w") as handle:
        handle.write(PREVIOUS)
    out, err, status = run(["-d", "1", a, b, "-o", target], set(all_processors), {"VESK_FAULT_THREADS": started})
    with open(target) as handle:
        written = handle.read()
    name = "threads refused after %d started" % started
    if status == 0:
        e2e.check(name + ": the run does without them", written == reference, err[-400:])
        continue
    lines = err.splitlines()
    at = lines.index("* Error : \"cant create thread\"") if "* Error : \"cant create thread\"" in lines else -1
    e2e.check(name + ": the message on its own line, then the advice",
              status == 1 and at >= 0 and at + 2 == len(lines) and "-P 1" in lines[at + 1] and written == PREVIOUS,
              "status %d, standard error ends %r" % (status, err[-400:]))
    print("     %s: %s" % (name, "complete" if status == 0 else "error"))

e2e.check("some runs complete and some end with an error",
          tally.get("complete", 0) > 0 and tally.get("error", 0) > 0, str(tally))
print("outcomes: %s" % tally)
e2e.finish()
