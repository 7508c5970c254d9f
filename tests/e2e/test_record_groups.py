"""Consecutive first-file records are indexed together and the second file is
scanned once for the group; every record must still be searched as if it were
indexed alone. VESK_GROUP_RECORDS=1 searches record by record: the grouped
runs (all records in one group, or groups of three, which mixes them
otherwise) must give the same stdout, exit status, counter totals and
warnings, with one chain thread per strand or four (records then hand their
chains over side by side).

The first file mixes what a group must keep apart: a long record with an
internal repeat (-t 1000 trims every keycode that a record holds twice, by
the record's own counts), records shorter than the seed spans, tiny records,
a reverse-complemented homology, and two records whose junction is copied
whole into the second file (an alignment must stop at each record's end, not
run on into the next). The pair is AT-rich, so that chance chains are many
and -O 3 raises the thresholds of some records."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402


state = [1212]
repeat = e2e.at_rich_letters(300, state)
records = [
    ("long", e2e.at_rich_letters(9000, state) + repeat * 6 + e2e.at_rich_letters(9000, state)),
    ("short", "ACGTTGCA"),
    ("one", "A"),
    ("rc_home", e2e.at_rich_letters(2000, state)),
]
records += [("tiny%d" % k, e2e.at_rich_letters(80 + 40 * k, state)) for k in range(12)]
records += [(name, e2e.at_rich_letters(n, state)) for name, n in (("left", 3000), ("right", 3000), ("tail", 5000))]
by_name = dict(records)

second = list(e2e.at_rich_letters(50000, state))
planted = [
    (by_name["long"][5000:7000], 4000),
    (e2e.reverse_complement(by_name["rc_home"][300:1500]), 15000),
    (by_name["tiny9"][20:420], 22000),
    (by_name["left"][-600:] + by_name["right"][:600], 30000),
    (by_name["tail"][100:2100], 45000),
]
for piece, where in planted:
    second[where:where + len(piece)] = e2e.mutated(piece, state, 10)
second = "".join(second)

work = e2e.temp_dir()
first = e2e.write_fasta(work, "records.fa", "".join(">%s\n%s\n" % r for r in records))
target = e2e.write_fasta(work, "target.fa", ">t1\n%s\n>t2\n%s\n" % (second[:28000], second[28000:]))


def warnings_of(err):
    return sorted(line.strip() for line in err.splitlines() if "Warning" in line or "threshold is now" in line)


def same_as_record_by_record(name, args, chain_threads, group_sizes):
    alone = e2e.run(args, env={"VESK_GROUP_RECORDS": "1", "VESK_CHAIN_THREADS": "1"})
    e2e.expect(name + ": record by record runs", alone, status=0)
    found = sum(1 for line in alone[0].splitlines() if line.startswith("*(") or "\t" in line)
    e2e.check(name + ": alignments found", found >= 2, alone[0][:400])
    for groups in group_sizes:
        env = {"VESK_GROUP_RECORDS": groups, "VESK_CHAIN_THREADS": chain_threads}
        grouped = e2e.run(args, env=env)
        what = "%s: groups of up to %s records, %s chain thread(s)" % (name, groups, chain_threads)
        e2e.expect(what + ": the same stdout and status", grouped, stdout=alone[0], status=alone[2])
        e2e.check(what + ": the same counter totals", e2e.counter_totals(grouped[1]) == e2e.counter_totals(alone[1]),
                  "%s\n%s" % (e2e.counter_totals(alone[1]), e2e.counter_totals(grouped[1])))
        e2e.check(what + ": the same warnings", warnings_of(grouped[1]) == warnings_of(alone[1]),
                  e2e._diff("warnings", "\n".join(warnings_of(alone[1])), "\n".join(warnings_of(grouped[1]))))
    return alone


# Each case against the record-by-record run; the default groups hold every
# record, groups of three mix them otherwise.
cases = [
    ("defaults", [first, target], "4", ("2048", "3")),
    ("single-hit criterion", ["-c", "1", first, target], "1", ("2048",)),
    ("-O 3 cap", ["-O", "3", first, target], "4", ("2048",)),
    ("-O 3 cap, single-hit criterion", ["-O", "3", "-c", "1", first, target], "4", ("3",)),
    ("reverse strand only, tabular", ["-r", "1", "-d", "2", first, target], "1", ("2048",)),
    ("-t 1000 trims every keycode seen twice in a record", ["-t", "1000", first, target], "4", ("2048",)),
    ("-S 17 selects one record", ["-S", "17", first, target], "4", ("2048",)),
    ("one file of many records against itself", ["-d", "2", first], "4", ("2048",)),
]
for name, args, threads, group_sizes in cases:
    alone = same_as_record_by_record(name, args, threads, group_sizes)
    if name.startswith("-O 3 cap,"):
        e2e.check(name + ": the cap raises thresholds", "-O limit reached" in alone[1], alone[1][-1500:])
    if name.startswith("-t 1000"):
        e2e.check(name + ": keys are removed", e2e.counter_totals(alone[1]).get("# keys removed", 0) > 0,
                  str(e2e.counter_totals(alone[1])))

# VESK_GROUP_RECORDS out of range: an error before the -o file is opened.
e2e.expect_count_refused("VESK_GROUP_RECORDS", "records", 2048, ("0", "2049", "3x"), [first, target], work)

e2e.finish()
