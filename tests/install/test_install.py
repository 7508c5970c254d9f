"""cmake --install into a temporary prefix: the binary, the dot-plot tool
(which finds the vesk installed beside it) and their man pages, which groff
renders without warnings (groff-base is a dependency of man-db: Debian
always has it), mandoc finds sound, and which document every option of the
usage texts.

Arguments: cmake, the build directory, the source directory."""

import os
import re
import shutil
import subprocess
import sys
import tempfile

CMAKE, BUILD, SOURCE = sys.argv[1:4]
PREFIX = tempfile.mkdtemp(prefix="vesk-install-")
failures = []


def check(name, condition, detail=""):
    if not condition:
        failures.append(name)
        print("FAIL %s %s" % (name, detail))


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)


installed = run([CMAKE, "--install", BUILD, "--prefix", PREFIX])
check("cmake --install", installed.returncode == 0, installed.stderr)
vesk = os.path.join(PREFIX, "bin", "vesk")
dotplot = os.path.join(PREFIX, "bin", "vesk-dotplot")
for path in (vesk, dotplot):
    check(path + " executable", os.access(path, os.X_OK))

if not failures:
    version = run([vesk, "-v"])
    check("installed vesk -v", version.returncode == 0 and "version" in version.stderr, version.stderr)

    # No VESK and a PATH without vesk: the tool must take the one beside it.
    env = dict(os.environ, PATH="/usr/bin:/bin")
    env.pop("VESK", None)
    png = os.path.join(PREFIX, "mt.png")
    examples = os.path.join(SOURCE, "examples")
    plot = run([dotplot, os.path.join(examples, "MT-human.fa"), os.path.join(examples, "MT-orang.fa"), "-o", png,
                "--width", "300", "--height", "300"], env=env)
    check("installed vesk-dotplot", plot.returncode == 0 and os.path.getsize(png) > 0, plot.stderr[-500:])

    dotplot_usage = run([dotplot, "-h"]).stdout
    for name, usage, option_pattern in (
            ("vesk.1", run([vesk, "-h"]).stderr, r"^\s+(-[A-Za-z])\b"),
            ("vesk-dotplot.1", dotplot_usage, r"^\s+(?:-[A-Za-z] \S+, )?(--[a-z-]+)")):
        page = os.path.join(PREFIX, "share", "man", "man1", name)
        check(name + " installed", os.path.isfile(page))
        if not os.path.isfile(page):
            continue
        rendered = run(["groff", "-man", "-Tutf8", "-ww", page])
        check(name + ": groff renders without warnings", rendered.returncode == 0 and not rendered.stderr,
              rendered.stderr)
        text = re.sub(r".\x08", "", rendered.stdout).replace("\u2010", "-").replace("\u2212", "-")
        options = sorted(set(re.findall(option_pattern, usage, re.M)))
        check(name + ": usage options found", len(options) >= 8, str(options))
        undocumented = [o for o in options if not re.search(r"^\s+(-\w, )?%s\b" % re.escape(o), text, re.M)]
        check(name + ": every usage option in the man page", not undocumented, str(undocumented))
        if name == "vesk.1":
            display = usage[usage.index("-d <int>"):usage.index("-r <int>")]
            forms = re.findall(r"(\d+) : ", display)
            missing = [f for f in forms if not re.search(r"^\s+-d %s\s" % f, text, re.M)]
            check("every output form in the man page", len(forms) >= 6 and not missing, "%s of %s" % (missing, forms))
        if shutil.which("mandoc"):
            lint = run(["mandoc", "-Tlint", "-W", "warning", page])
            check(name + ": mandoc -Tlint", lint.returncode == 0 and not lint.stdout and not lint.stderr,
                  lint.stdout + lint.stderr)
        if shutil.which("man"):
            shown = run(["man", "-l", page], env=dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
            check(name + ": man -l", shown.returncode == 0 and "EXIT STATUS" in shown.stdout and not shown.stderr,
                  shown.stderr)

shutil.rmtree(PREFIX, ignore_errors=True)
print("%d failures" % len(failures))
sys.exit(1 if failures else 0)
