"""The conventions every program of the family keeps, one table run against each: - as standard
input (or output, for the generator), --help and --version on standard output with status 0,
a usage error that says what is wrong and where the usage is with status 2, a missing file,
a name with a newline and a byte that is not UTF-8, "--" before an input that starts with a
dash, and options that conflict.

    conventions_test.py FOLDER_OF_THE_PROGRAMS DEMO_RECORDING VERSION
"""

import os
import pathlib
import shutil
import sys
import tempfile

from cli_check import check, run, status

folder, demo = (os.path.abspath(a) for a in sys.argv[1:3])
version = sys.argv[3]
program = {name: os.path.join(folder, name) for name in
           ("sampledump-info", "sampledump-find", "sampledump-cut", "sampledump-plot",
            "sampledump-generate", "sampledump-export", "sampledump-spectrum")}
# sampledump-spectrum is built only with its transform's library (KissFFT); the build says so.
if not os.path.exists(program["sampledump-spectrum"]):
    del program["sampledump-spectrum"]
demo_bytes = pathlib.Path(demo).read_bytes()
work = pathlib.Path(tempfile.mkdtemp(prefix="conventions-"))
os.chdir(work)
shutil.copy(demo, "-x.km01")
odd = os.fsdecode(b"odd\nname\xff.km01")

# How each program reads an input named NAME (and writes where it writes), and a pair of
# options that conflict.
READS = {
    "sampledump-info": lambda name: [name],
    "sampledump-find": lambda name: ["--channel", "0", "--above", "70", name],
    "sampledump-cut": lambda name: ["-f", "-o", "out.km01", name],
    "sampledump-plot": lambda name: ["-f", "-o", "out.svg", name],
    "sampledump-export": lambda name: ["-f", "-o", "out.csv", name],
    "sampledump-spectrum": lambda name: ["--segment", "16", name],
}
CONFLICTS = {
    "sampledump-find": ["--channel", "0", "--above", "1", "--below", "0", demo],
    "sampledump-cut": ["--every", "1s", "--every", "2", demo, "-o", "part"],
    "sampledump-plot": ["-o", "a.svg", demo, "b.svg"],
    "sampledump-generate": ["-o", "a.km01", "b.km01"],
    "sampledump-export": ["--compress", demo, "-o", "a.csv"],
    "sampledump-spectrum": ["--plot", "a.png", "--spectrogram", "a.png", demo],
}
have_gnuplot = shutil.which("gnuplot") is not None

for name, path in program.items():
    if name == "sampledump-plot" and not have_gnuplot:
        continue
    said = run(path, "--version")
    check(said.returncode == 0 and said.stdout.decode() == f"{name} {version}\n",
          f"{name} --version: {said.returncode} {said.stdout!r}")
    said = run(path, "--help")
    check(said.returncode == 0 and said.stdout.decode().startswith(f"usage: {name}"),
          f"{name} --help: {said.returncode} {said.stdout[:60]!r}")
    said = run(path, "--bogus", demo)
    lines = said.stderr.decode().splitlines()
    check(said.returncode == 2 and lines[:1] == [f"{name}: unknown option '--bogus'"] and
          lines[-1:] == [f"Try '{name} --help' for more information."],
          f"{name} --bogus: {said.returncode} {lines}")
    if name in CONFLICTS:
        said = run(path, *CONFLICTS[name])
        check(said.returncode == 2 and said.stderr.decode().startswith(f"{name}: "),
              f"{name} {CONFLICTS[name]}: conflicting options refused: {said.returncode} "
              f"{said.stderr[:120]!r}")
    if name == "sampledump-generate":
        said = run(path, "--size", "1K", "-")
        check(said.returncode == 0 and len(said.stdout) == 1024, f"{name} -: standard output")
        said = run(path, "--size", "1K", "-f", "--", "-y.km01")
        check(said.returncode == 0 and os.path.getsize("-y.km01") == 1024,
              f"{name} -- -y.km01: {said.returncode} {said.stderr!r}")
        said = run(path, "--size", "1K", "-o", os.path.join("missing", odd))
        check(said.returncode == 1 and said.stderr.decode() ==
              f'{name}: "missing/odd\\nname\\u00ff.km01": cannot write: No such file or directory\n',
              f"{name}: a name escaped: {said.stderr!r}")
        continue
    reads = READS[name]
    from_file = run(path, *reads(demo))
    from_stdin = run(path, *reads("-"), input=demo_bytes)
    check(from_file.returncode == 0 and from_stdin.returncode == 0,
          f"{name} - as standard input: {from_stdin.returncode} {from_stdin.stderr!r}")
    said = run(path, *reads("-x.km01")[:-1], "--", "-x.km01")
    check(said.returncode == 0, f"{name} -- -x.km01: {said.returncode} {said.stderr!r}")
    said = run(path, *reads(odd))
    check(said.returncode == 1 and
          f'{name}: "odd\\nname\\u00ff.km01": cannot open: No such file or directory\n'
          in said.stderr.decode(), f"{name}: a missing file, its name escaped: {said.stderr!r}")

shutil.rmtree(work)
sys.exit(status())
