"""corbisk and skelvane against the straightforward vectorised NumPy formulas,
within a rounding bound derived for each input.

The bound comes from running error analysis: every quantity is carried as a
computed value v and a bound e on its distance from the exact value, and
each operation propagates e by the first-order rules below plus its own
rounding of at most u|v| (u = 2^-53) and an absolute allowance for
underflow. The NumPy formulas are evaluated this way, which gives the
reference value and its bound; the kernels' own order of operations is
evaluated this way too, for the kernel's bound. The placements of the NumPy
formulas are BLAS products, whose order is the library's: they get the bound
that holds for any order. The two results may then be
no further apart than the two bounds added. Inputs whose bound is not finite
(a denominator within its own error of zero) are left to the case table.
Inputs come from hypothesis with a fixed seed (conftest.py).
"""

import numpy as np
import pytest
from hypothesis import assume, given, strategies as st
from hypothesis.extra.numpy import arrays

import corbisk_skelvane

U = 2.0**-53
# More than the absolute error of an operation whose result underflows.
TINY = 2.0**-1020


class Bounded:
    """A computed value and a bound on its distance from the exact one."""

    def __init__(self, value, error=None):
        self.v = np.asarray(value, dtype=np.float64)
        self.e = np.zeros_like(self.v) if error is None else error

    @staticmethod
    def rounded(value, error):
        return Bounded(value, error + U * np.abs(value) + TINY)

    def __add__(self, other):
        return Bounded.rounded(self.v + other.v, self.e + other.e)

    def __sub__(self, other):
        return Bounded.rounded(self.v - other.v, self.e + other.e)

    def __mul__(self, other):
        value = self.v * other.v
        return Bounded.rounded(value, np.abs(self.v) * other.e + np.abs(other.v) * self.e
                               + self.e * other.e)

    def __truediv__(self, other):
        with np.errstate(divide="ignore", invalid="ignore"):
            value = self.v / other.v
            room = np.abs(other.v) - other.e
            error = np.where(room > 0, (self.e + np.abs(value) * other.e) / room, np.inf)
        return Bounded.rounded(value, error)

    def __neg__(self):
        return Bounded(-self.v, self.e)

    def sqrt(self):
        value = np.sqrt(self.v)
        with np.errstate(divide="ignore", invalid="ignore"):
            below = np.sqrt(np.maximum(self.v - self.e, 0.0))
            error = np.where(value + below > 0, self.e / (value + below), np.sqrt(self.e))
        return Bounded.rounded(value, error)


def vector(columns):
    return [Bounded(c) for c in columns]


def dot(a, b):
    return (a[0] * b[0] + a[1] * b[1]) + a[2] * b[2]


def difference(a, b):
    return [x - y for x, y in zip(a, b)]


def place(pose, p):
    """pose[:3, :3] @ p + pose[:3, 3], row by row, in the kernels' order."""
    m = [[Bounded(pose[r, c]) for c in range(4)] for r in range(3)]
    return [((m[r][0] * p[0] + m[r][1] * p[1]) + m[r][2] * p[2]) + m[r][3] for r in range(3)]


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def mean_bound(values):
    """The mean of `values` and its bound, for any order of the sum."""
    n = values.v.size
    gamma = (n - 1) * U / (1 - (n - 1) * U)
    total = (np.sum(values.e) + gamma * np.sum(np.abs(values.v))) / n
    mean = np.mean(values.v)
    return mean, total * (1 + 2 * U) + U * abs(mean) + TINY


# A bound that is not finite is a NaN or Inf of its own making.
pytestmark = pytest.mark.filterwarnings("ignore:invalid value:RuntimeWarning",
                                        "ignore:overflow:RuntimeWarning")


# The NumPy formulas, as a NumPy user writes them.

def placed_by_matmul(pose, points):
    """points @ pose[:3, :3].T + pose[:3, 3], as BLAS computes it, in
    whatever order and with or without fused multiply-add: each coordinate is
    a sum of four terms, within gamma_4 of their absolute sum."""
    value = points @ pose[:3, :3].T + pose[:3, 3]
    terms = np.abs(points) @ np.abs(pose[:3, :3]).T + np.abs(pose[:3, 3])
    gamma = 4 * U / (1 - 4 * U)
    return [Bounded(value[:, r], gamma * terms[:, r] * (1 + 2 * U) + TINY) for r in range(3)]


def numpy_corbisk(points, pose_a, pose_b):
    delta = difference(placed_by_matmul(pose_a, points), placed_by_matmul(pose_b, points))
    return dot(delta, delta).sqrt()


def kernel_order_corbisk(points, pose_a, pose_b):
    p = vector(points.T)
    delta = difference(place(pose_a, p), place(pose_b, p))
    return dot(delta, delta).sqrt()


def numpy_skelvane(points, pose_a, pose_b, plane, source):
    a, b = placed_by_matmul(pose_a, points), placed_by_matmul(pose_b, points)
    origin = vector(plane[:3, 3])
    normal = cross(vector(plane[:3, 0]), vector(plane[:3, 1]))
    s = vector(source)
    ray = difference(a, s)
    t = dot(normal, difference(origin, s)) / dot(normal, ray)
    q = [si + t * ri for si, ri in zip(s, ray)]
    direction = difference(q, b)
    arm = cross(difference(a, b), direction)
    return dot(arm, arm).sqrt() / dot(direction, direction).sqrt()


# The kernels' order of operations (skelvane/projection.h,
# skelvane/line_formula.h), for the kernel's own bound.

def pair_products(a, b):
    return [a[0] * b[1], a[1] * b[2], a[2] * b[0], a[2] * b[1], a[1] * b[0], a[0] * b[2]]


def determinant(ab, c):
    xy, yz, zx, zy, yx, xz = ab
    return ((((xy * c[2] + yz * c[0]) + zx * c[1]) - zy * c[0]) - yx * c[2]) - xz * c[1]


def kernel_order_skelvane(points, pose_a, pose_b, plane, source):
    p = vector(points.T)
    a, b = place(pose_a, p), place(pose_b, p)
    q1 = vector(plane[:3, 3])
    q2 = [o + Bounded(u) for o, u in zip(q1, plane[:3, 0])]
    q3 = [o + Bounded(v) for o, v in zip(q1, plane[:3, 1])]
    s = vector(source)
    q23, q13, q12 = pair_products(q2, q3), pair_products(q1, q3), pair_products(q1, q2)
    numerator = ((determinant(q23, s) - determinant(q13, s)) + determinant(q12, s)) - determinant(q12, q3)
    e = difference(a, s)
    denominator = (determinant(q23, e) - determinant(q13, e)) + determinant(q12, e)
    t = -(numerator / denominator)
    q = [ei * t + si for ei, si in zip(e, s)]
    d, w = difference(q, b), difference(b, a)
    k = -(dot(w, d) / dot(d, d))
    v = [k * di + wi for di, wi in zip(d, w)]
    return dot(v, v).sqrt()


def assert_within(got_mean, got, reference, kernel):
    finite = np.isfinite(reference.e) & np.isfinite(kernel.e)
    assume(finite.all())
    allowed = (reference.e + kernel.e) * (1 + 1e-6) + TINY
    assert (np.abs(got - reference.v) <= allowed).all(), (got, reference.v, allowed)
    ref_mean, ref_mean_error = mean_bound(reference)
    _, kernel_mean_error = mean_bound(kernel)
    assert abs(got_mean - ref_mean) <= (ref_mean_error + kernel_mean_error) * (1 + 1e-6) + TINY


def finite(low, high):
    return st.floats(low, high, allow_nan=False, allow_infinity=False, width=64)


def point_sets():
    return arrays(np.float64, st.tuples(st.integers(1, 40), st.just(3)), elements=finite(-200, 200))


@st.composite
def poses(draw, linear=2.0, shift=50.0):
    pose = np.eye(4)
    pose[:3, :3] = draw(arrays(np.float64, (3, 3), elements=finite(-linear, linear)))
    pose[:3, 3] = draw(arrays(np.float64, 3, elements=finite(-shift, shift)))
    return pose


@given(point_sets(), poses(), poses(), st.booleans())
def test_corbisk_matches_numpy(points, pose_a, pose_b, fortran):
    if fortran:
        points = np.asfortranarray(points)
    mean, distances = corbisk_skelvane.corbisk(points, pose_a, pose_b)
    reference = numpy_corbisk(points, pose_a, pose_b)
    kernel = kernel_order_corbisk(points, pose_a, pose_b)
    assert_within(mean, distances, reference, kernel)


@given(point_sets(), poses(linear=1.5, shift=30), poses(linear=1.5, shift=30),
       poses(linear=3.0, shift=100), arrays(np.float64, 3, elements=finite(-1000, 1000)),
       st.booleans())
def test_skelvane_matches_numpy(points, pose_a, pose_b, plane, source, fortran):
    if fortran:
        points = np.asfortranarray(points)
    mean, distances = corbisk_skelvane.skelvane(points, pose_a, pose_b, plane, *source)
    reference = numpy_skelvane(points, pose_a, pose_b, plane, source)
    kernel = kernel_order_skelvane(points, pose_a, pose_b, plane, source)
    assert_within(mean, distances, reference, kernel)
