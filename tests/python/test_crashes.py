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


def test_environment_changes_during_calls_from_threads():
    # Python's os.environ[...] = runs setenv under the GIL, which may move
    # the environment while another thread's call reads the thread count
    # from it. Eight threads call skelvane (5,000 points: enough for the
    # count to be read) while the main thread adds and removes variables;
    # every call must give the first call's mean. A short switch interval
    # makes the threads interleave, and the variable stays unset, so each
    # read scans the whole environment.
    child = run_child("""
        import os, sys, threading
        import numpy as np
        from corbisk_skelvane import skelvane

        rng = np.random.default_rng(11)
        points = rng.normal(scale=20, size=(5000, 3))
        a, b, plane = (np.eye(4) for _ in range(3))
        a[:3, 3], b[:3, 3] = rng.normal(size=3), rng.normal(size=3)
        want = skelvane(points, a, b, plane, 1.0, 2.0, 300.0, distances=False)
        stop = threading.Event()
        wrong = []

        def calls():
            while not stop.is_set():
                mean = skelvane(points, a, b, plane, 1.0, 2.0, 300.0, distances=False)
                if mean != want:
                    wrong.append(mean)

        sys.setswitchinterval(1e-4)
        threads = [threading.Thread(target=calls) for _ in range(8)]
        for thread in threads:
            thread.start()
        try:
            for round in range(300):
                for i in range(300):
                    os.environ[f"CORBISK_TEST_VARIABLE_{i}"] = str(round)
                for i in range(300):
                    del os.environ[f"CORBISK_TEST_VARIABLE_{i}"]
        finally:
            stop.set()
            for thread in threads:
                thread.join()
        print("wrong", len(wrong))
    """)
    assert_clean_exit(child, ["wrong", "0"])


def test_daemon_threads_inside_calls_when_the_interpreter_exits():
    # At exit, a daemon thread that asks for the GIL back is ended there
    # (pthread_exit, a forced unwind): it must end without std::terminate.
    # Some threads make small calls and one a large one on the workers, so
    # that calls are in flight whenever the main thread ends.
    script = """
        import threading
        import numpy as np
        from corbisk_skelvane import corbisk, skelvane

        rng = np.random.default_rng(5)
        small, large = rng.normal(size=(100, 3)), rng.normal(size=(300_000, 3))
        E = np.eye(4)
        calls = [lambda: corbisk(small, E, E), lambda: corbisk(small.T.copy().T, E, E),
                 lambda: skelvane(small, E, E, E, 0.0, 0.0, 10.0, distances=False),
                 lambda: skelvane(large, E, E, E, 0.0, 0.0, 10.0)]
        started = [threading.Event() for _ in calls]

        def loop(call, started):
            while True:
                call()
                started.set()

        for call, event in zip(calls, started):
            threading.Thread(target=loop, args=(call, event), daemon=True).start()
        for event in started:
            event.wait()
        print("main ends")
    """
    for run in range(5):
        child = run_child(script)
        assert "terminate called" not in child.stderr, child.stderr[-2000:]
        assert_clean_exit(child, ["main", "ends"])
