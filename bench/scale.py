#!/usr/bin/env python3
"""Times vesk against LAST, blastn and minimap2 as inputs grow in records and in size.

Cases (names for --cases; a group name selects all of its cases):
  pairs   ecoli (MG1655 vs DH1), saureus (N315 vs COL), hpylori (G27 vs SJM180),
          vcholerae (N16961 vs O395), ecoli-vcholerae (MG1655 vs N16961)
  drafts  rn4220-n315 (179 contigs first), n315-rn4220 (the same, swapped)
  cuts    cut1, cut10, cut100, cut1000: the first 4 Mb of MG1655 cut into that
          many equal records, against V. cholerae N16961 (4.0 Mb)
  nested  nest1.6, nest3.3, nest6.1, nest11, nest16, nest24, nest40, nest54:
          concatenations of the Debian bacterial genomes (sizes in Mb), each
          set holding the previous one, against a second file with the same
          content (a copy); --max-mb (default 40) leaves out the larger ones

For each case, run index and processor setting, every tool runs in turn, so
the tools share the same machine load. Per case and tool: median wall time,
CPU time (user + system), peak memory (largest resident set of the command's
processes), utilisation (CPU / (wall x processors given)), vesk's ratios to
LAST and blastn, and a check of vesk's peak memory against 16 bytes per
first-file base + 1 per second-file base + 200 MiB. The nested set gets
log-log slopes of CPU time against size.

    bench/scale.py                            # every case, all processors, 3 runs
    bench/scale.py --procs all,2              # also pinned to two processors
    bench/scale.py --cases pairs,cut1000 --tools vesk,last --runs 5
    bench/scale.py --quick                    # one run of a few small cases

Generated inputs stay in --cache (default $XDG_CACHE_HOME/vesk-bench, else
/tmp/vesk-bench); the tools' databases and outputs go to a directory there
that is removed at the end.
"""

import argparse
import datetime
import gzip
import json
import math
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare_aligners import ROOT, ensure_installed  # noqa: E402

RAGOUT = "/usr/share/doc/ragout/examples"
SIBELIA = "/usr/share/doc/sibelia/examples/C-Sibelia/Staphylococcus_aureus"
GENOMES = {
    "MG1655": RAGOUT + "/E.Coli/references/MG1655-K12.fasta.gz",
    "DH1": RAGOUT + "/E.Coli/references/DH1.fasta.gz",
    "N315": RAGOUT + "/S.Aureus/references/N315.fasta.gz",
    "COL": RAGOUT + "/S.Aureus/references/COL.fasta.gz",
    "JKD6008": RAGOUT + "/S.Aureus/references/JKD6008.fasta.gz",
    "RF122": RAGOUT + "/S.Aureus/references/RF122.fasta.gz",
    "USA300": RAGOUT + "/S.Aureus/references/USA300_FPR3757.fasta.gz",
    "G27": RAGOUT + "/H.Pylori/references/G27.fasta.gz",
    "SJM180": RAGOUT + "/H.Pylori/references/SJM180.fasta.gz",
    "ELS37": RAGOUT + "/H.Pylori/references/ELS37.fasta.gz",
    "Gambia94": RAGOUT + "/H.Pylori/references/Gambia94_24.fasta.gz",
    "Puno120": RAGOUT + "/H.Pylori/references/Puno120.fasta.gz",
    "N16961": RAGOUT + "/V.Cholerae/references/O1_biovar.fasta.gz",
    "O395": RAGOUT + "/V.Cholerae/references/O395.fasta.gz",
    "Inaba": RAGOUT + "/V.Cholerae/references/O1_Inaba.fasta.gz",
    "H1": RAGOUT + "/V.Cholerae/references/H1.fasta.gz",
    "NCTC8325": SIBELIA + "/NCTC8325.fasta.gz",
    "RN4220": SIBELIA + "/RN4220.fasta.gz",
}
# Genomes join the nested set in this order; each set is a prefix of it:
# (size in Mb, for the case name, number of genomes).
NEST_ORDER = ["G27", "SJM180", "N315", "MG1655", "N16961", "ELS37", "DH1", "COL", "O395", "JKD6008",
              "Inaba", "Gambia94", "RF122", "H1", "Puno120", "USA300", "NCTC8325", "RN4220"]
NESTS = [("1.6", 1), ("3.3", 2), ("6.1", 3), ("11", 4), ("16", 6), ("24", 8), ("40", 13), ("54", 18)]
CUTS = [1, 10, 100, 1000]
CUT_LETTERS = 4000000
TOOLS = ["vesk", "last", "blastn", "minimap2"]
NAMES = {"last": "LAST"}
QUICK_CASES = ["hpylori", "n315-rn4220", "cut10", "nest1.6", "nest3.3"]


def case_table():
    """name -> (group, title, first genome recipe, second genome recipe)."""
    cases = {
        "ecoli": ("pairs", "E. coli MG1655 vs DH1", "MG1655", "DH1"),
        "saureus": ("pairs", "S. aureus N315 vs COL", "N315", "COL"),
        "hpylori": ("pairs", "H. pylori G27 vs SJM180", "G27", "SJM180"),
        "vcholerae": ("pairs", "V. cholerae N16961 vs O395", "N16961", "O395"),
        "ecoli-vcholerae": ("pairs", "E. coli MG1655 vs V. cholerae N16961", "MG1655", "N16961"),
        "rn4220-n315": ("drafts", "S. aureus RN4220 (179 contigs) vs N315", "RN4220", "N315"),
        "n315-rn4220": ("drafts", "S. aureus N315 vs RN4220 (179 contigs)", "N315", "RN4220"),
    }
    for n in CUTS:
        cases["cut%d" % n] = ("cuts", "4 Mb of MG1655 in %d record%s vs N16961" % (n, "" if n == 1 else "s"),
                              "cut:%d" % n, "N16961")
    for size, count in NESTS:
        cases["nest" + size] = ("nested", "the first %d genomes of the nested set (%s Mb) vs the same"
                                % (count, size), "nest:%d" % count, "nest:%d:copy" % count)
    return cases


def read_fasta(path):
    opener = gzip.open if path.endswith(".gz") else open
    name, chunks, records = None, [], []
    with opener(path, "rt") as source:
        for line in source:
            if line.startswith(">"):
                if name is not None:
                    records.append((name, "".join(chunks)))
                name, chunks = line[1:].strip(), []
            else:
                chunks.append(line.strip())
    if name is not None:
        records.append((name, "".join(chunks)))
    return records


def write_fasta(path, records):
    partial = path + ".partial"
    with open(partial, "w") as sink:
        for name, letters in records:
            sink.write(">%s\n" % name)
            for i in range(0, len(letters), 80):
                sink.write(letters[i:i + 80] + "\n")
    os.replace(partial, path)


_genome_cache = {}


def read_fasta_cached(genome):
    if genome not in _genome_cache:
        _genome_cache[genome] = read_fasta(GENOMES[genome])
    return _genome_cache[genome]


def materialise(recipe, cache):
    """Writes the FASTA file a genome recipe names into the cache (once); returns its path."""
    path = os.path.join(cache, recipe.replace(":", "_") + ".fa")
    if os.path.exists(path):
        return path
    parts = recipe.split(":")
    if parts[0] == "cut":
        pieces = int(parts[1])
        name, letters = read_fasta_cached("MG1655")[0]
        letters = letters[:CUT_LETTERS]
        bounds = [len(letters) * i // pieces for i in range(pieces + 1)]
        records = [("MG1655_part%d" % (i + 1), letters[bounds[i]:bounds[i + 1]]) for i in range(pieces)]
    elif parts[0] == "nest":
        records = [r for genome in NEST_ORDER[:int(parts[1])] for r in read_fasta_cached(genome)]
    else:
        records = read_fasta_cached(recipe)
    write_fasta(path, records)
    return path


def fasta_stats(path):
    """(records, letters) of a plain FASTA file."""
    records = letters = 0
    with open(path) as source:
        for line in source:
            if line.startswith(">"):
                records += 1
            else:
                letters += len(line.strip())
    return records, letters


def commands(vesk, first, second, threads, pin):
    """Shell commands per tool, the first file as database / target / index."""
    def p(command):
        return pin + command
    return {
        "vesk": p("%s -d 3 %s %s" % (vesk, first, second)),
        "last": p("lastdb -P%d db %s" % (threads, first)) + " && "
                + p("lastal -P%d -f BlastTab db %s" % (threads, second)),
        "blastn": p("makeblastdb -dbtype nucl -in %s -out bdb" % first) + " >/dev/null && "
                  + p("blastn -task blastn -num_threads %d -outfmt 6 -db bdb -query %s" % (threads, second)),
        "minimap2": p("minimap2 -t %d -cx asm20 %s %s" % (threads, first, second)),
    }


def run_timed(command, out_path, cwd, timeout):
    """Runs a shell command; returns (wall s, cpu s, peak MiB) or None after the timeout.

    CPU and peak memory come from the rusage of the shell and the processes it
    waited for; the peak is that of the largest of them."""
    with open(out_path, "wb") as sink:
        start = time.monotonic()
        process = subprocess.Popen(["sh", "-c", command], stdout=sink, stderr=subprocess.DEVNULL, cwd=cwd,
                                   start_new_session=True)
        expired = threading.Event()

        def kill():
            expired.set()
            os.killpg(process.pid, signal.SIGKILL)
        timer = threading.Timer(timeout, kill)
        timer.start()
        _, status, usage = os.wait4(process.pid, 0)
        wall = time.monotonic() - start
        timer.cancel()
        process.returncode = os.waitstatus_to_exitcode(status)
    if expired.is_set():
        return None
    if process.returncode != 0:
        raise RuntimeError("exit status %d: %s" % (process.returncode, command))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def count_alignments(path):
    with open(path, "rb") as source:
        return sum(1 for line in source if line.strip() and not line.startswith(b"#"))


def fit_slope(points):
    """Least-squares slope of log(y) against log(x)."""
    xs = [math.log(x) for x, _ in points]
    ys = [math.log(y) for _, y in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx > 0 else float("nan")


def machine():
    model = platform.processor() or "unknown processor"
    try:
        for line in open("/proc/cpuinfo"):
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return model, os.cpu_count() or 1


def summarise(runs):
    """Medians of (wall, cpu, peak, alignments) runs; the spread of the walls."""
    walls = [r[0] for r in runs]
    wall = statistics.median(walls)
    return {"wall": wall, "cpu": statistics.median(r[1] for r in runs), "peak": max(r[2] for r in runs),
            "alignments": runs[-1][3], "spread": (max(walls) - min(walls)) / wall if wall > 0 else 0.0}


def fmt_ratio(a, b):
    return "%.2f" % (a / b) if a is not None and b else "-"


def vesk_ratios(row, timeout):
    """vesk's wall and CPU time as ratios to LAST's and blastn's: four cells."""
    r, last, blast = row["vesk"], row.get("last", {}), row.get("blastn", {})
    cells = [fmt_ratio(r["wall"], last.get("wall")), fmt_ratio(r["cpu"], last.get("cpu")),
             fmt_ratio(r["wall"], blast.get("wall")), fmt_ratio(r["cpu"], blast.get("cpu"))]
    if blast.get("timeout"):
        cells[2] = "< %.2f" % (r["wall"] / limit(blast, timeout))
    return cells


def memory_cell(r):
    return "%.0f / %.0f%s" % (r["peak"], r["bound"], "" if r["peak"] <= r["bound"] else " **over**")


def limit(r, timeout):
    """The timeout a run exceeded: its own when saved with it."""
    return r["timeout"] if r.get("timeout") is not True else timeout


def not_timed(r, timeout):
    return "> %g" % limit(r, timeout) if r.get("timeout") else "not run"


def full_rows(results, meta, procs, given):
    """One row per case and tool."""
    out = ["| case | tool | wall s | CPU s | util % | spread % | peak MiB | alignments "
           "| wall / LAST | CPU / LAST | wall / blastn | CPU / blastn | peak / bound MiB |",
           "|---|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"]
    for name in meta["cases"]:
        row = results.get(name, {}).get(procs, {})
        for tool in meta["tools"]:
            r = row.get(tool)
            if r is None:
                continue
            if "wall" not in r:
                out.append("| %s | %s | %s |" % (name, tool, not_timed(r, meta["timeout"])) + " |" * 10)
                continue
            cells = vesk_ratios(row, meta["timeout"]) + [memory_cell(r)] if tool == "vesk" else ["-"] * 5
            out.append("| %s | %s | %.2f | %.2f | %.0f | %.0f | %.0f | %d | %s |" % (
                name, tool, r["wall"], r["cpu"], 100 * r["cpu"] / (r["wall"] * given), 100 * r["spread"],
                r["peak"], r["alignments"], " | ".join(cells)))
    return out


def summary_rows(results, meta, procs, given):
    """One row per case: vesk's figures, the peers' times, the ratios."""
    peers = [t for t in meta["tools"] if t != "vesk"]
    out = ["| case | vesk wall s | vesk CPU s | util % | peak / bound MiB | "
           + " | ".join("%s wall, CPU s" % NAMES.get(t, t) for t in peers)
           + " | wall / LAST | CPU / LAST | wall / blastn | CPU / blastn |",
           "|---|--:|--:|--:|--:|" + "--:|" * (len(peers) + 4)]
    for name in meta["cases"]:
        row = results.get(name, {}).get(procs, {})
        r = row.get("vesk", {})
        if "wall" in r:
            cells = ["%.2f" % r["wall"], "%.1f" % r["cpu"], "%.0f" % (100 * r["cpu"] / (r["wall"] * given)),
                     memory_cell(r)]
        else:
            cells = [not_timed(r, meta["timeout"]), "", "", ""]
        for tool in peers:
            p = row.get(tool, {})
            cells.append("%.2f, %.1f" % (p["wall"], p["cpu"]) if "wall" in p else not_timed(p, meta["timeout"]))
        cells += vesk_ratios(row, meta["timeout"]) if "wall" in r else ["-"] * 4
        out.append("| %s | %s |" % (name, " | ".join(cells)))
    return out


def render(results, meta, form="full"):
    """Markdown: the machine, the cases, one table per processor setting, the slopes."""
    out = ["### vesk vs LAST, blastn, minimap2 (%s)" % meta["date"], "",
           "Machine: %s, %d processors; load average (1 min) from start to end: %s. "
           "Medians of the runs (interleaved) the case table gives; "
           "spread = (max - min) / median of the wall times."
           % (meta["model"], meta["cpus"], meta["load"]), "",
           "| case | first file | second file | runs | load at start |", "|---|---|---|--:|--:|"]
    for name in meta["cases"]:
        c = meta["case_info"][name]
        out.append("| %s | %d rec, %.2f Mb | %d rec, %.2f Mb | %d | %s |" % (
            name, c["first"][0], c["first"][1] / 1e6, c["second"][0], c["second"][1] / 1e6,
            c.get("runs", meta["runs"]), c.get("load", "-")))
    for procs in meta["procs"]:
        given = meta["given"][procs]
        out += ["", "**%s** (%d processor%s, peers given %d threads)" % (
            "all processors" if procs == "all" else "pinned to %s" % meta["pinned"][procs],
            given, "" if given == 1 else "s", given), ""]
        out += (summary_rows if form == "summary" else full_rows)(results, meta, procs, given)
        slopes = []
        for tool in meta["tools"]:
            points = [(meta["case_info"][n]["first"][1] / 1e6, results[n][procs][tool]["cpu"])
                      for n in meta["cases"] if meta["case_info"][n]["group"] == "nested"
                      and "cpu" in results.get(n, {}).get(procs, {}).get(tool, {})]
            if len(points) >= 2:
                slopes.append("%s %.2f (%d sizes, %g-%g Mb)" % (NAMES.get(tool, tool), fit_slope(points), len(points),
                                                                 round(points[0][0], 1), round(points[-1][0], 1)))
        if slopes:
            out += ["", "Log-log slope of CPU time against size on the nested set: " + "; ".join(slopes) + "."]
    out += speedup_rows(results, meta)
    return "\n".join(out) + "\n"


def speedup_rows(results, meta):
    """vesk's wall time on the fewest processors over its wall time on each other count."""
    counts = sorted(meta["procs"], key=lambda p: meta["given"][p])
    if len(counts) < 2:
        return []
    low = counts[0]
    head = ["%d -> %d" % (meta["given"][low], meta["given"][p]) for p in counts[1:]]
    out = ["", "**vesk's speed-up** (wall time on %d processors / wall time on more)" % meta["given"][low], "",
           "| case | " + " | ".join(head) + " |", "|---|" + "--:|" * len(head)]
    for name in meta["cases"]:
        base = results.get(name, {}).get(low, {}).get("vesk", {}).get("wall")
        cells = []
        for p in counts[1:]:
            wall = results.get(name, {}).get(p, {}).get("vesk", {}).get("wall")
            cells.append("%.2f" % (base / wall) if base and wall else "-")
        out.append("| %s | %s |" % (name, " | ".join(cells)))
    return out


def merge_saved(paths):
    """Results and description of several --json files, as if from one run (the later wins)."""
    results, meta = {}, None
    for path in paths:
        saved = json.load(open(path))
        other = saved["meta"]
        for info in other["case_info"].values():
            info.setdefault("runs", other["runs"])
        if meta is None:
            meta = other
        else:
            meta["cases"] += [n for n in other["cases"] if n not in meta["cases"]]
            meta["procs"] += [p for p in other["procs"] if p not in meta["procs"]]
            meta["tools"] += [t for t in other["tools"] if t not in meta["tools"]]
            for key in ("case_info", "given"):
                meta[key].update(other[key])
            for procs, cpus in other["pinned"].items():
                if cpus not in meta["pinned"].get(procs, "").split(" or "):
                    meta["pinned"][procs] = " or ".join(filter(None, [meta["pinned"].get(procs), cpus]))
            meta["date"] = meta["date"].split(" to ")[0] + " to " + other["date"]
            meta["load"] = "%s; %s" % (meta["load"], other["load"])
        for name, by_procs in saved["results"].items():
            for procs, by_tool in by_procs.items():
                results.setdefault(name, {}).setdefault(procs, {}).update(by_tool)
    return results, meta


def load_average():
    return "%.1f" % os.getloadavg()[0]


def parse_arguments(cases, groups):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="\n".join(__doc__.splitlines()[2:]))
    parser.add_argument("--vesk", default=os.path.join(ROOT, "build/vesk"))
    parser.add_argument("--cases", default="all",
                        help="comma-separated case or group names (%s, all)" % ", ".join(groups))
    parser.add_argument("--max-mb", type=float, default=40, help="largest nested set to run")
    parser.add_argument("--tools", default=",".join(TOOLS))
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--procs", default="all",
                        help="comma-separated processor settings: all, or N to pin every tool to N "
                             "processors (taskset) with N threads for the peers")
    parser.add_argument("--cpu-list", help="processors to pin to (default: the first N allowed)")
    parser.add_argument("--timeout", type=float, default=1800,
                        help="seconds per run; a tool that exceeds it skips its larger nested sets")
    parser.add_argument("--quick", action="store_true", help="one run of %s" % ",".join(QUICK_CASES))
    parser.add_argument("--cache", default=os.path.join(os.environ.get("XDG_CACHE_HOME") or "/tmp",
                                                        "vesk-bench"))
    parser.add_argument("--markdown", help="also write the table to this file")
    parser.add_argument("--json", help="write every run's figures to this file")
    parser.add_argument("--form", choices=["full", "summary"], default="full",
                        help="full: a row per case and tool; summary: a row per case")
    parser.add_argument("--from-json", metavar="FILE,...",
                        help="run nothing: print the table of earlier --json files, merged in order")
    args = parser.parse_args()

    selected = QUICK_CASES if args.quick and args.cases == "all" else []
    for item in ([] if selected else args.cases.split(",")):
        if item == "all":
            selected += list(cases)
        elif item in groups:
            selected += [n for n, c in cases.items() if c[0] == item]
        elif item in cases:
            selected.append(item)
        else:
            parser.error("unknown case %r" % item)
    args.cases = [n for i, n in enumerate(selected) if n not in selected[:i]
                  and not (cases[n][0] == "nested" and float(n[4:]) > args.max_mb)]
    args.tools = args.tools.split(",")
    for tool in args.tools:
        if tool not in TOOLS:
            parser.error("unknown tool %r" % tool)
    if args.quick:
        args.runs = 1
    # Processor settings: (name, processors given, taskset prefix, pinned list).
    allowed = sorted(os.sched_getaffinity(0))
    args.procs = [item if item == "all" else int(item) for item in args.procs.split(",")]
    settings = []
    for item in args.procs:
        if item == "all":
            settings.append(("all", len(allowed), "", ""))
            continue
        cpus = [int(c) for c in args.cpu_list.split(",")][:item] if args.cpu_list else allowed[:item]
        if len(cpus) < item:
            parser.error("fewer than %d processors to pin to" % item)
        pinned = ",".join(map(str, cpus))
        settings.append((str(item), item, "taskset -c %s " % pinned, pinned))
    args.settings = settings
    return args


def run_case(name, case, args, work, nested_timeouts, raw):
    """Runs every tool on one case, interleaved; returns its description and {procs: {tool: summary}}."""
    group, title, a, b = case
    first, second = materialise(a, args.cache), materialise(b, args.cache)
    info = {"group": group, "title": title, "first": fasta_stats(first), "second": fasta_stats(second),
            "load": load_average(), "runs": args.runs}
    bound = (16 * info["first"][1] + info["second"][1]) / 2 ** 20 + 200
    vesk = os.path.abspath(args.vesk)
    print("== %s: %s" % (name, title), file=sys.stderr)
    # A timeout ends a tool's runs in this case, and in the larger nested sets.
    timings, gave_up = {}, set(nested_timeouts) if group == "nested" else set()
    for run in range(args.runs):
        for procs, given, pins, _ in args.settings:
            for tool in args.tools:
                key = (procs, tool)
                if key in gave_up:
                    continue
                out = os.path.join(work, "%s.out" % tool)
                figures = run_timed(commands(vesk, first, second, given, pins)[tool], out, work, args.timeout)
                if figures:
                    figures += (count_alignments(out),)
                timings.setdefault(key, []).append(figures)
                raw.append({"case": name, "procs": procs, "tool": tool, "run": run, "figures": figures})
                print("  run %d %-4s %-8s %s" % (
                    run + 1, procs, tool, "timeout" if figures is None else
                    "wall %.2f cpu %.2f peak %.0f MiB, %d alignments" % figures), file=sys.stderr)
                if figures is None:
                    gave_up.add(key)
                    if group == "nested":
                        nested_timeouts.add(key)
    results = {}
    for procs, _, _, _ in args.settings:
        for tool in args.tools:
            rs = timings.get((procs, tool))
            if rs is None:
                summary = {"skipped": True}
            elif None in rs:
                summary = {"timeout": args.timeout}
            else:
                summary = summarise(rs)
                summary["bound"] = bound
            results.setdefault(procs, {})[tool] = summary
    return info, results


def main():
    cases = case_table()
    args = parse_arguments(cases, sorted({c[0] for c in cases.values()}))
    if args.from_json:
        print(render(*merge_saved(args.from_json.split(",")), form=args.form), end="")
        return 0
    ensure_installed()
    if not os.path.isdir(SIBELIA) and any(cases[n][0] in ("drafts", "nested") for n in args.cases):
        prefix = [] if os.geteuid() == 0 else ["sudo"]
        subprocess.run(prefix + ["apt-get", "install", "-y", "-qq", "sibelia-examples"], check=True)
    os.makedirs(args.cache, exist_ok=True)
    work = tempfile.mkdtemp(prefix="work-", dir=args.cache)
    model, cpus = machine()
    meta = {"date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC"),
            "model": model, "cpus": cpus, "runs": args.runs, "tools": args.tools, "cases": [],
            "procs": [s[0] for s in args.settings], "given": {s[0]: s[1] for s in args.settings},
            "pinned": {s[0]: s[3] for s in args.settings if s[3]}, "timeout": args.timeout,
            "load": load_average(), "case_info": {}, "vesk": os.path.abspath(args.vesk)}
    print("%s: %s, %d processors; %d run(s); inputs in %s" % (meta["date"], model, cpus, args.runs, args.cache),
          file=sys.stderr)
    results, raw, nested_timeouts = {}, [], set()
    start_load = meta["load"]

    def save():
        """Writes what is done so far: an interrupted or killed run keeps its finished cases."""
        meta["load"] = start_load + " to " + load_average()
        table = render(results, meta, args.form)
        if args.markdown:
            with open(args.markdown, "w") as sink:
                sink.write(table)
        if args.json:
            with open(args.json, "w") as sink:
                json.dump({"meta": meta, "results": results, "runs": raw}, sink, indent=1)
        return table
    try:
        for name in args.cases:
            meta["case_info"][name], results[name] = run_case(name, cases[name], args, work, nested_timeouts, raw)
            meta["cases"].append(name)
            save()
    finally:
        shutil.rmtree(work, ignore_errors=True)
        print(save())
    return 0


if __name__ == "__main__":
    sys.exit(main())
