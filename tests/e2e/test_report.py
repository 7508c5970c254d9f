"""The run report on standard error: its blocks line for line, the per-worker
counters and processor times, and the cases where blocks are left out.
Clock figures vary, so they are matched by pattern; counters are compared."""

import os
import random
import re
import resource
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

MITO = [os.path.join(e2e.EXAMPLES, "MT-human.fa"), os.path.join(e2e.EXAMPLES, "MT-orang.fa")]
QUERY = e2e.data("srch_multi_query.fa")     # three records
TARGET = e2e.data("srch_multi_target.fa")   # three records

COUNTER = re.compile(r"^  # (.+?) +=   f:( {0,9}\d+)   r:( {0,9}\d+)   total:( {0,9}\d+) $")
TIMER = re.compile(r"^  (pre-proc\.|chain\.\(\+\)|ch\./h\.\(\+\)|align\.\(-\)|post-pro\.) cpu-time =   "
                   r"f:( *\d+\.\d\d)s   r:( *\d+\.\d\d)s   total:( *\d+\.\d\d)s \[(\d+)%\]$")


def statistics_part(err):
    start = err.find("* Statistical parameters\n")
    return err[start:].splitlines() if start >= 0 else []


def worker_blocks(err):
    """Per worker block: {label: (f, r, total)} for the counters, and the timer lines."""
    lines = statistics_part(err)[5:]
    blocks, current = [], None
    for line in lines:
        counter, timer = COUNTER.match(line), TIMER.match(line)
        if counter:
            if current is None or counter.group(1).strip() in current["counters"]:
                current = {"counters": {}, "timers": []}
                blocks.append(current)
            current["counters"][counter.group(1).strip()] = tuple(int(g) for g in counter.groups()[1:])
        elif timer:
            current["timers"].append((timer.group(1),) + tuple(float(g) for g in timer.groups()[1:4])
                                     + (int(timer.group(5)),))
    return blocks


def shape(err):
    """The statistics part with every number replaced by #, for comparing line structure."""
    return [re.sub(r"\d+(\.\d+)?", "#", line) for line in statistics_part(err)]


def totals(err, label):
    return sum(b["counters"][label][2] for b in worker_blocks(err))


LABELS_C2 = ["keys removed", "single hit", "chains built", "align. detected", "grouping tests",
             "align. linked", "align. postpros"]
LABELS_C1 = LABELS_C2[:2] + ["single hit tests", "single hit ext.s"] + LABELS_C2[2:]


def block_shape(with_tests, hits_label):
    lines = ["  ----", "  # keys removed     =   f:#   r:#   total:# ", "  -",
             "  # single hit       =   f:#   r:#   total:# "]
    if with_tests:
        lines += ["  # single hit tests =   f:#   r:#   total:# ",
                  "  # single hit ext.s =   f:#   r:#   total:# "]
    lines += ["  # chains built     =   f:#   r:#   total:# ",
              "  # align. detected  =   f:#   r:#   total:# ", "  -",
              "  # grouping tests   =   f:#   r:#   total:# ",
              "  # align. linked    =   f:#   r:#   total:# ",
              "  # align. postpros  =   f:#   r:#   total:# ", "  ----",
              "  pre-proc. cpu-time =   f:#s   r:#s   total:#s [#%]",
              "  %s cpu-time =   f:#s   r:#s   total:#s [#%%]" % hits_label,
              "  align.(-) cpu-time =   f:#s   r:#s   total:#s [#%]",
              "  post-pro. cpu-time =   f:#s   r:#s   total:#s [#%]"]
    return lines


def squeeze(lines):
    return [re.sub(r"(f:|r:|total:) +#", r"\1#", line) for line in lines]


# The E-values line says which values they use: with the default search,
# the gapped ones times the share of chance alignments it reports; with other
# seeds or hit criterion, the gapped ones alone.
SHARE = ("  E-values      = gapped lambda and K x share of chance alignments the default search reports, "
         "min(#, exp(-# + # (score - t#))), t# = #")
ALONE = ("  E-values      = gapped lambda and K alone (given with -L, or an upper bound: no calibration of the "
         "search's share for these options or composition)")


def head(evalues=SHARE):
    return ["* Statistical parameters", "  lambda = #", "  K      = #",
            "  gapped lambda = #   (E-values and bit scores; lambda and K above: search thresholds)",
            "  gapped K      = #", evalues, "  rho    = #", "  delta  = #"]


TAIL = ["  ----", "     real-time spent = #s"]

# Two files of one record each: one chunk, so exactly one worker has a block.
out, err, status = e2e.run(MITO)
e2e.check("a run on two files exits 0", status == 0, "status %d" % status)
e2e.check("one worker block, line for line",
          squeeze(shape(err)) == head() + block_shape(False, "chain.(+)") + TAIL,
          "\n".join(shape(err)))
blocks = worker_blocks(err)
counters = blocks[0]["counters"] if blocks else {}
e2e.check("each counter's total is f + r",
          all(f + r == t for f, r, t in counters.values()), str(counters))
e2e.check("alignments were detected and grouping ran",
          counters.get("align. detected", (0, 0, 0))[2] > 0 and counters.get("grouping tests", (0, 0, 0))[2] > 0,
          str(counters))
percent = sum(t[4] for t in blocks[0]["timers"]) if blocks else 0
# Truncation loses under 1% per line; a run too short to tick shows 0% four times.
e2e.check("the four time percentages add up to about 100", 96 <= percent <= 100 or percent == 0,
          "sum %d" % percent)

# -r 0: forward strand only, so every r column is 0.
out, err, status = e2e.run(["-r", "0"] + MITO)
blocks = worker_blocks(err)
e2e.check("-r 0: every r counter is 0",
          blocks and all(r == 0 for b in blocks for _, r, _ in b["counters"].values()), str(blocks))
e2e.check("-r 0: every r time is 0.00",
          blocks and all(t[2] == 0.0 for b in blocks for t in b["timers"]), str(blocks))

# -c 1: the single-hit test lines and the other label of the second timer.
out, err, status = e2e.run(["-c", "1"] + MITO)
e2e.check("-c 1: single-hit test lines and the ch./h.(+) label",
          squeeze(shape(err)) == head(ALONE) + block_shape(True, "ch./h.(+)") + TAIL, "\n".join(shape(err)))
e2e.check("-c 1: some single hits were tested",
          totals(err, "single hit tests") > 0, "\n".join(statistics_part(err)))

# Three first-file records share the workers: the counters that do not
# depend on the score thresholds add up to those of the records run one at a
# time with -S, whichever worker took which record.
out, err, status = e2e.run([QUERY, TARGET])
whole = {label: totals(err, label) for label in ("keys removed", "single hit", "chains built")}
parts = {label: 0 for label in whole}
blocks_of_parts = []
for n in (1, 2, 3):
    _, err_n, _ = e2e.run(["-S", str(n), QUERY, TARGET])
    blocks_of_parts.append(len(worker_blocks(err_n)))
    for label in parts:
        parts[label] += totals(err_n, label)
e2e.check("the counters of all records add up to those of each record alone", whole == parts,
          "all: %s, one at a time: %s" % (whole, parts))
e2e.check("-S n: a single worker block", blocks_of_parts == [1, 1, 1], str(blocks_of_parts))
e2e.check("three records: at most three worker blocks", 1 <= len(worker_blocks(err)) <= 3,
          str(len(worker_blocks(err))))

# The six progress texts of the strand workers: once each with a selected
# chunk, whether one or two strands run; never without -S.
PROGRESS = {" filtering   ...  ": 1, "finished\n": 3, "\n\n grouping   ....  ": 1, " sorting   .....  ": 1}
for strands in ("2", "0", "1"):
    _, err, _ = e2e.run(["-S", "1", "-r", strands, "-d", "0"] + MITO)
    report = err.find("\n-------")
    counts = {text: err[:report].count(text) for text in PROGRESS}
    e2e.check("-S 1 -r %s: each progress text once" % strands, counts == PROGRESS, str(counts))
_, err, _ = e2e.run(["-d", "0"] + MITO)
before_report = err[:err.find("\n-------")]
e2e.check("-S 0: no progress text", all(text not in before_report for text in PROGRESS), before_report)

# The time lines charge each phase the processor time of the threads that ran
# it, so with chain threads at work beside the scans they add up to the
# process's user + system time (the reading and the output, on the main thread,
# are not in them). An AT-rich pair keeps four chain threads per strand busy.
state = [5]
tmp = e2e.temp_dir()
first = e2e.write_fasta(tmp, "a.fa", ">a\n" + e2e.at_rich_letters(200000, state) + "\n")
second = e2e.write_fasta(tmp, "b.fa", ">b\n" + e2e.at_rich_letters(200000, state) + "\n")
before = resource.getrusage(resource.RUSAGE_CHILDREN)
out, err, status = e2e.run([first, second], env={"VESK_CHAIN_THREADS": "4"})
after = resource.getrusage(resource.RUSAGE_CHILDREN)
used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
charged = sum(t[3] for b in worker_blocks(err) for t in b["timers"])
e2e.check("threaded run: the time lines add up to the process's processor time",
          status == 0 and 0.5 * used - 0.05 <= charged <= 1.1 * used + 0.05,
          "charged %.2f s, user + system %.2f s" % (charged, used))

# Unrelated random sequences and one heavy seed: no single hit at all, so no
# worker block; the report ends with the statistics lines and the clock.
rng = random.Random(7)
tmp = e2e.temp_dir()
first = e2e.write_fasta(tmp, "a.fa", ">a\n" + "".join(rng.choice("ACGT") for _ in range(300)) + "\n")
second = e2e.write_fasta(tmp, "b.fa", ">b\n" + "".join(rng.choice("ACGT") for _ in range(300)) + "\n")
out, err, status = e2e.run(["-p", "############", first, second])
e2e.check("no single hit: no worker block", squeeze(shape(err)) == head(ALONE) + TAIL, "\n".join(shape(err)))
e2e.check("no single hit: no alignment, exit 0", out == "" and status == 0, "status %d, out %r" % (status, out))

e2e.finish()
