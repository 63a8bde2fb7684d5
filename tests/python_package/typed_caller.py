"""A caller of corbisk_skelvane written with types, as an editor or mypy
user would write it. mypy --strict must accept it; the Python package tests also
run it, and each call checks at run time that its result is what its
annotation says."""

from typing import List

import numpy as np
from numpy.typing import NDArray

import corbisk_skelvane
from corbisk_skelvane import corbisk, kernel_path, skelvane

Rows = List[List[float]]


def shifted(x: float) -> Rows:
    """A pose as nested lists: the identity moved by x along x."""
    return [[1.0, 0.0, 0.0, x], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]


POINTS: Rows = [[1.0, 1.0, 5.0], [-2.0, 0.5, 3.0], [0.0, 0.0, 1.0]]


def single_pose_calls() -> None:
    mean, distances = corbisk(POINTS, shifted(0.0), shifted(3.0))
    assert isinstance(mean, float) and mean == 3.0
    assert distances.shape == (3,) and distances.dtype == np.float64

    alone: float = corbisk(POINTS, shifted(0.0), shifted(3.0), distances=False)
    assert isinstance(alone, float)

    into: NDArray[np.float64] = np.empty(3)
    _, written = corbisk(POINTS, shifted(0.0), shifted(3.0), out=into)
    assert written is into

    line_mean, line_distances = skelvane(POINTS, shifted(0.0), shifted(1.0), shifted(0.0), 0, 0.0, np.float64(10))
    assert isinstance(line_mean, float) and line_distances.shape == (3,)
    line_alone: float = skelvane(POINTS, shifted(0.0), shifted(1.0), shifted(0.0), 0, 0, 10, distances=False)
    assert isinstance(line_alone, float)

    # NumPy arrays, whose type does not say their shape.
    points = np.array(POINTS)
    some_mean, array_distances = corbisk(points, np.eye(4), np.asarray(shifted(1.0)))
    assert array_distances.shape == (3,)
    print(f"{kernel_path()}: {float(some_mean)} with corbisk_skelvane {corbisk_skelvane.__version__}")


def stack_calls() -> None:
    stack = [shifted(1.0), shifted(2.0)]
    means, distances = corbisk(POINTS, stack, shifted(0.0))
    assert means.shape == (2,) and distances.shape == (2, 3)
    means_alone: NDArray[np.float64] = corbisk(POINTS, shifted(0.0), stack, distances=False)
    assert means_alone.shape == (2,)
    into: NDArray[np.float64] = np.empty((2, 3))
    _, written = skelvane(POINTS, stack, stack, shifted(0.0), 0, 0, 10, out=into)
    assert written is into


if __name__ == "__main__":
    single_pose_calls()
    stack_calls()
