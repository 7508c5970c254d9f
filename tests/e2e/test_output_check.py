"""Every alignment of every output form (-d 0 to 5) checked by output_checker
against the input letters and against the alignment text of -d 1: the bundled
example pair, planted fixtures on both strands, a self-comparison, multi-chunk
files, and, when Debian's ragout-examples is installed, two H. pylori genomes
(the first 800 kb of each, 200 kb under a sanitizer, which runs vesk some
twenty times slower: the case stays well under a minute)."""

import gzip
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402

e2e.VESK = os.path.abspath(e2e.VESK)
DATA = os.path.abspath(e2e.DATA)
EXAMPLES = os.path.abspath(e2e.EXAMPLES)
PYLORI = "/usr/share/doc/ragout/examples/H.Pylori/references"
TMP = e2e.temp_dir()


def run_in(directory):
    """Runs vesk in `directory`; a command already run gives its first result
    (the count below reads the -d 0 run that check_forms made)."""
    done = {}

    def run(args):
        key = tuple(args)
        if key not in done:
            done[key] = e2e.run(args, cwd=directory, timeout=600)
        return done[key]
    return run


def case(name, directory, files, args=(), selected=False):
    """Checks all six forms of one run; also demands that the run found
    something, since an empty list checks nothing."""
    run = run_in(directory)
    problems = oc.check_forms(run, [os.path.join(directory, f) for f in files], args,
                              selected=selected, names=files)
    out = run(list(args) + ["-d", "0"] + list(files))[0]
    count = out.count("\n")
    if count == 0:
        problems.append("no alignment written: nothing was checked")
    e2e.check("%s (%d alignments)" % (name, count), not problems, "\n".join(problems))


case("examples: human vs orangutan mitochondria", EXAMPLES, ["MT-human.fa", "MT-orang.fa"])
case("examples: forward strand only, another matrix and seed", EXAMPLES, ["MT-human.fa", "MT-orang.fa"],
     ["-r", "0", "-M", "1", "-p", "##@#-##-#@##"])
case("examples: -E 1e-30 keeps only alignments whose written E-value reaches it", EXAMPLES,
     ["MT-human.fa", "MT-orang.fa"], ["-E", "1e-30"])
case("planted forward copy (soft-masked and N letters in the query)", DATA, ["srch_query.fa", "srch_fwd.fa"])
case("planted reverse-complemented copy", DATA, ["srch_query.fa", "srch_rev.fa"])
case("planted copies on both strands", DATA, ["srch_query.fa", "srch_both.fa"])
case("self-comparison of one chunk with -T 8", DATA, ["srch_self.fa"], ["-T", "8"])
case("multi-chunk first and second files", DATA, ["srch_multi_query.fa", "srch_multi_target.fa"])
case("multi-chunk files, one selected first-file chunk", DATA,
     ["srch_multi_query.fa", "srch_multi_target.fa"], ["-S", "2"], selected=True)
case("homology split by a chunk boundary", DATA, ["srch_split_query.fa", "srch_split.fa"])
case("one file of several chunks against itself", DATA, ["srch_multi_target.fa"])
case("a long insertion in a tandem repeat (H. pylori slices)", DATA, ["srch_gap_g27.fa", "srch_gap_els37.fa"])


def pylori_prefix(name, size):
    """The first `size` letters of a genome, as a FASTA file in TMP."""
    with gzip.open(os.path.join(PYLORI, name + ".fasta.gz"), "rt") as handle:
        letters = "".join(l.strip() for l in handle if not l.startswith(">"))[:size]
    path = os.path.join(TMP, name + ".fa")
    with open(path, "w") as handle:
        handle.write(">%s\n" % name)
        handle.writelines(letters[k:k + 80] + "\n" for k in range(0, len(letters), 80))
    return path


if all(os.path.exists(os.path.join(PYLORI, g + ".fasta.gz")) for g in ("G27", "ELS37")):
    size = 200000 if e2e.sanitized() else 800000
    pylori_prefix("G27", size)
    pylori_prefix("ELS37", size)
    case("H. pylori G27 vs ELS37, first %d kb" % (size // 1000), TMP, ["G27.fa", "ELS37.fa"])
else:
    print("skip H. pylori G27 vs ELS37: Debian's ragout-examples is not installed (%s)" % PYLORI)

e2e.finish()
