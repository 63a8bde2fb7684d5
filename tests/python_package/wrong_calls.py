"""Calls of corbisk_skelvane that its types refuse: mypy must report an
error on each line marked "wrong:" and on no other. Only type-checked,
never run."""

import numpy as np

import corbisk_skelvane
from corbisk_skelvane import corbisk, kernel_path, skelvane

pose = [[1.0, 0.0, 0.0, 0.0], [0.0, 1.0, 0.0, 0.0], [0.0, 0.0, 1.0, 0.0], [0.0, 0.0, 0.0, 1.0]]
stack = [pose, pose]
points = [[1.0, 2.0, 3.0]]
complex_pose = np.zeros((4, 4), dtype=np.complex128)

corbisk(points, pose)  # wrong: no pose B
corbisk(points, pose, pose, distances="no")  # wrong: distances is a bool
corbisk(points, complex_pose, pose)  # wrong: complex values
corbisk(points, pose, pose, distances=False, out=np.empty(1))  # wrong: out= without distances
corbisk(points, pose, pose, out=[0.0])  # wrong: out= is a float64 array
skelvane(points, pose, pose, stack, 0.0, 0.0, 10.0)  # wrong: the plane pose is one 4-by-4
skelvane(points, pose, pose, pose, 0.0, 0.0)  # wrong: no sz
means: float = corbisk(points, stack, pose, distances=False)  # wrong: a stack has K means
mean, distances = corbisk(points, pose, pose, distances=False)  # wrong: the mean alone
kernel_path("avx2")  # wrong: no argument
version: int = corbisk_skelvane.__version__  # wrong: a str
