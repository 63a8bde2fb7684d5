"""Calls that once took the interpreter down, each made in a child
interpreter (conftest.run_child) whose exit status and output are checked:
a crash there fails the test instead of ending the test run."""

import pytest

from conftest import run_child


def assert_clean_exit(child, lines):
    assert child.returncode == 0, (child.returncode, child.stderr[-2000:])
    assert child.stdout.split() == lines, child.stdout[-2000:]


def test_an_ndarray_subclass_does_not_decide_what_is_read():
    # Its own methods lie about the array; what is read must still be the
    # array's memory, as for the plain array (result or refusal alike).
    child = run_child("""
        import numpy as np
        from corbisk_skelvane import corbisk, skelvane

        lie = lambda self, *a, **k: np.zeros((1, 1))
        Liar = type("Liar", (np.ndarray,), {name: lie for name in (
            "reshape", "__getitem__", "__array__", "ravel", "flatten", "astype", "copy",
            "transpose", "swapaxes", "squeeze")})

        def outcome(function, args, liar):
            args = [a.view(Liar) if i == liar else a for i, a in enumerate(args)]
            try:
                return function(*args)
            except (TypeError, ValueError) as error:
                return str(error)

        rng = np.random.default_rng(7)
        T = np.eye(4); T[:3, 3] = [3, 4, 0]
        P = rng.normal(size=(200_000, 3))
        source = [np.float64(1.0), np.array([[2.0]]), np.array(250.0).reshape(1, 1, 1)]
        for points in (P, P.reshape(-1, 3, 1), np.asfortranarray(P), P[::2]):
            for b in (T, T.reshape(4, 4, 1), T.T.copy().T):
                for function, args in ((corbisk, [points, np.eye(4), b]),
                                       (skelvane, [points, np.eye(4), b, T.T, *source])):
                    want = outcome(function, args, None)
                    for liar in range(len(args)):
                        got = outcome(function, args, liar)
                        same = (got == want if isinstance(want, str) else
                                np.array_equal(np.asarray(got[1]).view(np.uint64),
                                               want[1].view(np.uint64))
                                and np.float64(got[0]).view(np.uint64) == np.float64(want[0]).view(np.uint64))
                        if not same:
                            print("differs:", function.__name__, points.shape, b.shape, liar)
        print("done")
    """)
    assert_clean_exit(child, ["done"])
