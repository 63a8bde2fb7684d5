"""The Python demo prints the Octave demo's means, to the last digit: the
same scene, the same kernels."""

import os
import subprocess
import sys

import pytest

from conftest import TESTS

EXAMPLES = TESTS.parent / "examples"


def mean_lines(text):
    lines = [line for line in text.splitlines() if "points, estimate" in line or " mean " in line]
    assert len(lines) == 3, text
    return lines


@pytest.mark.skipif("OCTAVE_CLI" not in os.environ, reason="CTest names Octave and the plug-ins' folder")
def test_python_demo_prints_the_octave_demo_means(tmp_path):
    octave = subprocess.run(
        [os.environ["OCTAVE_CLI"], "--no-init-file", "--no-history", "--quiet", "--eval",
         f"addpath('{os.environ['OCTAVE_PLUGIN_DIR']}'); addpath('{EXAMPLES}'); "
         f"registration_demo('{tmp_path}');"],
        capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL)
    python = subprocess.run([sys.executable, str(EXAMPLES / "registration_demo.py")],
                            capture_output=True, text=True, check=True)
    assert mean_lines(python.stdout) == mean_lines(octave.stdout)
