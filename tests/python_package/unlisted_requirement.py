"""The install tests show that pyproject.toml's build requirements suffice
only if the isolated build sees no pybind11 but the one they bring. So a
copy whose requirements leave pybind11 out must stop where CMake looks for
pybind11, both in the mount namespace steps.py makes where it can and where
none can be made (an `unshare` that fails, as in an unprivileged container
or a chroot whose root is not a mount point).

  unlisted_requirement.py <python> <source> <wheels> <folder>
"""

import os
import re
import subprocess
import sys
from pathlib import Path

STEPS = Path(__file__).with_name("steps.py")
SKIPPED = 77
# CMake's message when find_package finds no pybind11 package.
NOT_FOUND = 'provided by "pybind11"'
FAILING_UNSHARE = "#!/bin/sh\necho 'unshare: unshare failed: Operation not permitted' >&2\nexit 1\n"


def fail(message):
    sys.exit(f"{Path(__file__).name}: {message}")


def without_pybind11_requirement(source, copy):
    subprocess.run([sys.executable, STEPS, "copy-source", source, copy], check=True)
    pyproject = Path(copy) / "pyproject.toml"
    text = pyproject.read_text()
    listed = re.search(r'(requires = \[[^\]]*?),?\s*("pybind11[^"]*")', text)
    if not listed:
        fail(f"no pybind11 requirement to leave out of {pyproject}")
    dropped = text[:listed.start()] + listed.group(1) + text[listed.end(2):]
    requires = re.search(r"^requires = .*$", dropped, re.M).group(0)
    if "pybind11" in requires:
        fail(f"no pybind11 requirement to leave out of {pyproject}")
    # The build still reads the oldest pybind11 it is made with from here
    # (cmake/PythonModule.cmake): it is kept, out of pip's sight.
    pyproject.write_text(f"{dropped.rstrip()}\n# left out of requires: {listed.group(2)}\n")
    print(requires, flush=True)


def main(python, source, wheels, folder):
    folder = Path(folder)
    fake = folder / "failing-unshare"
    fake.mkdir(parents=True, exist_ok=True)
    (fake / "unshare").write_text(FAILING_UNSHARE)
    (fake / "unshare").chmod(0o755)
    ways = [("namespace", os.environ["PATH"]),
            ("no-namespace", f"{fake}{os.pathsep}{os.environ['PATH']}")]
    ran = 0
    for way, path in ways:
        print(f"== {way}", flush=True)
        copy = folder / way / "source"
        without_pybind11_requirement(source, copy)
        result = subprocess.run([sys.executable, STEPS, "install", python, copy, wheels, folder / way / "venv"],
                                capture_output=True, text=True, env={**os.environ, "PATH": path})
        output = result.stdout + result.stderr
        hidden_by = [l for l in output.splitlines() if l.startswith(("pybind11 hidden by:", "skipped:"))]
        print("\n".join(hidden_by), flush=True)
        if result.returncode == SKIPPED:
            continue
        if way == "no-namespace" and not any("CMAKE_ARGS" in l for l in hidden_by):
            print(output)
            fail("with unshare failing, the install did not hide pybind11 by CMake's settings")
        if result.returncode == 0:
            print(output)
            fail(f"{way}: the isolated build found a pybind11 its requirements did not bring")
        if NOT_FOUND not in output:
            print(output)
            fail(f"{way}: the isolated build stopped (exit {result.returncode}) before CMake looked "
                 "for pybind11")
        print(f"{way}: CMake found no pybind11", flush=True)
        ran += 1
    if not ran:
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main(*sys.argv[1:])
