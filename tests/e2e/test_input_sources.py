"""Input from anywhere: gzip files (known by their first bytes, whatever the
name; several members, as bgzip writes), standard input ("-", /dev/stdin),
pipes, process substitutions and named pipes give the standard output of the
plain files, and the report differs only by the names. An input named twice
is read once (standard input can be read only once) with the result and the
warnings of two readings. Truncated and corrupt gzip data end the run with
one error line and status 1; a directory, a NUL byte and a 64 KiB stack
limit are met with a clear message or a clean run."""

import gzip
import os
import struct
import subprocess
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vesk_e2e as e2e  # noqa: E402
import output_checker as oc  # noqa: E402

work = e2e.temp_dir()
state = [1413]


def fasta(records):
    return "".join(">%s\n%s\n" % (name, "\n".join(s[k:k + 60] for k in range(0, len(s), 60)))
                   for name, s in records)


# A pair larger than a pipe's buffer, several records on each side.
shared = e2e.random_letters(6000, state)
first = fasta([("q1", e2e.random_letters(70000, state) + shared),
               ("q2", e2e.reverse_complement(shared[:3000]) + e2e.random_letters(9000, state))])
second = fasta([("t1", e2e.random_letters(20000, state)), ("t2", shared + e2e.random_letters(50000, state))])
x = e2e.write_fasta(work, "x.fa", first)
y = e2e.write_fasta(work, "y.fa", second)
x_gz = e2e.write_fasta(work, "x.fa.gz", gzip.compress(first.encode()))
y_gz = e2e.write_fasta(work, "y.fa.gz", gzip.compress(second.encode()))
named_oddly = e2e.write_fasta(work, "x.dat", gzip.compress(first.encode()))


def bgzf_member(data):
    """One BGZF block: a gzip member with the BC extra field holding its size."""
    raw = zlib.compressobj(6, zlib.DEFLATED, -15)
    body = raw.compress(data) + raw.flush()
    header = b"\x1f\x8b\x08\x04" + b"\0\0\0\0" + b"\0\xff" + struct.pack("<H", 6) + b"BC" + struct.pack(
        "<HH", 2, 12 + 6 + len(body) + 8 - 1)
    return header + body + struct.pack("<II", zlib.crc32(data), len(data))


raw_first = first.encode()
bgzf = b"".join(bgzf_member(raw_first[k:k + 65280]) for k in range(0, len(raw_first), 65280)) + bgzf_member(b"")
x_bgzf = e2e.write_fasta(work, "x.bgz", bgzf)
x_members = e2e.write_fasta(work, "x2.gz", gzip.compress(raw_first[:1000]) + gzip.compress(raw_first[1000:]))


def sh(command, stdin=None):
    """Runs a bash command line where $VESK is the binary; returns
    (stdout, stderr, status) like e2e.run."""
    proc = subprocess.run(["bash", "-c", command], input=stdin, capture_output=True, timeout=120, cwd=work,
                          env=dict(os.environ, VESK=os.path.abspath(e2e.VESK)))
    return (proc.stdout.decode("latin-1"), proc.stderr.decode("latin-1"), proc.returncode)


def report(stderr, names):
    """The report (counters summed over the workers), each input name
    replaced by its role."""
    text = oc.summed_report(stderr)
    for name, role in names:
        text = text.replace('"%s"' % name, '"%s"' % role)
    return text


plain = e2e.run(["-d", "2", x, y])
e2e.expect("plain files", plain, status=0)
e2e.check("plain files: alignments of both records and strands", plain[0].count("\n") >= 3, plain[0])

same_as_plain = [
    ("gzip files", lambda: e2e.run(["-d", "2", x_gz, y_gz]), [(x_gz, x), (y_gz, y)]),
    ("gzip known by its bytes, not its name", lambda: e2e.run(["-d", "2", named_oddly, y]), [(named_oddly, x)]),
    ("zcat x.fa.gz | vesk - y.fa", lambda: sh('zcat x.fa.gz | "$VESK" -d 2 - y.fa'), [("-", x), ("y.fa", y)]),
    ("gzip bytes on standard input", lambda: sh('cat x.fa.gz | "$VESK" -d 2 - y.fa'), [("-", x), ("y.fa", y)]),
    ("/dev/stdin", lambda: sh('"$VESK" -d 2 /dev/stdin y.fa < x.fa.gz'), [("/dev/stdin", x), ("y.fa", y)]),
    ("process substitutions", lambda: sh('"$VESK" -d 2 <(zcat x.fa.gz) <(cat y.fa)'), None),
    ("named pipe", lambda: sh('mkfifo fifo && { zcat x.fa.gz > fifo & } && "$VESK" -d 2 fifo y.fa; '
                              'status=$?; rm -f fifo; exit $status'), [("fifo", x), ("y.fa", y)]),
    ("bgzip blocks", lambda: e2e.run(["-d", "2", x_bgzf, y]), [(x_bgzf, x)]),
    ("two gzip members", lambda: e2e.run(["-d", "2", x_members, y]), [(x_members, x)]),
]
for name, run, names in same_as_plain:
    result = run()
    e2e.expect(name + ": the plain files' stdout", result, stdout=plain[0], status=0)
    if names is not None:
        e2e.check(name + ": the plain files' report", report(result[1], names) == report(plain[1], []),
                  e2e._diff("report", report(plain[1], []), report(result[1], names)))

# An input named twice is read once: standard input twice works, and a
# headerless file shared by two names keeps each name for its chunk.
twice = e2e.run(["-d", "2", x, x])
e2e.expect("- - reads standard input once for both files", sh('"$VESK" -d 2 - -', stdin=first.encode()),
           stdout=twice[0], status=0)
headless = e2e.write_fasta(work, "headless.fa", shared[:2500] + e2e.random_letters(500, state) + shared[:2500])
by_pipe = sh('cat headless.fa | "$VESK" -d 2 headless.fa -')
e2e.expect("a pipe of a headerless file", by_pipe, status=0)
e2e.check("its chunk is named '-'", "\theadless.fa\t" not in by_pipe[0] and "headless.fa\t-\t" in by_pipe[0],
          by_pipe[0][:300])
e2e.expect("the same file as standard input, read once", sh('"$VESK" -d 2 headless.fa - < headless.fa'),
           stdout=by_pipe[0], status=0)
bad = e2e.write_fasta(work, "bad.fa", ">b\n" + shared[:3000] + "X\n" + shared[3000:])
warning = ("* Warning : file \"%s\" : invalid character 'X' (\"0x58\") on Unix line 2 (Windows line 1), "
           "column 3001 (ignored and not reported anymore on this file)\n")
twice_bad = sh('"$VESK" -d 2 bad.fa - < bad.fa')
e2e.check("a file named twice warns for each name",
          twice_bad[2] == 0 and twice_bad[1].startswith(warning % "bad.fa" + warning % "-"), twice_bad[1][:500])

# Damaged gzip data: one line, status 1, nothing on stdout.
compressed = open(x_gz, "rb").read()
truncated = e2e.write_fasta(work, "truncated.fa.gz", compressed[:len(compressed) // 2])
header_only = e2e.write_fasta(work, "header_only.gz", compressed[:2])
corrupt = bytearray(compressed)
corrupt[len(corrupt) // 2] ^= 0x55
corrupt = e2e.write_fasta(work, "corrupt.fa.gz", bytes(corrupt))
bad_crc = bytearray(compressed)
bad_crc[-6] ^= 1
bad_crc = e2e.write_fasta(work, "bad_crc.fa.gz", bytes(bad_crc))
trailing = e2e.write_fasta(work, "trailing.fa.gz", compressed + b"\0\0\0\0")
TRUNCATED = "* Error : file \"%s\" : truncated gzip data (the file ends inside compressed data)\n"
for name, path, message in [
    ("truncated gzip file", truncated, TRUNCATED % truncated),
    ("gzip magic bytes only", header_only, TRUNCATED % header_only),
    ("gzip data check fails", bad_crc, "* Error : file \"%s\" : corrupt gzip data (incorrect data check)\n"
     % bad_crc),
    ("bytes after the gzip data", trailing, "* Error : file \"%s\" : corrupt gzip data (incorrect header check)\n"
     % trailing),
]:
    e2e.expect(name, e2e.run([path, y]), stdout="", stderr=message, status=1)
damaged = e2e.run([corrupt, y])
e2e.expect("corrupt gzip file", damaged, stdout="", status=1,
           stderr_starts="* Error : file \"%s\" : corrupt gzip data (" % corrupt)
e2e.check("corrupt gzip file: one line", damaged[1].count("\n") == 1, damaged[1])
e2e.expect("truncated gzip on standard input", sh('head -c 3000 x.fa.gz | "$VESK" - y.fa'), stdout="",
           stderr=TRUNCATED % "-", status=1)

# NUL is shown as \0: a raw NUL would cut or vanish from a terminal or a log.
nul = e2e.write_fasta(work, "nul.fa", b">n\n" + shared[:100].encode() + b"\0" + shared[100:].encode() + b"\n")
with_nul = subprocess.run([e2e.VESK, "-q", nul, y], capture_output=True)
e2e.check("a NUL byte is warned about visibly",
          b"\0" not in with_nul.stderr and with_nul.stderr.startswith(
              b"* Warning : file \"" + nul.encode() + b"\" : invalid character '\\0' (\"0x 0\") on Unix line 2 "
              b"(Windows line 1), column 101 (ignored and not reported anymore on this file)\n"),
          repr(with_nul.stderr[:300]))

# The reader's buffers are on the heap: a 64 KiB stack is enough.
e2e.expect("ulimit -s 64", sh('ulimit -s 64 && "$VESK" -d 2 x.fa.gz y.fa'), stdout=plain[0], status=0)

e2e.finish()
