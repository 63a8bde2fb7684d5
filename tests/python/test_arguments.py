"""What the Python form takes and refuses: dtypes and array-likes, shapes,
point layouts, out=, and calls from several threads at once."""

import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import corbisk_skelvane
from conftest import bits, random_pose

RNG_SEED = 20261222


@pytest.fixture
def scene():
    rng = np.random.default_rng(RNG_SEED)
    points = rng.normal(scale=10, size=(1003, 3))
    pose_a, pose_b, plane = (random_pose(rng, 20) for _ in range(3))
    return points, pose_a, pose_b, plane, (3.0, -4.0, 250.0)


def both(module, points, scene, **keywords):
    """corbisk and skelvane on `points` with the scene's poses."""
    _, pose_a, pose_b, plane, source = scene
    return (module.corbisk(points, pose_a, pose_b, **keywords),
            module.skelvane(points, pose_a, pose_b, plane, *source, **keywords))


def assert_same_bits(got, want, label=""):
    for g, w in zip(got, want):
        assert bits(g[0]) == bits(w[0]), label
        np.testing.assert_array_equal(bits(g[1]), bits(w[1]), err_msg=label)


def test_every_point_layout_gives_the_same_bits(module, scene):
    points = scene[0]
    want = both(module, points, scene)
    wide = np.zeros((points.shape[0], 5))
    wide[:, :3] = points
    layouts = {
        "fortran": np.asfortranarray(points),
        "fortran, columns after the third": np.asfortranarray(wide),
        "c, columns after the third": wide,
        "every other row": np.repeat(points, 2, axis=0)[::2],
        "reversed rows": points[::-1].copy()[::-1],
        "transposed": points.T.copy().T,
        "big-endian": points.astype(">f8"),
        "unaligned": np.frombuffer(b"\0" + points.tobytes(), dtype=np.float64,
                                   offset=1).reshape(-1, 3),
        "a list of lists": points.tolist(),
    }
    for name, layout in layouts.items():
        assert_same_bits(both(module, layout, scene), want, name)


def test_inputs_are_read_not_written(module, scene):
    points = scene[0]
    copies = [np.array(a, copy=True) for a in scene[:4]]
    both(module, points, scene)
    for kept, now in zip(copies, scene[:4]):
        np.testing.assert_array_equal(bits(kept), bits(now))


@pytest.mark.filterwarnings("ignore::corbisk_skelvane.InputWarning")
def test_pose_is_read_row_major(module):
    # pose[:3, :3] @ p + pose[:3, 3], element (r, c) at pose[r, c].
    pose = np.eye(4)
    pose[0, 1] = 2.0  # x += 2y
    pose[:3, 3] = [0, 0, 1]
    mean, distances = module.corbisk([[0, 1, 0]], np.eye(4), pose)
    assert distances.tolist() == [np.sqrt(5.0)]
    # Transposed, the 2 multiplies x (which is 0) and the translation sits
    # in row 3, which is never read.
    assert module.corbisk([[0, 1, 0]], np.eye(4), pose.T)[1].tolist() == [0.0]


@pytest.mark.parametrize("dtype", [np.float32, np.float16, np.int8, np.uint64, np.bool_,
                                   np.longdouble])
def test_other_real_dtypes_are_converted_as_asarray_does(module, scene, dtype):
    points = (scene[0] * 3).astype(dtype)
    converted = np.asarray(points, dtype=np.float64)
    assert_same_bits(both(module, points, scene), both(module, converted, scene))


def test_results_are_a_float_and_a_new_float64_array(module, scene):
    for result in both(module, scene[0], scene):
        mean, distances = result
        assert type(mean) is float
        assert distances.dtype == np.float64 and distances.shape == (len(scene[0]),)
        assert distances.flags.c_contiguous and distances.flags.owndata


def test_mean_alone(module, scene):
    full = both(module, scene[0], scene)
    alone = both(module, scene[0], scene, distances=False)
    for (mean, _), only in zip(full, alone):
        assert type(only) is float and bits(only) == bits(mean)


@pytest.mark.parametrize(
    "points, pose, error, reason",
    [
        (np.zeros((4, 3), dtype=np.complex128), None, TypeError, "notRealDouble"),
        ([[1 + 2j, 0, 0]], None, TypeError, "notRealDouble"),
        (np.array([["a", "b", "c"]]), None, TypeError, "notRealDouble"),
        ([[1, 2, 3], [4, 5]], None, TypeError, "notRealDouble"),  # ragged
        (None, np.eye(4, dtype=np.complex64), TypeError, "notRealDouble"),
        (None, "eye", TypeError, "notRealDouble"),
        (np.zeros((4, 2)), None, ValueError, "pointColumns"),
        (np.zeros(3), None, ValueError, "pointColumns"),  # one point must be (1, 3)
        (np.float64(1.0), None, ValueError, "pointColumns"),
        (np.zeros((0, 0)), None, ValueError, "pointColumns"),
        (np.broadcast_to(np.zeros(3), (2**31, 3)), None, ValueError, "tooManyPoints"),
        (None, np.eye(3), ValueError, "poseSize"),
        (None, np.eye(4)[:3], ValueError, "poseSize"),
        (None, np.eye(4).reshape(16), ValueError, "poseSize"),
        (np.zeros((4, 3, 1)), None, ValueError, "pointColumns"),  # a point set is 2-d
        (None, np.eye(4)[:, :, None], ValueError, "poseSize"),  # a stack leads with K
    ],
)
def test_rejected_inputs(module, points, pose, error, reason):
    points = np.zeros((2, 3)) if points is None else points
    pose = np.eye(4) if pose is None else pose
    with pytest.raises(error) as raised:
        module.corbisk(points, pose, np.eye(4))
    message = str(raised.value)
    assert message.startswith("corbisk: ") and message.endswith(f"[corbisk:{reason}]"), message


def test_largest_point_count_is_taken(module):
    # 2^31 - 1 rows (a zero-byte view) pass the rules: the call gets as far
    # as the out array, refused for its shape before any point is read.
    huge = np.broadcast_to(np.zeros(3), (2**31 - 1, 3))
    with pytest.raises(ValueError, match=r"\[corbisk:outShape\]"):
        module.corbisk(huge, np.eye(4), np.eye(4), out=np.zeros(1))


@pytest.mark.parametrize(
    "index, value, error, reason",
    [
        (3, np.array(1 + 1j), TypeError, "notRealDouble"),
        (4, np.zeros(0), ValueError, "emptySource"),
        (5, [], ValueError, "emptySource"),
        (6, None, TypeError, "notRealDouble"),
        (3, np.eye(4)[:, :3], ValueError, "poseSize"),
    ],
)
def test_rejected_skelvane_inputs(module, index, value, error, reason):
    args = [np.zeros((2, 3)), np.eye(4), np.eye(4), np.eye(4), 0.0, 0.0, 10.0]
    args[index] = value
    with pytest.raises(error) as raised:
        module.skelvane(*args)
    assert str(raised.value).endswith(f"[skelvane:{reason}]"), raised.value


@pytest.mark.filterwarnings("ignore::corbisk_skelvane.InputWarning")
def test_source_coordinate_forms(module, scene):
    points, pose_a, pose_b, plane, (sx, sy, sz) = scene
    want = module.skelvane(points, pose_a, pose_b, plane, sx, sy, sz)
    for form in ([sx, 99.0], np.float32(sx), np.array([[sx]]), int(sx)):
        got = module.skelvane(points, pose_a, pose_b, plane, form, sy, sz)
        assert_same_bits([got], [want])


def test_arguments_by_keyword(module):
    mean = module.corbisk(points=[[1, 2, 3]], pose_b=np.eye(4), pose_a=np.eye(4),
                          distances=False)
    assert mean == 0.0
    source = dict(sx=0.0, sy=0.0, sz=10.0)
    assert module.skelvane([[1, 2, 3]], np.eye(4), np.eye(4), np.eye(4), **source) == (0.0, [0.0])
    for false in (False, np.bool_(False), np.array([True])[0] & False):
        assert module.corbisk([[1, 2, 3]], np.eye(4), np.eye(4), distances=false) == 0.0
    assert isinstance(module.corbisk([[1, 2, 3]], np.eye(4), np.eye(4), distances=np.bool_(True)), tuple)


def test_signatures():
    import inspect

    assert str(inspect.signature(corbisk_skelvane.corbisk)) == \
        "(points, pose_a, pose_b, *, distances=True, out=None)"
    assert str(inspect.signature(corbisk_skelvane.skelvane)) == \
        "(points, pose_a, pose_b, plane_pose, sx, sy, sz, *, distances=True, out=None)"


P, E = [[1.0, 2.0, 3.0]], np.eye(4)


@pytest.mark.parametrize(
    "args, keywords, reason, says",
    [
        ((P, E), {}, "inputCount", "got 2; missing: pose_b"),
        ((), {}, "inputCount", "got 0; missing: points, pose_a, pose_b"),
        ((P,), {"pose_b": E}, "inputCount", "got 2; missing: pose_a"),
        ((P, E, E, False), {}, "inputCount", "got 4; distances and out are given by keyword"),
        ((P, E, E), {"pose_a": E}, "inputCount", "pose_a is given both by position and by keyword"),
        ((P, E, E), {"distance": False}, "unknownKeyword", "no keyword 'distance'; the keywords are"),
        ((P, E), {"pose_c": E}, "unknownKeyword", "no keyword 'pose_c'"),
        ((P, E, E), {"distances": "no"}, "distancesType", "True or False, not str"),
        ((P, E, E), {"distances": None}, "distancesType", "not NoneType"),
        ((P, E, E), {"distances": 0}, "distancesType", "not int"),
        ((P, E, E), {"distances": np.array([1])}, "distancesType", "not numpy.ndarray"),
        ((P, E, E), {"distances": np.array(False)}, "distancesType", "not numpy.ndarray"),
    ],
)
def test_wrong_calling_forms(module, args, keywords, reason, says):
    with pytest.raises(TypeError) as raised:
        module.corbisk(*args, **keywords)
    message = str(raised.value)
    assert message.startswith("corbisk: ") and message.endswith(f"[corbisk:{reason}]"), message
    assert says in message, message


def test_out_receives_the_distances(module, scene):
    for result, function in zip(both(module, scene[0], scene), ("corbisk", "skelvane")):
        out = np.full(len(scene[0]), np.nan)
        args = [scene[0], scene[1], scene[2]]
        if function == "skelvane":
            args += [scene[3], *scene[4]]
        mean, distances = getattr(module, function)(*args, out=out)
        assert distances is out
        assert bits(mean) == bits(result[0])
        np.testing.assert_array_equal(bits(out), bits(result[1]))


def test_out_may_overlap_the_points(module, scene):
    # As NumPy's functions treat an overlapping out: as if the points were
    # read first. The distances of rows read in place would otherwise
    # overwrite points not yet read.
    points, pose_a, pose_b = scene[:3]
    n = len(points)
    want = module.corbisk(points, pose_a, pose_b)
    for layout in ("C", "F"):
        buffer = np.asarray(points, order=layout).copy(order=layout)
        flat = buffer.reshape(-1, order=layout)
        for start in (0, n, 2 * n):
            if start + n > flat.size:
                continue
            flat[:] = np.asarray(points, order=layout).reshape(-1, order=layout)
            out = flat[start:start + n]
            assert np.shares_memory(out, buffer)
            mean, distances = module.corbisk(buffer, pose_a, pose_b, out=out)
            assert bits(mean) == bits(want[0]), (layout, start)
            np.testing.assert_array_equal(bits(distances), bits(want[1]))


@pytest.mark.parametrize(
    "out, error, reason",
    [
        ([0.0, 0.0], TypeError, "outType"),
        (np.zeros(2, dtype=np.float32), TypeError, "outType"),
        (np.zeros(2, dtype=">f8"), TypeError, "outType"),
        (np.zeros(3), ValueError, "outShape"),
        (np.zeros((2, 1)), ValueError, "outShape"),
        (np.zeros(4)[::2], ValueError, "outLayout"),
        (np.zeros(2), ValueError, "outReadOnly"),
    ],
)
def test_a_wrong_out_is_refused_before_anything_is_written(module, out, error, reason):
    if reason == "outReadOnly":
        out.flags.writeable = False
    with pytest.raises(error) as raised:
        module.corbisk(np.ones((2, 3)), np.eye(4), np.eye(4), out=out)
    assert str(raised.value).endswith(f"[corbisk:{reason}]"), raised.value
    if isinstance(out, np.ndarray) and out.dtype == np.float64:
        assert not out.any()  # nothing written before the refusal


def test_out_with_mean_alone_is_refused(module):
    with pytest.raises(ValueError, match=r"\[corbisk:outWithoutDistances\]"):
        module.corbisk(np.ones((2, 3)), np.eye(4), np.eye(4), distances=False, out=np.zeros(2))


def test_threads_side_by_side_give_the_serial_bits(module):
    rng = np.random.default_rng(RNG_SEED + 1)
    calls = []
    for k in range(16):
        points = rng.normal(scale=50, size=(100_000 + k, 3))
        if k % 2:
            points = np.asfortranarray(points)
        calls.append((points, random_pose(rng, 10), random_pose(rng, 10), random_pose(rng, 100)))

    def run(call):
        points, a, b, plane = call
        return (module.corbisk(points, a, b), module.skelvane(points, a, b, plane, 1.0, 2.0, 500.0))

    serial = [run(c) for c in calls]
    # All threads start together, so the calls really overlap.
    barrier = threading.Barrier(8)

    def run_together(call):
        barrier.wait()
        return run(call)

    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(run_together, calls[:8])) + list(pool.map(run, calls[8:]))
    for s, p in zip(serial, parallel):
        assert_same_bits(s, p)


def test_gil_is_released_during_the_kernel(module, monkeypatch):
    # With a switch interval far longer than the test, the interpreter never
    # takes the GIL from the calling thread: another thread runs during a
    # call only if the call releases it. Whether the waiting thread is woken
    # before a call ends depends on the scheduler, so the calls go on, on one
    # thread to make each long, until the counter has run once; without the
    # release it never runs, however many calls are made.
    monkeypatch.setenv("CORBISK_SKELVANE_THREADS", "1")
    points = np.random.default_rng(RNG_SEED + 2).normal(size=(2_000_000, 3))
    ticks = [0]
    started = threading.Event()
    done = threading.Event()

    def count():
        started.set()
        while not done.is_set():
            ticks[0] += 1
            time.sleep(0)  # gives the GIL back to the caller at once

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1000.0)
    try:
        counter = threading.Thread(target=count)
        counter.start()
        started.wait()
        before = ticks[0]
        calls = 0
        while ticks[0] == before and calls < 500:
            module.skelvane(points, np.eye(4), np.eye(4), np.eye(4), 0.0, 0.0, 10.0,
                            distances=False)
            calls += 1
        during = ticks[0] - before
        done.set()
        counter.join()
    finally:
        sys.setswitchinterval(interval)
    assert during > 0, f"no other thread ran during {calls} calls"


def test_docstring_examples_print_what_they_say(module):
    import doctest

    for function in (module.corbisk, module.skelvane):
        test = doctest.DocTestParser().get_doctest(function.__doc__, {"np": np, **vars(module)},
                                                   function.__name__, None, 0)
        assert test.examples, function.__name__
        runner = doctest.DocTestRunner()
        runner.run(test)
        assert runner.failures == 0, function.__name__


class Raising:
    """An array-like whose conversion raises `error`."""

    def __init__(self, error):
        self.error = error

    def __array__(self, *args, **kwargs):
        raise self.error


@pytest.mark.parametrize("index", range(7))
@pytest.mark.parametrize("error", [KeyboardInterrupt(), MemoryError(), RuntimeError("in __array__"),
                                   OverflowError("too large")])
def test_errors_raised_while_an_input_is_converted_propagate(module, index, error):
    # Ctrl-C or a real lack of memory is not a refused input.
    args = [np.zeros((2, 3)), np.eye(4), np.eye(4), np.eye(4), 0.0, 0.0, 10.0]
    args[index] = Raising(error) if index else [Raising(error)] * 3
    with pytest.raises(type(error)) as raised:
        module.skelvane(*args)
    assert raised.value is error


@pytest.mark.parametrize("error", [TypeError("no"), ValueError("no")])
def test_a_failed_conversion_is_refused(module, error):
    with pytest.raises(TypeError, match=r"pose B \(input 3\).*\[corbisk:notRealDouble\]$"):
        module.corbisk(np.zeros((2, 3)), np.eye(4), Raising(error))


def test_numbers_numpy_holds_as_objects_are_converted(module, scene):
    # Python ints beyond 64 bits, Fraction and Decimal make object arrays;
    # each element is taken as float() takes the number.
    from decimal import Decimal
    from fractions import Fraction

    points, pose_a, pose_b, plane, (sx, sy, sz) = scene
    big = np.eye(4).tolist()
    big[0][3] = 2**70
    forms = [
        (0, (points[:5] * 3).astype(int).astype(object) / Fraction(3)),
        (0, [[Decimal(repr(float(v))) for v in row] for row in points[:5]]),
        (2, big),
        (6, 2**70),
        (5, [Fraction(1, 3)]),
    ]
    for index, form in forms:
        args = [points[:5], pose_a, pose_b, plane, sx, sy, sz]
        args[index] = form
        converted = [np.asarray(a, dtype=np.float64) for a in args]
        assert_same_bits([module.skelvane(*args)], [module.skelvane(*converted)], str(index))


@pytest.mark.parametrize(
    "element, error",
    [(None, TypeError), ("1.5", TypeError), (1j, TypeError), (object(), TypeError),
     (10**400, OverflowError)],
    ids=["None", "a string", "complex", "an object", "an int beyond the doubles"],
)
def test_objects_that_are_no_real_numbers(module, element, error):
    pose = np.eye(4).astype(object)
    pose[2, 1] = element
    with pytest.raises(error) as raised:
        module.corbisk(np.zeros((2, 3)), pose, np.eye(4))
    if error is TypeError:
        assert str(raised.value).endswith("[corbisk:notRealDouble]"), raised.value


def test_object_inputs_keep_the_rules_order(module):
    # The first broken rule is named, an object array's elements counting
    # as its class: points of None before a wrong pose, a wrong shape
    # before elements that never convert.
    nones = np.full((2, 3), None)
    with pytest.raises(TypeError, match=r"points .*\[corbisk:notRealDouble\]$"):
        module.corbisk(nones, np.eye(3), np.eye(4))
    with pytest.raises(ValueError, match=r"\[corbisk:poseSize\]$"):
        module.corbisk(np.zeros((2, 3)), np.full((4, 3), None), np.full((4, 4), None))
