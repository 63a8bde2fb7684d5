"""Shared by the module's tests: the installed module, and hypothesis run
with a fixed seed and bounded example counts, so every run checks the same
inputs."""

import os
import subprocess
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from hypothesis import HealthCheck, settings

settings.register_profile("fixed", derandomize=True, database=None, max_examples=200,
                          deadline=None, suppress_health_check=[HealthCheck.too_slow])
settings.load_profile("fixed")

import corbisk_skelvane  # noqa: E402

TESTS = Path(__file__).resolve().parent.parent


def pytest_sessionstart(session):
    # Run from CTest, the module must be the one pip installed in the test's
    # virtual environment, not one lying about in the tree.
    venv = os.environ.get("PYTHON_TEST_VENV")
    if venv:
        assert Path(corbisk_skelvane.__file__).resolve().is_relative_to(Path(venv).resolve()), \
            corbisk_skelvane.__file__


def run_child(script, *arguments):
    """`script` run by this interpreter in a child process, with the same
    module: what a call that may take the interpreter down is tested in."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(script), *arguments],
                          capture_output=True, text=True)


def default_nan_bits():
    """This CPU's default NaN (what 0/0 makes) and its negation, as bits."""
    with np.errstate(invalid="ignore"):
        made = np.zeros(1) / np.zeros(1)
    return {"default_nan": made.view(np.uint64)[0], "-default_nan": (-made).view(np.uint64)[0]}


def bits(values):
    return np.ascontiguousarray(values, dtype=np.float64).reshape(-1).view(np.uint64)


def random_pose(rng, scale=1.0):
    """An affine pose: a matrix near a rotation, a translation of up to `scale`."""
    pose = np.eye(4)
    q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
    pose[:3, :3] = q + 0.1 * rng.normal(size=(3, 3))
    pose[:3, 3] = scale * rng.uniform(-1, 1, size=3)
    return pose


@pytest.fixture
def module():
    return corbisk_skelvane
