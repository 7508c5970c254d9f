"""Shared harness of the end-to-end tests: runs the built vesk binary and
compares standard output, standard error and the exit status with a diff."""

import difflib
import os
import shutil
import subprocess
import sys
import tempfile

VESK = sys.argv[1] if len(sys.argv) > 1 else "build/vesk"
DATA = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "data")
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")

_failures = []
_temp_dirs = []


def data(name):
    return os.path.join(DATA, name)


def run(args, cwd=None, timeout=300, env=None):
    """Runs vesk with `args` (and the variables of `env` added to the
    environment); returns (stdout, stderr, status) as text."""
    environment = dict(os.environ, **env) if env else None
    proc = subprocess.run([VESK] + list(args), cwd=cwd, capture_output=True, timeout=timeout, env=environment)
    return (proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), proc.returncode)


def sanitized():
    """True when the binary is built with AddressSanitizer or ThreadSanitizer
    (which run it many times slower)."""
    with open(VESK, "rb") as handle:
        binary = handle.read()
    return b"__tsan_init" in binary or b"__asan_init" in binary


def random_letters(length, state):
    """Letters from a fixed linear congruential generator (the same on every
    Python); `state` is a one-element list that carries on between calls."""
    letters = []
    for _ in range(length):
        state[0] = (state[0] * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        letters.append("ACGT"[state[0] >> 62])
    return "".join(letters)


def at_rich_letters(length, state):
    """About 80 % A and T from the same generator: random chains by the
    million, for runs that keep several threads busy."""
    out = []
    for _ in range(length):
        state[0] = (state[0] * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        x = state[0] >> 59
        out.append("A" if x < 13 else "T" if x < 26 else "C" if x < 29 else "G")
    return "".join(out)


def mutated(letters, state, every):
    """A diverged copy: about every `every`-th letter changed."""
    out = list(letters)
    for k in range(len(out)):
        state[0] = (state[0] * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        if (state[0] >> 40) % every == 0:
            out[k] = "ACGT"[("ACGT".index(out[k]) + 1 + (state[0] >> 62) % 3) % 4]
    return "".join(out)


def repeated_element(copies, spacer, state):
    """One record's letters: `copies` diverged copies of a 300-letter element
    (every fifth reverse-complemented), each followed by `spacer` random
    letters. Its self comparison gives about copies squared alignments."""
    element = random_letters(300, state)
    pieces = []
    for k in range(copies):
        copy = mutated(element, state, 12)
        pieces.append(reverse_complement(copy) if k % 5 == 0 else copy)
        pieces.append(random_letters(spacer, state))
    return "".join(pieces)


def reverse_complement(letters):
    return letters.translate(str.maketrans("ACGT", "TGCA"))[::-1]


def repeated_pieces_pair(directory):
    """Two files that give about 1500 alignments: 100 kb of random letters in
    two records, and 1500 mutated 120-letter pieces of it (a third of them
    reverse-complemented) between random spacers. Returns the two paths."""
    state = [1234]
    first = random_letters(100000, state)
    pieces = []
    for k in range(1500):
        start = (k * 7919) % (len(first) - 200)
        piece = list(first[start:start + 120])
        for j in range(0, len(piece), 11):
            piece[j] = "ACGT"[("ACGT".index(piece[j]) + 1) % 4]
        piece = "".join(piece)
        pieces.append(reverse_complement(piece) if k % 3 == 0 else piece)
        pieces.append(random_letters(60, state))
    a = write_fasta(directory, "a.fa", ">a1\n" + first[:50000] + "\n>a2\n" + first[50000:] + "\n")
    b = write_fasta(directory, "b.fa", ">b\n" + "".join(pieces) + "\n")
    return a, b


def counter_totals(err):
    """Each counter of the run report summed over the per-worker blocks (which
    worker searched which records depends on timing)."""
    totals = {}
    for line in err.splitlines():
        if line.strip().startswith("#") and "total:" in line:
            label = line.split("=")[0].strip()
            totals[label] = totals.get(label, 0) + int(line.split("total:")[1])
    return totals


def expect_count_refused(variable, unit, most, values, args, directory):
    """Each value of a whole-number environment variable out of 1..most ends
    the run with its message, before the -o file is opened."""
    for value in values:
        out_file = os.path.join(directory, "out.txt")
        bad = run(["-o", out_file] + args, env={variable: value})
        expect("%s=%s is refused" % (variable, value), bad, stdout="", status=1, stderr_contains=[
            '* Error : "%s must be a number of %s from 1 to %d (it is %s)"' % (variable, unit, most, value)])
        check("%s=%s: no -o file" % (variable, value), not os.path.exists(out_file))


def write_fasta(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "wb") as handle:
        handle.write(text.encode("latin-1") if isinstance(text, str) else text)
    return path


def temp_dir():
    """A new directory, removed by finish() when every case passed and kept
    for a look when one failed."""
    path = tempfile.mkdtemp(prefix="vesk-e2e-")
    _temp_dirs.append(path)
    return path


def _diff(what, expected, actual):
    lines = difflib.unified_diff(expected.splitlines(True), actual.splitlines(True),
                                 "expected " + what, "actual " + what)
    return "".join(lines)


def expect(name, actual, stdout=None, stderr=None, status=None, stderr_contains=None,
           stderr_starts=None):
    """Records a failure for `name` when a given expectation does not hold."""
    out, err, code = actual
    problems = []
    if status is not None and code != status:
        problems.append("exit status %d, expected %d" % (code, status))
    if stdout is not None and out != stdout:
        problems.append(_diff("stdout", stdout, out))
    if stderr is not None and err != stderr:
        problems.append(_diff("stderr", stderr, err))
    if stderr_starts is not None and not err.startswith(stderr_starts):
        problems.append(_diff("stderr start", stderr_starts, err[:len(stderr_starts)]))
    for piece in stderr_contains or []:
        if piece not in err:
            problems.append("stderr lacks %r\n--- stderr was:\n%s" % (piece, err))
    if problems:
        _failures.append(name)
        print("FAIL %s\n%s" % (name, "\n".join(problems)))
    else:
        print("ok   %s" % name)


def check(name, condition, detail=""):
    if condition:
        print("ok   %s" % name)
    else:
        _failures.append(name)
        print("FAIL %s %s" % (name, detail))


def finish():
    if _failures:
        print("%d case(s) failed: %s" % (len(_failures), ", ".join(_failures)))
        if _temp_dirs:
            print("files kept in " + " ".join(_temp_dirs))
        sys.exit(1)
    for path in _temp_dirs:
        shutil.rmtree(path, ignore_errors=True)
    print("all cases passed")
    sys.exit(0)
