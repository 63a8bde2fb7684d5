"""The package's types as mypy sees them from the installed package (its
py.typed and stubs): stubtest against the compiled module, a typed caller
that must pass mypy --strict, and wrong calls that mypy must report."""

import re
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).parent


def mypy(*arguments, cwd):
    # No cache: each run reads the package as installed now.
    return subprocess.run([sys.executable, "-m", *arguments], cwd=cwd, capture_output=True, text=True)


def test_stubtest_finds_the_stubs_true_to_the_module(tmp_path):
    result = mypy("mypy.stubtest", "corbisk_skelvane", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_typed_caller_type_checks(tmp_path):
    result = mypy("mypy", "--strict", "--cache-dir", "/dev/null", HERE / "typed_caller.py", cwd=tmp_path)
    assert result.returncode == 0, result.stdout + result.stderr


def test_every_wrong_call_is_reported_and_nothing_else(tmp_path):
    source = HERE / "wrong_calls.py"
    marked = {number for number, line in enumerate(source.read_text().splitlines(), 1) if "# wrong:" in line}
    assert len(marked) >= 10
    result = mypy("mypy", "--strict", "--cache-dir", "/dev/null", source, cwd=tmp_path)
    reported = {int(m.group(1)) for m in re.finditer(r"^[^\n]*wrong_calls\.py:(\d+): error:", result.stdout, re.M)}
    assert result.returncode == 1 and reported == marked, result.stdout + result.stderr
