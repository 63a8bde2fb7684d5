"""Pose stacks: (K, 4, 4) arrays as pose A, pose B or both. Every pose k of
a stack gives the single call's bits with pose k, in both point layouts, at
every thread count, with or without the distances; and the shapes of the
results and of out=."""

import os

import numpy as np
import pytest

from conftest import bits, random_pose, run_child

RNG_SEED = 20261224
COUNTS = (0, 1, 2, 3, 7, 64)


@pytest.fixture(scope="module")
def scene():
    rng = np.random.default_rng(RNG_SEED)
    # Enough points for both kernels to use their workers.
    points = rng.normal(scale=30, size=(30_000, 3))
    stack_a = np.stack([random_pose(rng, 10) for _ in range(max(COUNTS))])
    stack_b = np.stack([random_pose(rng, 10) for _ in range(max(COUNTS))])
    one_a, one_b, plane = random_pose(rng, 10), random_pose(rng, 10), random_pose(rng, 200)
    # A NaN in one pose must stay in its own row.
    stack_a[5, 1, 2] = np.nan
    return points, stack_a, stack_b, one_a, one_b, plane, (4.0, -2.0, 700.0)


@pytest.fixture
def thread_count(request):
    kept = os.environ.get("CORBISK_SKELVANE_THREADS")
    yield
    if kept is None:
        os.environ.pop("CORBISK_SKELVANE_THREADS", None)
    else:
        os.environ["CORBISK_SKELVANE_THREADS"] = kept


def calls(module, scene):
    """Each function with the arguments after the poses."""
    _, _, _, _, _, plane, source = scene
    return {"corbisk": (module.corbisk, ()), "skelvane": (module.skelvane, (plane, *source))}


@pytest.mark.parametrize("stacked", ["A", "B", "both"])
@pytest.mark.parametrize("function", ["corbisk", "skelvane"])
def test_each_pose_of_a_stack_gives_the_single_calls_bits(module, scene, function, stacked,
                                                          thread_count):
    points, stack_a, stack_b, one_a, one_b, _, _ = scene
    call, extra = calls(module, scene)[function]

    def poses(k):
        return (stack_a[k] if stacked != "B" else one_a, stack_b[k] if stacked != "A" else one_b)

    singles = [call(points, *poses(k), *extra) for k in range(max(COUNTS))]
    for threads in ("1", "3", ""):
        os.environ["CORBISK_SKELVANE_THREADS"] = threads
        for layout in (points, np.asfortranarray(points)):
            for count in COUNTS:
                a = stack_a[:count] if stacked != "B" else one_a
                b = stack_b[:count] if stacked != "A" else one_b
                label = f"K = {count}, threads {threads or 'default'}"
                means, distances = call(layout, a, b, *extra)
                assert means.shape == (count,) and distances.shape == (count, len(points)), label
                alone = call(layout, a, b, *extra, distances=False)
                for k in range(count):
                    assert bits(means[k]) == bits(singles[k][0]), (label, k)
                    assert bits(alone[k]) == bits(singles[k][0]), (label, k)
                    np.testing.assert_array_equal(bits(distances[k]), bits(singles[k][1]),
                                                  err_msg=f"{label}, pose {k}")


def test_result_shapes_and_types(module, scene):
    points, stack_a, _, one_a, one_b, _, _ = scene
    points = points[:10]
    mean, distances = module.corbisk(points, one_a, one_b)
    assert type(mean) is float and distances.shape == (10,)
    for count in (0, 1, 3):
        means, distances = module.corbisk(points, stack_a[:count], one_b)
        assert means.dtype == np.float64 and means.shape == (count,) and means.flags.owndata
        assert distances.dtype == np.float64 and distances.shape == (count, 10)
        assert distances.flags.c_contiguous and distances.flags.owndata
        alone = module.corbisk(points, stack_a[:count], one_b, distances=False)
        assert isinstance(alone, np.ndarray) and alone.shape == (count,)
    # No points: every pose's mean is NaN, as the single call's.
    means, distances = module.corbisk(points[:0], stack_a[:3], one_b)
    assert np.isnan(means).all() and distances.shape == (3, 0)


def test_stack_layouts_and_dtypes_are_read_as_the_single_pose(module, scene):
    points, stack_a, stack_b, _, _, _, _ = scene
    points = points[:100]
    want = module.corbisk(points, stack_a[:7], stack_b[:7])
    forms = {
        "Fortran-ordered": np.asfortranarray(stack_a[:7]),
        "every other pose": np.repeat(stack_a[:7], 2, axis=0)[::2],
        "each pose transposed in memory": stack_a[:7].transpose(0, 2, 1).copy().transpose(0, 2, 1),
        "float32": stack_a[:7].astype(np.float32),
        "a list of lists": stack_a[:7].tolist(),
        "a broadcast view": np.broadcast_to(stack_a[0], (7, 4, 4)),
        "each pose transposed in memory, every other pose":
            np.repeat(stack_a[:7], 2, axis=0).transpose(0, 2, 1).copy().transpose(0, 2, 1)[::2],
        "each pose transposed in memory, reversed":
            stack_a[6::-1].transpose(0, 2, 1).copy().transpose(0, 2, 1)[::-1],
        "each pose transposed in memory, unaligned":
            np.frombuffer(b"\0" + stack_a[:7].transpose(0, 2, 1).tobytes(), dtype=np.float64,
                          offset=1).reshape(7, 4, 4).transpose(0, 2, 1),
    }
    for name, form in forms.items():
        expected = want
        if name == "float32":
            expected = module.corbisk(points, stack_a[:7].astype(np.float32).astype(np.float64),
                                      stack_b[:7])
        if name == "a broadcast view":
            expected = module.corbisk(points, np.repeat(stack_a[:1], 7, axis=0), stack_b[:7])
        got = module.corbisk(points, form, stack_b[:7])
        np.testing.assert_array_equal(bits(got[0]), bits(expected[0]), err_msg=name)
        np.testing.assert_array_equal(bits(got[1]), bits(expected[1]), err_msg=name)


def test_out_takes_the_stacks_shape(module, scene):
    points, stack_a, _, _, one_b, plane, source = scene
    points = points[:50]
    want = module.skelvane(points, stack_a[:3], one_b, plane, *source)
    out = np.full((3, 50), np.nan)
    means, distances = module.skelvane(points, stack_a[:3], one_b, plane, *source, out=out)
    assert distances is out
    np.testing.assert_array_equal(bits(means), bits(want[0]))
    np.testing.assert_array_equal(bits(out), bits(want[1]))
    for wrong, reason in ((np.zeros(50), "outShape"), (np.zeros((50, 3)), "outShape"),
                          (np.zeros((3, 50), order="F"), "outLayout"),
                          (np.zeros((3, 100))[:, ::2], "outLayout")):
        with pytest.raises(ValueError) as raised:
            module.skelvane(points, stack_a[:3], one_b, plane, *source, out=wrong)
        assert str(raised.value).endswith(f"[skelvane:{reason}]"), raised.value
    with pytest.raises(ValueError, match=r"must have shape \(3, 50\), a row a pose"):
        module.skelvane(points, stack_a[:3], one_b, plane, *source, out=np.zeros(50))
    with pytest.raises(ValueError, match=r"must have shape \(50,\)"):
        module.skelvane(points, stack_a[0], one_b, plane, *source, out=np.zeros((1, 50)))


def test_out_may_overlap_the_points_of_a_stacked_call(module, scene):
    # The K * N distances and the 3N doubles of the points in one buffer,
    # overlapping in the first row of out or only in its last: read as if
    # the points came first.
    points, stack_a, _, _, one_b, _, _ = scene
    n = 40
    want = module.corbisk(points[:n], stack_a[:3], one_b)
    for at_points, at_out in ((0, 0), (0, n), (n, 0), (2 * n, 0)):
        buffer = np.zeros(5 * n)
        buffer[at_points:at_points + 3 * n] = points[:n].reshape(-1)
        rows = buffer[at_points:at_points + 3 * n].reshape(n, 3)
        out = buffer[at_out:at_out + 3 * n].reshape(3, n)
        means, distances = module.corbisk(rows, stack_a[:3], one_b, out=out)
        np.testing.assert_array_equal(bits(means), bits(want[0]), err_msg=str((at_points, at_out)))
        np.testing.assert_array_equal(bits(distances), bits(want[1]), err_msg=str((at_points, at_out)))


def test_out_may_overlap_a_stack_read_in_place(module, scene):
    # A stack whose poses are each column-major in memory is read where it
    # is, unless out= shares its memory: the kernel writes pose k's
    # distances before it reads later poses.
    points, stack_a, _, _, one_b, _, _ = scene
    n, count = 40, 3
    want = module.corbisk(points[:n], stack_a[:count], one_b)
    for at_stack, at_out in ((0, 0), (0, 16), (2 * n, 0), (0, 3 * n)):
        buffer = np.zeros(6 * n)
        held = buffer[at_stack:at_stack + 16 * count].reshape(count, 4, 4)
        held[:] = stack_a[:count].transpose(0, 2, 1)
        out = buffer[at_out:at_out + count * n].reshape(count, n)
        means, distances = module.corbisk(points[:n], held.transpose(0, 2, 1), one_b, out=out)
        label = str((at_stack, at_out))
        np.testing.assert_array_equal(bits(means), bits(want[0]), err_msg=label)
        np.testing.assert_array_equal(bits(distances), bits(want[1]), err_msg=label)


@pytest.mark.parametrize(
    "a, b, reason, says",
    [
        (np.zeros((2, 4, 4)), np.zeros((3, 4, 4)), "poseCount", "stack of 2 poses"),
        (np.zeros((0, 4, 4)), np.zeros((1, 4, 4)), "poseCount", "stack of 0 poses"),
        (np.zeros((4, 4, 1)), np.eye(4), "poseSize", "(4, 4, 1)"),
        (np.zeros((2, 4, 4, 1)), np.eye(4), "poseSize", "(2, 4, 4, 1)"),
        (np.zeros((2, 4, 3)), np.eye(4), "poseSize", "(2, 4, 3)"),
        (np.zeros((1, 2, 4, 4)), np.eye(4), "poseSize", "(1, 2, 4, 4)"),
    ],
)
def test_refused_stacks(module, a, b, reason, says):
    with pytest.raises(ValueError) as raised:
        module.corbisk(np.zeros((2, 3)), a, b)
    message = str(raised.value)
    assert message.endswith(f"[corbisk:{reason}]") and says in message, message


def test_the_plane_pose_is_one_pose(module):
    with pytest.raises(ValueError, match=r"plane pose .*\[skelvane:poseSize\]$"):
        module.skelvane(np.zeros((2, 3)), np.eye(4), np.eye(4), np.zeros((2, 4, 4)), 0.0, 0.0, 1.0)


@pytest.mark.parametrize("form, poses", [
    ("broadcast", 2**24),
    ("broadcast float32", 2**24),
    ("broadcast object", 2**24),
    ("each pose transposed in memory", 2**22),
    ("float32", 2**20),
])
def test_a_stack_is_not_copied_where_the_kernels_can_read_it(form, poses):
    # A broadcast stack is one pose for every k, a stack whose poses are
    # each column-major in memory is what the kernels read, and a stack of
    # another dtype is converted into that layout: none may cost more memory
    # than 1.5 times its means and its float64 conversion, if it has one
    # (measured as the peak resident size of a fresh child, which holds its
    # inputs before it measures and frees nothing large before), and each
    # pose's mean is the single call's bits.
    child = run_child("""
        import resource, sys
        import numpy as np
        from corbisk_skelvane import corbisk

        form, poses = sys.argv[1], int(sys.argv[2])
        rng = np.random.default_rng(24)
        P = rng.normal(scale=10, size=(5, 3))
        A, B, other = (np.eye(4) for _ in range(3))
        A[:3] += rng.normal(size=(3, 4))
        B[:3] += rng.normal(size=(3, 4))
        other[:3] += rng.normal(size=(3, 4))
        converted = 0
        if form in ("each pose transposed in memory", "float32"):
            dtype = np.float64 if form.startswith("each") else np.float32
            B, other = B.astype(dtype).astype(np.float64), other.astype(dtype).astype(np.float64)
            held = np.empty((poses, 4, 4), dtype)
            if form.startswith("each"):
                held[:], held[poses // 3] = B.T, other.T
                stack = held.transpose(0, 2, 1)
            else:
                held[:], held[poses // 3] = B, other
                stack, converted = held, 16 * 8 * poses
        else:
            dtype = {"broadcast": np.float64, "broadcast float32": np.float32,
                     "broadcast object": object}[form]
            B, other = B.astype(dtype).astype(np.float64), None
            stack = np.broadcast_to(B.astype(dtype), (poses, 4, 4))
        corbisk(P, A, np.stack([A, B]))  # whatever a first call sets up
        want = corbisk(P, A, B, distances=False)
        before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
        means = corbisk(P, A, stack, distances=False)
        rise = (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before) * 1024
        wanted = np.full(poses, want)
        if other is not None:
            wanted[poses // 3] = corbisk(P, A, other, distances=False)
        print("same" if np.array_equal(means.view(np.uint64), wanted.view(np.uint64)) else "differs")
        print("rise", round(rise / (means.nbytes + converted), 2))
    """, form, str(poses))
    assert child.returncode == 0, child.stderr[-2000:]
    lines = child.stdout.split("\n")
    assert lines[0] == "same", child.stdout
    assert float(lines[1].split()[1]) <= 1.5, child.stdout
