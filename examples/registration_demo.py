"""corbisk and skelvane on a 2D/3D registration of a ring, from Python.

The scene of registration_demo.m: a ring-shaped object (a torus sampled at
1,800 surface points, in mm), its true pose, an estimate of that pose that
is off by 4 degrees and (3, -2, 6) mm, an X-ray source and a detector plane.
It prints the same two means as the Octave demo, to the last digit: every
number of the scene is made by the same operations in the same order.

    python3 examples/registration_demo.py
"""

import math

import numpy as np

from corbisk_skelvane import corbisk, skelvane


def pose(rotation, translation):
    matrix = np.eye(4)
    matrix[:3, :3] = rotation
    matrix[:3, 3] = translation
    return matrix


def rotation_x(degrees):
    c, s = math.cos(degrees * math.pi / 180), math.sin(degrees * math.pi / 180)
    return [[1, 0, 0], [0, c, -s], [0, s, c]]


def rotation_y(degrees):
    c, s = math.cos(degrees * math.pi / 180), math.sin(degrees * math.pi / 180)
    return [[c, 0, s], [0, 1, 0], [-s, 0, c]]


def compose(a, b):
    """a @ b, each sum in a fixed order (a BLAS product may choose its own)."""
    return np.array([[((a[r, 0] * b[0, k] + a[r, 1] * b[1, k]) + a[r, 2] * b[2, k]) + a[r, 3] * b[3, k]
                      for k in range(4)] for r in range(4)])


def ring(ring_radius=40.0, tube_radius=12.0):
    """The torus points in Octave's order: around the tube fastest. math's
    cosine and sine are the C library's, as Octave's are."""
    rows = []
    for j in range(60):
        u = j * (2 * math.pi / 60)
        for i in range(30):
            v = i * (2 * math.pi / 30)
            rows.append(((ring_radius + tube_radius * math.cos(v)) * math.cos(u),
                         (ring_radius + tube_radius * math.cos(v)) * math.sin(u),
                         tube_radius * math.sin(v)))
    return np.array(rows)


def main():
    points = ring()
    # True pose: tilted by 30 degrees about x, lifted 20 mm towards the source.
    truth = pose(rotation_x(30), [0, 0, 20])
    # The estimate: 4 degrees off about y and (3, -2, 6) mm off.
    estimate = compose(truth, pose(rotation_y(4), [3, -2, 6]))
    # The X-ray source on the z axis, the detector plane 150 mm below the
    # origin; the plane pose's first two columns span the detector, its
    # fourth column is a point on it.
    source = (0.0, 0.0, 400.0)
    detector = pose(np.eye(3), [0, 0, -150])

    corbisk_mean, corbisk_distances = corbisk(points, truth, estimate)
    # skelvane_distances[i] belongs to points[i], as corbisk_distances[i] does.
    skelvane_mean, skelvane_distances = skelvane(points, truth, estimate, detector, *source)

    print(f"{len(points)} points, estimate off by 4 degrees and (3, -2, 6) mm")
    print(f"corbisk  mean 3D distance:           {corbisk_mean:8.4f} mm")
    print(f"skelvane mean line distance:         {skelvane_mean:8.4f} mm")
    print(f"exact means: {corbisk_mean.hex()} {skelvane_mean.hex()}")


if __name__ == "__main__":
    main()
