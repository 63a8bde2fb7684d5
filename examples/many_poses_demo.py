"""corbisk and skelvane on 400 estimates of the ring's pose at once, from Python.

The scene and the estimates of many_poses_demo.m: the ring of
registration_demo, and 400 estimates of its pose scattered around the true
one, each off by up to 3 degrees about each axis and 6 mm along each. One
call of each function, with the estimates as a (400, 4, 4) stack, gives
every estimate's mean; it prints the same lines as the Octave demo, to the
last digit: every number of the scene is made by the same operations in the
same order.

    python3 examples/many_poses_demo.py
"""

import math

import numpy as np

from corbisk_skelvane import corbisk, skelvane
from registration_demo import compose, pose, ring, rotation_x, rotation_y


def rotation_z(degrees):
    c, s = math.cos(degrees * math.pi / 180), math.sin(degrees * math.pi / 180)
    return [[c, -s, 0], [s, c, 0], [0, 0, 1]]


def scattered_estimates(truth, count):
    """The Weyl sequences of many_poses_demo.m: k times the square root of a
    prime, less its whole part."""
    roots = [math.sqrt(p) for p in (2, 3, 5, 7, 11, 13)]
    estimates = np.empty((count, 4, 4))
    for k in range(1, count + 1):
        spread = [k * r - math.floor(k * r) - 0.5 for r in roots]
        degrees = [6 * s for s in spread[:3]]
        shift = [12 * s for s in spread[3:]]
        error_pose = compose(compose(pose(rotation_x(degrees[0]), [0, 0, 0]),
                                     pose(rotation_y(degrees[1]), [0, 0, 0])),
                             pose(rotation_z(degrees[2]), shift))
        estimates[k - 1] = compose(truth, error_pose)
    return estimates


def main():
    points = ring()
    truth = pose(rotation_x(30), [0, 0, 20])
    source = (0.0, 0.0, 400.0)
    detector = pose(np.eye(3), [0, 0, -150])
    estimates = scattered_estimates(truth, 400)
    count = len(estimates)

    # One call each: every estimate's mean, shape (400,).
    corbisk_means = corbisk(points, truth, estimates, distances=False)
    skelvane_means = skelvane(points, truth, estimates, detector, *source, distances=False)

    print(f"{count} estimates of the ring's pose ({len(points)} points), "
          "off by up to 3 degrees and 6 mm per axis")
    print(f"corbisk  mean 3D distance:   from {corbisk_means.min():7.4f} to {corbisk_means.max():7.4f} mm")
    print(f"skelvane mean line distance: from {skelvane_means.min():7.4f} to {skelvane_means.max():7.4f} mm")
    ratio = skelvane_means / corbisk_means
    print(f"line distance / 3D distance: from {ratio.min():.3f} to {ratio.max():.3f}")
    pick = corbisk_means[[0, 1, -1]]
    print(f"means of estimates 1, 2 and {count}: corbisk " + " ".join(f"{m:.17g}" for m in pick))
    print("                              skelvane " + " ".join(f"{m:.17g}" for m in skelvane_means[[0, 1, -1]]))


if __name__ == "__main__":
    main()
