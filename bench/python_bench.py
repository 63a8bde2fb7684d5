"""The Python module against the vectorised NumPy formulas a NumPy user would
write; one call with a stack of K poses against the loop of K calls and
against the same formulas vectorised over the stack; and a one-point call
against an empty function of the same binding (empty_python, built beside
this script). Every figure is a ratio of timings taken side by side in this
run: the candidates alternate within each repetition, and the tables give
medians. With --baseline, the one-point calls are also timed against those
of another build's module (of an older commit, say), loaded beside this one.

    PYTHONPATH=build/python:build/bench python3 bench/python_bench.py [--baseline other/python]
"""

import argparse
import importlib.util
import shutil
import statistics
import tempfile
import time
from pathlib import Path

import numpy as np

import corbisk_skelvane as module
import empty_python as empty


def numpy_corbisk(points, pose_a, pose_b):
    a = points @ pose_a[:3, :3].T + pose_a[:3, 3]
    b = points @ pose_b[:3, :3].T + pose_b[:3, 3]
    distances = np.sqrt(((a - b) ** 2).sum(axis=1))
    return distances.mean(), distances


def numpy_skelvane(points, pose_a, pose_b, plane, sx, sy, sz):
    source = np.array([sx, sy, sz])
    a = points @ pose_a[:3, :3].T + pose_a[:3, 3]
    b = points @ pose_b[:3, :3].T + pose_b[:3, 3]
    normal = np.cross(plane[:3, 0], plane[:3, 1])
    ray = a - source
    t = (normal @ (plane[:3, 3] - source)) / (ray @ normal)
    q = source + t[:, None] * ray
    direction = q - b
    distances = np.linalg.norm(np.cross(a - b, direction), axis=1) / np.linalg.norm(direction, axis=1)
    return distances.mean(), distances


def numpy_corbisk_stack(points, stack_a, pose_b):
    """The means of corbisk for each pose of stack_a, (K, 4, 4), vectorised
    over the stack: the placements of every pose at once, (K, N, 3)."""
    a = points @ stack_a[:, :3, :3].transpose(0, 2, 1) + stack_a[:, None, :3, 3]
    b = points @ pose_b[:3, :3].T + pose_b[:3, 3]
    return np.sqrt(((a - b) ** 2).sum(axis=2)).mean(axis=1)


def numpy_skelvane_stack(points, stack_a, pose_b, plane, sx, sy, sz):
    source = np.array([sx, sy, sz])
    a = points @ stack_a[:, :3, :3].transpose(0, 2, 1) + stack_a[:, None, :3, 3]
    b = points @ pose_b[:3, :3].T + pose_b[:3, 3]
    normal = np.cross(plane[:3, 0], plane[:3, 1])
    ray = a - source
    t = (normal @ (plane[:3, 3] - source)) / (ray @ normal)
    q = source + t[..., None] * ray
    direction = q - b
    distances = np.linalg.norm(np.cross(a - b, direction), axis=2) / np.linalg.norm(direction, axis=2)
    return distances.mean(axis=1)


def scene(n, seed=20261222):
    rng = np.random.default_rng(seed)
    points = rng.normal(scale=50, size=(n, 3))

    def pose(shift):
        matrix = np.eye(4)
        q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
        matrix[:3, :3] = q
        matrix[:3, 3] = rng.uniform(-shift, shift, 3)
        return matrix

    return points, pose(20), pose(20), pose(150), (5.0, -3.0, 600.0)


def median_times(candidates, repetitions, calls):
    """Median seconds per call of each candidate, alternating. The order turns
    by one each repetition, so that each candidate follows each other one
    (and finds the allocator as the NumPy formulas' temporaries leave it)
    equally often."""
    times = {name: [] for name in candidates}
    names = list(candidates)
    for repetition in range(repetitions):
        turned = names[repetition % len(names):] + names[:repetition % len(names)]
        for name in turned:
            run = candidates[name]
            start = time.perf_counter()
            for _ in range(calls):
                run()
            times[name].append((time.perf_counter() - start) / calls)
    return {name: statistics.median(t) for name, t in times.items()}


def large_table(n, repetitions):
    points, pose_a, pose_b, plane, source = scene(n)
    fortran = np.asfortranarray(points)
    out = np.empty(n)
    for name, numpy_formula, function, extra in (
            ("corbisk", numpy_corbisk, module.corbisk, ()),
            ("skelvane", numpy_skelvane, module.skelvane, (plane, *source))):
        args = (pose_a, pose_b, *extra)
        candidates = {
            "NumPy formulas": lambda: numpy_formula(points, *args),
            "module, C order": lambda: function(points, *args),
            "module, Fortran order": lambda: function(fortran, *args),
            "module, C order, out=": lambda: function(points, *args, out=out),
            "module, Fortran, out=": lambda: function(fortran, *args, out=out),
            "module, mean alone": lambda: function(points, *args, distances=False),
        }
        times = median_times(candidates, repetitions, 1)
        c_order = times["module, C order"]
        print(f"{name}, N = {n} (median of {repetitions}), kernel path {module.kernel_path()}:")
        print(f"  {'':24} {'ns/point':>9} {'NumPy / this':>13} {'this / C order':>15}")
        for label, seconds in times.items():
            print(f"  {label:24} {seconds / n * 1e9:9.2f} {times['NumPy formulas'] / seconds:13.1f}"
                  f" {seconds / c_order:15.2f}")
        # A new output array's cost depends on what the allocator was handed
        # back just before: the layouts are compared on the caller's array
        # too.
        print(f"  C order / Fortran order: {c_order / times['module, Fortran order']:.2f} with a new "
              f"array, {times['module, C order, out='] / times['module, Fortran, out=']:.2f} with out=")
        print()


def stack_table(k, n, repetitions):
    """Mean only, for a stack of k poses as pose A and one pose B."""
    points, _, pose_b, plane, source = scene(n)
    rng = np.random.default_rng(20261224)
    stack = np.repeat(np.eye(4)[None], k, axis=0)
    for pose in stack:
        q, _ = np.linalg.qr(rng.normal(size=(3, 3)))
        pose[:3, :3] = q
        pose[:3, 3] = rng.uniform(-20, 20, 3)
    print(f"A stack of K = {k} poses, N = {n} points, mean only (median of {repetitions}), "
          f"kernel path {module.kernel_path()}:")
    print(f"  {'':24} {'ns/(pose*point)':>16} {'this / stacked':>15}")
    for name, numpy_formula, function, extra in (
            ("corbisk", numpy_corbisk_stack, module.corbisk, ()),
            ("skelvane", numpy_skelvane_stack, module.skelvane, (plane, *source))):
        args = (pose_b, *extra)
        times = median_times({
            "stacked call": lambda: function(points, stack, *args, distances=False),
            "loop of K calls": lambda: [function(points, pose, *args, distances=False)
                                        for pose in stack],
            "NumPy over the stack": lambda: numpy_formula(points, stack, *args),
        }, repetitions, 1)
        print(f"  {name}:")
        for label, seconds in times.items():
            print(f"    {label:22} {seconds / (k * n) * 1e9:16.3f} {seconds / times['stacked call']:15.2f}")
    print()


def one_point_table(repetitions, calls):
    points, pose_a, pose_b, plane, source = scene(1)
    print(f"One point, {calls} calls per repetition (median of {repetitions}):")
    for name, extra in (("corbisk", ()), ("skelvane", (plane, *source))):
        function, nothing = getattr(module, name), getattr(empty, name)
        args = (points, pose_a, pose_b, *extra)
        times = median_times({
            "module": lambda: function(*args),
            "empty function": lambda: nothing(*args),
            "module, mean alone": lambda: function(*args, distances=False),
            "empty, distances=False": lambda: nothing(*args, distances=False),
        }, repetitions, calls)
        print(f"  {name}: {times['module'] * 1e9:.0f} ns a call, "
              f"{times['module'] / times['empty function']:.2f} x the empty function; mean alone "
              f"{times['module, mean alone'] * 1e9:.0f} ns, "
              f"{times['module, mean alone'] / times['empty, distances=False']:.2f} x")


def sweep(repetitions):
    """Time per point of the module and of the NumPy formulas over N = 1 to
    1e7 points, with the distances: the lines "sweep <form> <kernel> <N> <ns
    per point>" that run-benchmarks.sh plots (bench/headline.py). A
    repetition of few points makes as many calls as keep it well above the
    clock's resolution."""
    for exponent in range(8):
        n = 10 ** exponent
        points, pose_a, pose_b, plane, source = scene(n)
        calls = max(1, -(-10_000 // n))
        for name, numpy_formula, function, extra in (
                ("corbisk", numpy_corbisk, module.corbisk, ()),
                ("skelvane", numpy_skelvane, module.skelvane, (plane, *source))):
            args = (points, pose_a, pose_b, *extra)
            times = median_times({"module": lambda: function(*args),
                                  "numpy": lambda: numpy_formula(*args)}, repetitions, calls)
            for form, seconds in times.items():
                print(f"sweep {form} {name} {n} {seconds / n * 1e9:.4g}")


def load_baseline(folder):
    """The extension module of the corbisk_skelvane package in `folder`,
    under a name of its own, so that it loads beside this build's: from a
    copy of its file, which is then a library of its own even where it is
    this build's (a file loaded twice is one library, whose module would be
    made twice)."""
    path = next(Path(folder, "corbisk_skelvane").glob("_corbisk_skelvane.*.so"))
    with tempfile.TemporaryDirectory() as copies:
        copy = shutil.copy(path, copies)
        found = importlib.util.spec_from_file_location("baseline._corbisk_skelvane", copy)
        baseline = importlib.util.module_from_spec(found)
        found.loader.exec_module(baseline)
    baseline.folder = folder
    return baseline


def paired_ratio(this, other, repetitions, calls):
    """The median over the repetitions of this one's time over the other's,
    the two timed one after the other (in turns, which first), and the
    median seconds per call of each."""
    ratios, times = [], {this: [], other: []}
    for repetition in range(repetitions):
        for run in (this, other) if repetition % 2 else (other, this):
            start = time.perf_counter()
            for _ in range(calls):
                run()
            times[run].append((time.perf_counter() - start) / calls)
        ratios.append(times[this][-1] / times[other][-1])
    return statistics.median(ratios), statistics.median(times[this]), statistics.median(times[other])


def baseline_table(baseline, repetitions, calls):
    """One-point calls of this build against the other build's, in turns;
    and one point with a stack of poses as pose A."""
    points, pose_a, pose_b, plane, source = scene(1)
    stack = np.repeat(pose_a[None], 100_000, axis=0)
    stack_calls = max(1, calls // 100)
    print(f"This build against the one in {baseline.folder} (median of {repetitions}):")
    for label, name, args, keywords, count in (
            ("corbisk 1 point", "corbisk", (points, pose_a, pose_b), {}, calls),
            ("corbisk 1 point, mean alone", "corbisk", (points, pose_a, pose_b), {"distances": False}, calls),
            ("skelvane 1 point", "skelvane", (points, pose_a, pose_b, plane, *source), {}, calls),
            (f"corbisk 1 point, a stack of {len(stack)}, mean alone", "corbisk", (points, stack, pose_b),
             {"distances": False}, stack_calls)):
        this, other = getattr(module, name), getattr(baseline, name)
        ratio, this_time, other_time = paired_ratio(lambda: this(*args, **keywords),
                                                    lambda: other(*args, **keywords), repetitions, count)
        print(f"  {label:44} {this_time * 1e9:10.0f} ns, the other {other_time * 1e9:10.0f} ns: {ratio:.3f} x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--points", type=int, default=1_000_000)
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--poses", type=int, default=64,
                        help="K of the stacked call, on min(--points, 100000) points")
    parser.add_argument("--calls", type=int, default=20_000, help="one-point calls per repetition")
    parser.add_argument("--sweep", type=int, metavar="REPETITIONS",
                        help="only the time per point over N = 1 to 1e7, medians of REPETITIONS")
    parser.add_argument("--baseline", help="the python folder of another build, whose module the one-point "
                                           "calls are timed against")
    options = parser.parse_args()
    if options.sweep:
        sweep(options.sweep)
        return
    large_table(options.points, options.repetitions)
    stack_table(options.poses, min(options.points, 100_000), options.repetitions)
    one_point_table(options.repetitions, min(options.calls, 100 * options.points))
    if options.baseline:
        print()
        baseline_table(load_baseline(options.baseline), options.repetitions, options.calls)


if __name__ == "__main__":
    main()
