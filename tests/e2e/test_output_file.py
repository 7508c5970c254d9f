"""The -o file is written whole or not at all: -o naming an input is refused
with the input intact; a run that fails after the command line was accepted,
or that is interrupted, leaves an existing file as it was and no partial file
under the name, nor a temporary file beside it."""

import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402

SEQ = e2e.data("msg_seq.fa")
SEQ2 = e2e.data("msg_seq2.fa")
PREVIOUS = "previous result\n"


def read(path):
    with open(path, "rb") as handle:
        return handle.read()


def fresh_dir(previous=True):
    """A directory holding result.txt with PREVIOUS (or nothing)."""
    directory = e2e.temp_dir()
    if previous:
        with open(os.path.join(directory, "result.txt"), "w") as handle:
            handle.write(PREVIOUS)
    return directory


def left_as_it_was(name, directory, previous=True):
    names = sorted(os.listdir(directory))
    if previous:
        e2e.check(name + ": the existing file is unchanged and alone", names == ["result.txt"] and
                  read(os.path.join(directory, "result.txt")) == PREVIOUS.encode(), str(names))
    else:
        e2e.check(name + ": no file is left", names == [], str(names))


# -o naming an input, under its own name, another path to it, a symbolic link
# and a hard link, as the first or the second file.
work = e2e.temp_dir()
inputs = {"a.fa": read(SEQ), "b.fa": read(SEQ2)}
for file_name, text in inputs.items():
    e2e.write_fasta(work, file_name, text)
os.symlink("a.fa", os.path.join(work, "link.fa"))
os.link(os.path.join(work, "b.fa"), os.path.join(work, "hard.fa"))
for out, what in [("a.fa", "the first input"), ("./b.fa", "another path to the second input"),
                  ("link.fa", "a symbolic link to the first input"), ("hard.fa", "a hard link to the second")]:
    result = e2e.run(["a.fa", "b.fa", "-o", out], cwd=work)
    e2e.expect("-o naming %s is refused" % what, result, status=1, stdout="",
               stderr_starts="* Error : \" Output file \"%s\" is one of the input files \"\n* Usage :\n" % out)
    e2e.check("-o naming %s: the inputs are intact" % what,
              all(read(os.path.join(work, f)) == t for f, t in inputs.items()))
e2e.check("-o naming an input: no file is added", sorted(os.listdir(work)) == ["a.fa", "b.fa", "hard.fa", "link.fa"])

# Errors met after the command line was accepted.
for args, what in [([e2e.data("msg_empty.fa")], "an empty input"),
                   (["-S", "3", e2e.data("msg_two_chunks.fa")], "-S beyond the record count")]:
    directory = fresh_dir()
    result = e2e.run(args + ["-o", os.path.join(directory, "result.txt")])
    e2e.check(what + ": exit status 1 and a message", result[2] == 1 and "* Error : " in result[1], result[1])
    left_as_it_was(what, directory)

# A complete run: the file under its name alone, as standard output would
# have it, readable as a file created under the umask.
directory = fresh_dir(previous=False)
target = os.path.join(directory, "result.txt")
expected = e2e.run(["-d", "2", SEQ, SEQ2])
result = e2e.run(["-d", "2", SEQ, SEQ2, "-o", target])
e2e.check("a complete run: the file holds the result", result[2] == 0 and os.listdir(directory) == ["result.txt"] and
          read(target).decode("latin-1") == expected[0], str(os.listdir(directory)))
umask = os.umask(0)
os.umask(umask)
e2e.check("a complete run: the permissions follow the umask",
          os.stat(target).st_mode & 0o777 == 0o666 & ~umask, oct(os.stat(target).st_mode))

# Interrupted runs: the signal is sent once the temporary file exists and the
# pair (a few seconds of work) is being read or searched.
rng = random.Random(7)
big = e2e.temp_dir()
first = e2e.write_fasta(big, "big1.fa", ">big1\n" + "".join(rng.choices("ACGT", k=3000000)) + "\n")
second = e2e.write_fasta(big, "big2.fa", ">big2\n" + "".join(rng.choices("ACGT", k=3000000)) + "\n")


def interrupted(sigs, previous, ignored=None):
    """vesk over the pair, sent the signals `sigs` in turn (0.3 s apart) once
    its temporary file exists, with the signal `ignored` set to be ignored as
    nohup does; returns the directory, whether the run was under way at each
    signal, and the exit status."""
    directory = fresh_dir(previous)
    target = os.path.join(directory, "result.txt")
    before = set(os.listdir(directory))
    proc = subprocess.Popen([e2e.VESK, first, second, "-o", target], stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL,
                            preexec_fn=(lambda: signal.signal(ignored, signal.SIG_IGN)) if ignored else None)
    deadline = time.time() + 30
    while set(os.listdir(directory)) == before and proc.poll() is None and time.time() < deadline:
        time.sleep(0.01)
    running = True
    for sig in sigs:
        time.sleep(0.1 if sig == sigs[0] else 0.3)
        running = running and proc.poll() is None
        proc.send_signal(sig)
    status = proc.wait(timeout=120)
    return directory, running, status


for sig in (signal.SIGINT, signal.SIGTERM):
    for previous in (True, False):
        what = "%s mid-run%s" % (sig.name, " over an existing file" if previous else "")
        directory, running, status = interrupted([sig], previous)
        e2e.check(what + ": the run was under way and ends by the signal", running and status == -sig,
                  "running %s, status %d" % (running, status))
        left_as_it_was(what, directory, previous)

# A crash (here an abort sent from outside) also takes the temporary file away.
directory, running, status = interrupted([signal.SIGABRT], True)
e2e.check("SIGABRT mid-run: the run was under way and ends by the signal", running and status == -signal.SIGABRT,
          "running %s, status %d" % (running, status))
left_as_it_was("SIGABRT mid-run", directory)

# A signal ignored by the caller (nohup) stays ignored: the run goes on until
# SIGTERM ends it.
directory, running, status = interrupted([signal.SIGHUP, signal.SIGTERM], True, ignored=signal.SIGHUP)
e2e.check("SIGHUP ignored by the caller: the run goes on", running and status == -signal.SIGTERM,
          "running %s, status %d" % (running, status))
left_as_it_was("SIGHUP ignored, then SIGTERM", directory)

e2e.finish()
