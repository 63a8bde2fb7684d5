"""Warnings of likely mistakes, made as NumPy users make them: points held
as columns (pts.T), a pose in the row-vector convention (translation in its
last row), an array as a source coordinate. Each warns once a call as
corbisk_skelvane.InputWarning, from the caller's line, also for a stack of
a million poses; ignored, it leaves the bits as they are, and made an error
it raises and nothing else happens."""

import warnings

import numpy as np
import pytest

from conftest import bits, random_pose

RNG_SEED = 20261234


@pytest.fixture(scope="module")
def scene():
    rng = np.random.default_rng(RNG_SEED)
    points = rng.normal(scale=10, size=(1000, 3))
    return points, random_pose(rng, 10), random_pose(rng, 10), random_pose(rng, 200), (4.0, -2.0, 700.0)


def given_warnings(module, call):
    """call()'s result and the warnings it gave (message, line)."""
    with warnings.catch_warnings(record=True) as given:
        warnings.simplefilter("always")
        result = call()
    assert all(w.category is module.InputWarning for w in given), [str(w.message) for w in given]
    return result, [(str(w.message), w.filename, w.lineno) for w in given]


def without_warnings(module, call):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        warnings.filterwarnings("ignore", category=module.InputWarning)
        return call()


def mistakes(scene):
    """(name, function, arguments, what the call gives without the mistake,
    the identifier, the start of the message)."""
    points, pose_a, pose_b, plane, (sx, sy, sz) = scene
    dropped = pose_b.T.copy()
    dropped[3] = [0, 0, 0, 1]
    return [
        ("points as columns", "corbisk", (points.T, pose_a, pose_b), (points.T[:, :3], pose_a, pose_b),
         "corbisk:pointsTransposed", "corbisk: points (input 1) has shape (3, 1000): it is read as 3 points"),
        ("points as columns", "skelvane", (points.T, pose_a, pose_b, plane, sx, sy, sz),
         (points.T[:, :3], pose_a, pose_b, plane, sx, sy, sz), "skelvane:pointsTransposed",
         "skelvane: points (input 1) has shape (3, 1000)"),
        ("row-vector pose", "corbisk", (points, pose_a, pose_b.T), (points, pose_a, dropped),
         "corbisk:poseBottomRow", "corbisk: pose B (input 3) has a last row other than [0, 0, 0, 1], and that"),
        ("row-vector plane pose", "skelvane", (points, pose_a, pose_b, plane.T, sx, sy, sz),
         (points, pose_a, pose_b, np.vstack([plane.T[:3], [0, 0, 0, 1]]), sx, sy, sz), "skelvane:poseBottomRow",
         "skelvane: plane pose (input 4) has a last row other than [0, 0, 0, 1], and that"),
        ("source as an array", "skelvane", (points, pose_a, pose_b, plane, np.array([sx, sy, sz]), sy, sz),
         (points, pose_a, pose_b, plane, sx, sy, sz), "skelvane:sourceNotScalar",
         "skelvane: source x (input 5) has shape (3,), and only its first element is used"),
    ]


def test_each_mistake_warns_once_and_changes_no_bit(module, scene):
    for name, function, args, meant, identifier, start in mistakes(scene):
        call = getattr(module, function)
        result, given = given_warnings(module, lambda: call(*args))
        assert len(given) == 1, (name, given)
        message, filename, _ = given[0]
        assert message.startswith(start) and message.endswith(f" [{identifier}]"), (name, message)
        assert filename == __file__, (name, filename)
        for silenced in (without_warnings(module, lambda: call(*args)), call(*meant)):
            np.testing.assert_array_equal(bits(result[0]), bits(silenced[0]), err_msg=name)
            np.testing.assert_array_equal(bits(result[1]), bits(silenced[1]), err_msg=name)


def test_a_call_warns_once_of_each_kind(module, scene):
    points, pose_a, pose_b, plane, (sx, sy, sz) = scene
    _, given = given_warnings(module, lambda: module.skelvane(points[:5].T, pose_a.T, pose_b.T, plane.T,
                                                               [sx, 0], [sy], [[sz, 1]]))
    assert [m.rsplit("[", 1)[1] for m, _, _ in given] == \
        ["skelvane:pointsTransposed]", "skelvane:poseBottomRow]", "skelvane:sourceNotScalar]"]
    assert "pose A (input 2)" in given[1][0] and "source x (input 5)" in given[2][0]
    # What needs no warning: 3 by 3 points, one-element sources.
    _, given = given_warnings(module, lambda: module.skelvane(points[:3], pose_a, pose_b, plane,
                                                               [sx], np.float32(sy), [[sz]]))
    assert given == []


@pytest.mark.parametrize("layout", ["C order", "poses column-major, read in place", "broadcast"])
def test_a_million_poses_warn_once(module, scene, layout):
    points, pose_a, _, _, _ = scene
    count = 1_000_000
    stack = np.broadcast_to(np.eye(4), (count, 4, 4))
    if layout != "broadcast":
        stack = stack.copy() if layout == "C order" else stack.transpose(0, 2, 1).copy().transpose(0, 2, 1)
        stack[count - 1, 3, :3] = [1, 2, 3]
        first = count - 1
    else:
        stack = np.broadcast_to(pose_a.T, (count, 4, 4))
        first = 0
    means, given = given_warnings(module, lambda: module.corbisk(points[:1], stack, pose_a, distances=False))
    assert len(given) == 1 and f"in its pose [{first}]," in given[0][0], given
    assert means.shape == (count,)
    np.testing.assert_array_equal(bits(means), bits(without_warnings(
        module, lambda: module.corbisk(points[:1], stack, pose_a, distances=False))))


def test_a_warning_made_an_error_raises_it_alone(module, scene):
    points, pose_a, pose_b, _, _ = scene
    out = np.zeros(len(points))
    with warnings.catch_warnings():
        warnings.simplefilter("error", module.InputWarning)
        with pytest.raises(module.InputWarning, match=r"\[corbisk:poseBottomRow\]$"):
            module.corbisk(points, pose_a, pose_b.T, out=out)
    # The kernel never ran: out= holds what it held.
    assert not out.any()
    mean, distances = module.corbisk(points, pose_a, pose_b, out=out)
    assert distances is out and out.all()


@pytest.mark.parametrize("freed", ["points", "out"])
def test_python_code_a_warning_runs_cannot_make_the_call_read_freed_memory(module, scene, freed):
    # The caller's showwarning is Python code, run inside the call: here it
    # resizes the points or out= in place, which frees the block the call
    # had bound, and fills the freed memory with other values. The call must
    # then give the result of the arrays as they are, or a clear error.
    _, pose_a, pose_b, _, _ = scene
    points = np.random.default_rng(RNG_SEED + 1).normal(size=(3, 1000))  # as columns: warns
    out = np.zeros(3)
    junk = []

    def hook(*_):
        if freed == "points":
            points.resize((10**5, 3), refcheck=False)
        else:
            out.resize(10**6, refcheck=False)
        junk.extend(np.full(1000, 1e9) for _ in range(50))

    with warnings.catch_warnings():
        warnings.simplefilter("always")
        warnings.simplefilter("ignore", DeprecationWarning)
        warnings.showwarning = hook
        if freed == "out":
            with pytest.raises(ValueError, match="out"):
                module.corbisk(points, pose_a, pose_b, out=out)
            return
        mean, distances = module.corbisk(points, pose_a, pose_b)
    assert points.shape == (10**5, 3) and distances.shape == (10**5,)
    want = module.corbisk(points.copy(), pose_a, pose_b)
    np.testing.assert_array_equal(bits(distances), bits(want[1]))
    np.testing.assert_array_equal(bits(mean), bits(want[0]))
