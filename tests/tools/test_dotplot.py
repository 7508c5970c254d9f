"""vesk-dotplot on the mitochondria: the PNG has the size asked for, each
strand's alignments are drawn in their own colour, the filters and the
counts agree with vesk's own table, gzipped FASTA gives the same picture,
and every misuse ends with status 1 and a message.

Arguments: the tool, the vesk binary, the examples directory."""

import gzip
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import matplotlib.image

TOOL, VESK, EXAMPLES = (os.path.abspath(a) for a in sys.argv[1:4])
TMP = tempfile.mkdtemp(prefix="vesk-dotplot-")
HUMAN = os.path.join(EXAMPLES, "MT-human.fa")
ORANG = os.path.join(EXAMPLES, "MT-orang.fa")
FORWARD = (0x1f, 0x5f, 0xbf)
REVERSE = (0xd6, 0x27, 0x28)
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(name)
        print("FAIL %s %s" % (name, detail))


def dotplot(args):
    proc = subprocess.run([sys.executable, TOOL, "--vesk", VESK] + args, capture_output=True, text=True,
                          timeout=300)
    return proc.returncode, proc.stderr


def vesk_table(files, options=()):
    return subprocess.run([VESK, "-q", "-d", "2"] + list(options) + files, capture_output=True, text=True,
                          check=True).stdout


def png_size(path):
    with open(path, "rb") as handle:
        head = handle.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def pixels_of(path, colour):
    image = matplotlib.image.imread(path)[:, :, :3]
    target = [c / 255 for c in colour]
    near = abs(image - target).max(axis=2) < 0.08
    return int(near.sum())


def reverse_complement_file(path, out):
    with open(path) as handle:
        lines = handle.read().splitlines()
    letters = "".join(l for l in lines if not l.startswith(">"))
    with open(out, "w") as handle:
        handle.write(lines[0] + "_rc\n" + letters.translate(str.maketrans("ACGTacgt", "TGCAtgca"))[::-1] + "\n")
    return out


def rows(table):
    return [l.split("\t") for l in table.splitlines() if l and not l.startswith("#")]


def run_strands():
    """Running vesk itself: forward-only and reverse-only pairs, each image of
    the size asked for, with many pixels of its strand's colour only (the
    legend holds a few of both)."""
    orang_rc = reverse_complement_file(ORANG, os.path.join(TMP, "orang_rc.fa"))
    for name, second, strong, weak in (("forward", ORANG, FORWARD, REVERSE),
                                       ("reverse", orang_rc, REVERSE, FORWARD)):
        png = os.path.join(TMP, name + ".png")
        status, err = dotplot([HUMAN, second, "-o", png, "--width", "640", "--height", "480", "--", "-E", "1e-5"])
        check(name + " status", status == 0, err)
        check(name + " size", png_size(png) == (640, 480), str(png_size(png)))
        if status == 0:
            strong_n, weak_n = pixels_of(png, strong), pixels_of(png, weak)
            check(name + " colours", strong_n > 500 and weak_n < 150, "%d / %d" % (strong_n, weak_n))


def saved_table_filters():
    """A saved table: the counts on standard error match the rows that the
    E-value and length filters keep; a -d 9 table gives the same; gzipped FASTA files give the same
    picture, byte for byte."""
    table = vesk_table([HUMAN, ORANG])
    path = os.path.join(TMP, "saved.tab")
    with open(path, "w") as handle:
        handle.write(table)
    all_rows = rows(table)
    for args, keep in (([], lambda r: True),
                       (["-E", "1e-20"], lambda r: float(r[10]) <= 1e-20),
                       (["-L", "200"], lambda r: int(r[3]) >= 200)):
        kept = [r for r in all_rows if keep(r)]
        fwd = sum(1 for r in kept if int(r[8]) <= int(r[9]))
        want = "%d forward and %d reverse alignments drawn, %d filtered out" % (
            fwd, len(kept) - fwd, len(all_rows) - len(kept))
        status, err = dotplot(["-t", path, HUMAN, ORANG, "-o", os.path.join(TMP, "t.png")] + args)
        check("filter %s" % args, status == 0 and want in err, err)
    check("filters drop something", len(all_rows) > 3 and any(float(r[10]) > 1e-20 for r in all_rows))
    # BLAST+'s form names the records by their first word.
    path9 = os.path.join(TMP, "saved9.tab")
    with open(path9, "w") as handle:
        handle.write(vesk_table([HUMAN, ORANG], ["-d", "9"]))
    status2, err2 = dotplot(["-t", path, HUMAN, ORANG, "-o", os.path.join(TMP, "t.png")])
    status9, err9 = dotplot(["-t", path9, HUMAN, ORANG, "-o", os.path.join(TMP, "t.png")])
    check("-d 9 table", status9 == 0 and err9 == err2, err9)
    # Named as the plain files (the names are on the axes): gzip is known by its bytes.
    os.mkdir(os.path.join(TMP, "gz"))
    gz = []
    for source in (HUMAN, ORANG):
        gz.append(os.path.join(TMP, "gz", os.path.basename(source)))
        with open(source, "rb") as src, gzip.open(gz[-1], "wb") as dst:
            shutil.copyfileobj(src, dst)
    plain_png, gz_png = os.path.join(TMP, "plain.png"), os.path.join(TMP, "gz.png")
    dotplot(["-t", path, HUMAN, ORANG, "-o", plain_png, "--title", "t"])
    dotplot(["-t", path] + gz + ["-o", gz_png, "--title", "t"])
    with open(plain_png, "rb") as a, open(gz_png, "rb") as b:
        check("gzip same picture", a.read() == b.read())


def errors():
    """Misuse ends with status 1, a message naming the fault, and no image."""
    table = os.path.join(TMP, "saved.tab")
    cases = [
        ("table of other records", ["-t", table, ORANG, HUMAN], "is not in the FASTA files given"),
        ("not a -d 2 table", ["-t", HUMAN, HUMAN, ORANG], "columns, not the 12 of vesk -d 2 or -d 9"),
        ("-o among vesk options", [HUMAN, ORANG, "--", "-o", "x"], "set by vesk-dotplot"),
        ("vesk fails", [HUMAN, ORANG, "--", "-E", "x"], "exited with status 1"),
        ("three files", [HUMAN, ORANG, HUMAN], "one or two FASTA files"),
        ("missing file", [os.path.join(TMP, "none.fa")], "cannot read"),
        ("bad size", [HUMAN, "--width", "0"], "positive integer"),
    ]
    for name, args, message in cases:
        png = os.path.join(TMP, "error.png")
        if os.path.exists(png):
            os.remove(png)
        status, err = dotplot(["-o", png] + args)
        check(name, status == 1 and message in err and not os.path.exists(png), "%d %s" % (status, err[-300:]))


run_strands()
saved_table_filters()
errors()
shutil.rmtree(TMP, ignore_errors=True)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
