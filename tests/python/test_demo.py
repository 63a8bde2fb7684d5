"""The Python demos print the Octave demos' means, to the last digit: the
same scenes, the same kernels."""

import os
import subprocess
import sys

import pytest

from conftest import TESTS

EXAMPLES = TESTS.parent / "examples"


def registration_lines(text):
    lines = [line for line in text.splitlines() if "points, estimate" in line or " mean " in line]
    assert len(lines) == 3, text
    return lines


def many_poses_lines(text):
    starts = ("400 estimates", "corbisk  mean", "skelvane mean", "line distance /", "means of", "skelvane ")
    lines = [line for line in text.splitlines() if line.strip().startswith(starts)]
    assert len(lines) == 6, text
    return lines


@pytest.mark.skipif("OCTAVE_CLI" not in os.environ, reason="CTest names Octave and the plug-ins' folder")
@pytest.mark.parametrize("demo, lines", [("registration_demo", registration_lines),
                                         ("many_poses_demo", many_poses_lines)])
def test_python_demo_prints_the_octave_demo_means(tmp_path, demo, lines):
    octave = subprocess.run(
        [os.environ["OCTAVE_CLI"], "--no-init-file", "--no-history", "--quiet", "--eval",
         f"addpath('{os.environ['OCTAVE_PLUGIN_DIR']}'); addpath('{EXAMPLES}'); {demo}('{tmp_path}');"],
        capture_output=True, text=True, check=True, stdin=subprocess.DEVNULL)
    python = subprocess.run([sys.executable, str(EXAMPLES / f"{demo}.py")],
                            capture_output=True, text=True, check=True)
    assert lines(python.stdout) == lines(octave.stdout)
