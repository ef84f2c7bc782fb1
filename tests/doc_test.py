"""Every command that README.md and docs/*.md show, run as a reader would run it.

A fenced block whose lines start with "$ " is a transcript: each command runs in turn, in one
folder per document, and what it prints must be the lines shown under it, exactly. A block
marked sh runs whole and must succeed. A block that the reader should not run here (a build,
an install, a file followed for ever) is marked before it by the comment
<!-- doc-test: skip REASON -->, and the test says which it left and why. Python blocks run,
and must succeed, where the Python module is given: then only the documents that hold them
are read.

    doc_test.py SOURCE_DIR BUILD_DIR [PYTHON PACKAGE_PARENT]
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile

SKIP = re.compile(r"<!--\s*doc-test:\s*skip\s+(.*?)\s*-->")
FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(text):
    """(line, language, lines, skip reason or None) of each fenced block."""
    lines = text.split("\n")
    skip = None
    k = 0
    while k < len(lines):
        marked = SKIP.search(lines[k])
        if marked:
            skip = marked.group(1)
        opened = FENCE.match(lines[k])
        if not opened:
            k += 1
            continue
        end = k + 1
        while end < len(lines) and not lines[end].startswith("```"):
            end += 1
        yield k + 1, opened.group(1), lines[k + 1:end], skip
        skip = None
        k = end + 1


def transcript(lines):
    """(command, expected output) pairs of a block whose lines start with "$ "."""
    steps = []
    for line in lines:
        if line.startswith("$ "):
            steps.append([line[2:], []])
        elif steps:
            steps[-1][1].append(line)
    return [(command, "\n".join(out) + "\n" if out else "") for command, out in steps]


def run(command, folder, env):
    return subprocess.run(["bash", "-o", "pipefail", "-c", command], cwd=folder, env=env,
                          capture_output=True, text=True, timeout=300, check=False)


def check_document(path, source, build, python, failures, skipped):
    with tempfile.TemporaryDirectory(prefix="doc-test-") as folder:
        work = pathlib.Path(folder)
        (work / "build").mkdir()
        (work / "build" / "release").symlink_to(build)
        (work / "examples").symlink_to(source / "examples")
        (work / "tests").symlink_to(source / "tests")
        env = dict(os.environ, PATH=f"{build}{os.pathsep}{os.environ['PATH']}", LC_ALL="C.UTF-8")
        if python:
            env["PYTHONPATH"] = str(pathlib.Path(python[1]).resolve())
        name = path.relative_to(source)
        spectrum_built = (pathlib.Path(build) / "sampledump-spectrum").exists()
        for line, language, lines, skip in blocks(path.read_text()):
            where = f"{name}:{line}"
            if skip is None and not spectrum_built and \
                    any("spectrum" in l for l in lines):
                # A build without KissFFT has no spectrum: said, and under
                # SAMPLEDUMP_REQUIRE_OPTIONAL=1 a failure, as a missing program is.
                if os.environ.get("SAMPLEDUMP_REQUIRE_OPTIONAL") == "1":
                    failures.append(f"{where}: no sampledump-spectrum in this build "
                                    "(the Debian package libkissfft-dev)")
                    continue
                skip = "no sampledump-spectrum in this build (the Debian package libkissfft-dev)"
            if skip is not None:
                skipped.append(f"{where}: {skip}")
                continue
            if language == "python":
                if python:
                    script = work / f"block_{line}.py"  # a file, as worker processes need
                    script.write_text("\n".join(lines) + "\n")
                    done = subprocess.run([python[0], script.name], cwd=work, env=env,
                                          capture_output=True, text=True, timeout=300,
                                          check=False)
                    if done.returncode != 0:
                        failures.append(f"{where}: the Python block fails: {done.stderr.strip()}")
                continue
            if any(l.startswith("$ ") for l in lines):
                for command, expected in transcript(lines):
                    done = run(command, work, env)
                    if done.returncode != 0 or done.stdout != expected:
                        failures.append(f"{where}: $ {command}\n  status {done.returncode}, "
                                        f"stderr {done.stderr!r}\n  printed:\n{done.stdout}"
                                        f"  shown:\n{expected}")
            elif language == "sh":
                done = run("set -e\n" + "\n".join(lines), work, env)
                if done.returncode != 0:
                    failures.append(f"{where}: the block fails with status {done.returncode}: "
                                    f"{done.stderr.strip()}")


def main():
    source = pathlib.Path(sys.argv[1]).resolve()
    build = pathlib.Path(sys.argv[2]).resolve()
    python = sys.argv[3:5] if len(sys.argv) > 3 else None
    documents = [source / "README.md"] + sorted((source / "docs").glob("*.md"))
    if python:
        documents = [path for path in documents if "```python" in path.read_text()]
    failures, skipped = [], []
    for path in documents:
        check_document(path, source, build, python, failures, skipped)
    for line in skipped:
        print(f"not run: {line}")
    for failure in failures:
        print(f"FAIL: {failure}")
    print(f"{len(documents)} documents, {len(failures)} failures, {len(skipped)} blocks not run")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
