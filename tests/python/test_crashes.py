"""Calls that once took the interpreter down, each made in a child
interpreter (conftest.run_child) whose exit status and output are checked:
a crash there fails the test instead of ending the test run."""

import textwrap

import pytest

from conftest import run_child

# For a child: the Python code of a later input. A Hook's __array__ runs
# `change` and gives `array`, its __float__ runs it and gives `value`;
# pose_with_hook(pose, change) is `pose` as an object array with one Hook.
LATER_INPUT_HOOKS = """
class Hook:
    def __init__(self, change, array=None, value=0.0):
        self.change, self.array, self.value = change, array, value
    def __array__(self, dtype=None, copy=None):
        self.change()
        return self.array
    def __float__(self):
        self.change()
        return self.value

def pose_with_hook(pose, change):
    held = pose.astype(object)
    held[1, 3] = Hook(change, value=float(pose[1, 3]))
    return held
"""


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


def test_only_what_is_read_is_converted():
    # Broadcast views whose elements would fill far more memory than the
    # child may use (its address space is limited to 1 GiB more than it
    # holds): a wrong shape is refused from the shape alone, and of an
    # accepted input only the part the kernel reads is converted (a point
    # set's first three columns, a source coordinate's first element).
    child = run_child("""
        import resource
        import numpy as np
        from corbisk_skelvane import corbisk, skelvane

        def refusal(call):
            try:
                call()
            except ValueError as error:
                return str(error).rsplit("[", 1)[1].rstrip("]")
            return "accepted"

        def same(got, want):
            return np.float64(got).view(np.uint64) == np.float64(want).view(np.uint64)

        rng = np.random.default_rng(3)
        P, E = rng.normal(size=(6, 3)), np.eye(4)
        B = np.eye(4); B[:3, 3] = [1, 2, 3]
        plane = np.eye(4); plane[:3, 3] = [0, 0, -5]
        want_skelvane = skelvane(P, E, B, plane, 0.5, 0.25, 40.0, distances=False)
        with open("/proc/self/status") as status:
            held = next(int(line.split()[1]) for line in status if line.startswith("VmSize"))
        resource.setrlimit(resource.RLIMIT_AS, ((held << 10) + (1 << 30),) * 2)

        for dtype in (np.float64, np.int64, np.float32):
            row = np.arange(3, dtype=dtype)
            for huge in (2**40, 10**8):
                pose = np.broadcast_to(row[None, :, None], (4, 3, huge))
                print(refusal(lambda: corbisk(P, E, pose)))
                points = np.broadcast_to(row[None, :, None], (6, 3, huge))
                print(refusal(lambda: corbisk(points, E, B)))
            source = np.broadcast_to(np.array(40, dtype=dtype), (4, 3, 10**8))
            print(same(skelvane(P, E, B, plane, 0.5, 0.25, source, distances=False), want_skelvane))
            column = P[:, :1].astype(dtype)
            print(same(corbisk(np.broadcast_to(column, (6, 10**8)), E, B, distances=False),
                       corbisk(np.repeat(column, 3, 1), E, B, distances=False)))
        print("done")
    """)
    assert child.returncode == 0, child.stderr[-2000:]
    lines = child.stdout.split()
    assert lines == (["corbisk:poseSize", "corbisk:pointColumns"] * 2 + ["True", "True"]) * 3 + ["done"], lines


def test_every_thread_count_follows_the_callers_floating_point_mode():
    # Upward rounding, and on x86-64 flush-to-zero with denormals-are-zero,
    # set from Python after the workers have started: every thread count
    # gives the one-thread bits of that mode, and the mode really changes
    # those bits. In a child, so that no other test runs in these modes.
    child = run_child("""
        import ctypes, mmap, os, platform
        import numpy as np
        from corbisk_skelvane import corbisk, skelvane

        libm = ctypes.CDLL("libm.so.6")
        x86 = platform.machine() in ("x86_64", "AMD64")
        upward = 0x800 if x86 else 0x400000
        modes = {"upward": lambda: libm.fesetround(upward)}
        if x86:
            # No C library function sets FTZ and DAZ: ldmxcsr [rdi]; ret.
            code = mmap.mmap(-1, mmap.PAGESIZE, prot=mmap.PROT_READ | mmap.PROT_WRITE | mmap.PROT_EXEC)
            code.write(bytes([0x0F, 0xAE, 0x17, 0xC3]))
            load_mxcsr = ctypes.CFUNCTYPE(None, ctypes.POINTER(ctypes.c_uint32))(
                ctypes.addressof(ctypes.c_char.from_buffer(code)))
            # The default control word with FTZ (bit 15) and DAZ (bit 6).
            modes["ftz_daz"] = lambda: load_mxcsr(ctypes.byref(ctypes.c_uint32(0x1F80 | 0x8000 | 0x40)))

        rng = np.random.default_rng(11)
        T = np.eye(4); T[:3, 3] = [3e-160, -1e-160, 2e-160]
        R = np.linalg.qr(rng.normal(size=(3, 3)))[0]
        B = np.eye(4); B[:3, :3] = R; B[:3, 3] = [1e-160, 2e-160, 0]
        stack = np.stack([T, B, np.eye(4), B @ T])
        plane = np.eye(4); plane[2, 3] = -1e-158

        def bits(points):
            results = (corbisk(points, T, B), corbisk(points, stack, B),
                       skelvane(points, T, B, plane, 0.0, 0.0, 1e-157),
                       skelvane(points, stack, B, plane, 0.0, 0.0, 1e-157))
            return [np.asarray(part, dtype=np.float64).tobytes() for result in results for part in result]

        def at(threads, points):
            os.environ["CORBISK_SKELVANE_THREADS"] = threads
            return bits(points)

        changed = set()
        for scale in (1.0, 1e-160):
            points = rng.normal(size=(300_000, 3)) * scale
            at("3", points)  # the workers start in the default mode
            default_mode = at("1", points)
            for name, set_mode in modes.items():
                libm.fesetenv(ctypes.c_void_p(-1))  # FE_DFL_ENV
                set_mode()
                one = at("1", points)
                if one != default_mode:
                    changed.add(name)
                for threads in ("3", "8", ""):
                    if at(threads, points) != one:
                        print("differs:", name, scale, threads or "default")
            libm.fesetenv(ctypes.c_void_p(-1))
        for name in sorted(set(modes) - changed):
            print("mode changes nothing:", name)
        print("done")
    """)
    assert_clean_exit(child, ["done"])


@pytest.mark.parametrize("case", [
    "points reshaped by a later input's __array__",
    "points reshaped by a later object array's __float__",
    "points given a new dtype in place by a later input's __array__",
    "stack reshaped by a later input's __array__",
    "stack reshaped by a later object array's __float__",
    "what __array__ returned reshaped by a later input's __array__",
])
def test_an_input_changed_in_place_by_a_later_inputs_python_code(case):
    # Python code that belongs to a later input (its __array__, the
    # __float__ of an object array's element) changes an earlier input in
    # place, after the call took it: the call must read that input as it was
    # when taken (here: the result of a copy made before the call), never
    # the old counts with the new strides. Each size on its own line, so
    # that a crash shows where.
    child = run_child(LATER_INPUT_HOOKS + textwrap.dedent("""
        import sys
        import numpy as np
        from corbisk_skelvane import corbisk

        case = sys.argv[1]
        rng = np.random.default_rng(31)

        def same(got, want):
            return (np.float64(got[0]).view(np.uint64) == np.float64(want[0]).view(np.uint64)).all() \\
                and np.array_equal(got[1].view(np.uint64), want[1].view(np.uint64))

        def stack(k):
            poses = np.tile(np.eye(4), (k, 1, 1))
            poses[:, :3, :] += rng.normal(size=(k, 3, 4))
            return poses

        B = np.eye(4); B[:3, 3] = [1.0, -2.0, 0.5]
        for size in ((4, 1000, 100_000) if case.startswith("points") else (1000, 100_000)):
            if case.startswith("points"):
                P = rng.normal(size=(size, 4 if "dtype" in case else 3))
                if "dtype" in case:
                    P = P.astype(np.float32)
                    def change(): P.dtype = np.float64
                else:
                    def change(): P.shape = (1, P.size)
                want = corbisk(P.astype(np.float64)[:, :3], np.eye(4), B)
                if "__float__" in case:
                    got = corbisk(P, np.eye(4), pose_with_hook(B, change))
                else:
                    got = corbisk(P, Hook(change, np.eye(4)), B)
            else:
                P = rng.normal(size=(7, 3))
                S = stack(size)
                want = corbisk(P, S.copy(), B)
                def change(): S.shape = (size // 2, 8, 4)
                if "__float__" in case:
                    got = corbisk(P, S, pose_with_hook(B, change))
                elif "returned" in case:
                    got = corbisk(P, Hook(lambda: None, S), Hook(change, B))
                else:
                    got = corbisk(P, S, Hook(change, B))
            print(size, "right" if same(got, want) else "wrong", flush=True)
    """), case)
    sizes = ["4", "1000", "100000"] if case.startswith("points") else ["1000", "100000"]
    assert_clean_exit(child, [word for size in sizes for word in (size, "right")])


@pytest.mark.parametrize("case, outcome", [
    ("points resized by a later input's __array__", "inputFreed"),
    ("points given other data by a later input's __array__", "inputFreed"),
    ("points unpickled into by a later input's __array__", "inputFreed"),
    ("points resized by a later object array's __float__", "inputFreed"),
    ("points given other data by a later object array's __float__", "inputFreed"),
    ("stack's owner resized by a later input's __array__", "inputFreed"),
    ("stack's owner given other data by a later input's __array__", "inputFreed"),
    ("points lent by an __array_interface__, freed by a later input's __array__", "right"),
    ("points lent through a memoryview, released by a later input's __array__", "BufferError"),
])
def test_an_input_freed_by_a_later_inputs_python_code(case, outcome):
    # Python code that belongs to a later input frees an earlier input's
    # memory after the call took it (NumPy's unsafe in-place operations,
    # or the object that lent the memory letting go of it): the call must
    # give the result of the memory as taken or a clear error, never read
    # the freed block. The small size reads a freed block that NumPy or
    # malloc has handed out again (filled with 1e9s here), the large one
    # memory given back to the system.
    child = run_child(LATER_INPUT_HOOKS + textwrap.dedent("""
        import sys, warnings
        import numpy as np
        from corbisk_skelvane import corbisk

        case = sys.argv[1]
        # Setting .data and resizing in place are deprecated.
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            np.zeros(1).data = np.zeros(1).data
        except AttributeError:
            if "data" in case:
                print("no data setter")
                sys.exit()
        rng = np.random.default_rng(37)

        def later(pose, change):
            return pose_with_hook(pose, change) if "__float__" in case else Hook(change, pose)

        junk = []

        def free(array):
            if "resized" in case or "freed" in case:
                array.resize(array.size + 10**6, refcheck=False)
            elif "data" in case:
                array.data = np.zeros(array.size).data
            else:
                array.__setstate__(np.zeros(array.size + 1).__reduce__()[2])
            if array.size < 10**4:
                junk.extend(np.full(array.size, 1e9) for _ in range(50))

        class Lender:
            def __init__(self, array):
                self.array = array
                self.__array_interface__ = array.__array_interface__

        def release(points):
            view = points
            while not isinstance(view, memoryview):
                view = view.base
            lender = view.obj
            view.release()
            lender.extend(bytes(10**6))

        def outcome(call, want):
            try:
                got = call()
            except RuntimeError as error:
                return str(error).rsplit(":", 1)[1].rstrip("]")
            except BufferError:
                return "BufferError"
            same = all(np.array_equal(np.asarray(g).view(np.uint64), np.asarray(w).view(np.uint64))
                       for g, w in zip(got, want))
            return "right" if same else "wrong"

        B = np.eye(4); B[:3, 3] = [1.0, -2.0, 0.5]
        for size in ((6, 100_000) if case.startswith("points") else (1000, 20_000)):
            if case.startswith("points"):
                P = rng.normal(size=(size, 3))
                want = corbisk(P, np.eye(4), B)
                if "__array_interface__" in case:
                    lender = Lender(P.copy())
                    points, change = np.asarray(lender), lambda: free(lender.array)
                elif "memoryview" in case:
                    points = np.frombuffer(bytearray(P.tobytes())).reshape(size, 3)
                    change = lambda: release(points)
                else:
                    points, change = P, lambda: free(P)
                print(size, outcome(lambda: corbisk(points, np.eye(4), later(B, change)), want), flush=True)
            else:
                # Each pose column-major in its owner's memory: read in place.
                owner = rng.normal(size=(size, 4, 4))
                stack = owner.transpose(0, 2, 1)
                P = rng.normal(size=(7, 3))
                want = corbisk(P, stack.copy(), B)
                print(size, outcome(lambda: corbisk(P, stack, later(B, lambda: free(owner))), want),
                      flush=True)
    """), case)
    if child.stdout.split() == ["no", "data", "setter"]:
        pytest.skip("this NumPy has no ndarray.data setter")
    sizes = ["6", "100000"] if case.startswith("points") else ["1000", "20000"]
    assert_clean_exit(child, [word for size in sizes for word in (size, outcome)])
