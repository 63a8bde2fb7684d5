"""The shared case table (tests/cases.txt, format in its header), the one
that the Octave, Wine and native hosts read, checked bit for bit from Python.

Each case's arguments become what a NumPy user would pass: a real double
argument an array of its rows and columns (read from the table's
column-major values, so Fortran-ordered) and the same array C-ordered; both
must give the table's bits. Where the Python form differs by design, the
case says how:
  - single, int32 and logical arguments are converted to float64, as NumPy
    functions convert them: the call gives what the all-zero float64 one gives;
  - a wrong number of inputs is a TypeError, as Python raises for a wrong
    call, with the table's identifier;
  - a third output and sparse arrays cannot be asked for (skipped).
The warnings each call gives are the table's, as InputWarning; ignored,
they leave the bits as they are.
"""

import warnings
from pathlib import Path

import numpy as np
import pytest

from conftest import TESTS, bits, default_nan_bits

CONVERTED_CLASSES = {"single": np.float32, "int32": np.int32, "logical": np.bool_}
# What stands for a MATLAB array of each class that NumPy cannot hold as a
# number: a string array, an object array, a dict.
UNNUMERIC_CLASSES = {
    "char": lambda rows, cols: np.full((rows, cols), "a"),
    "cell": lambda rows, cols: np.empty((rows, cols), dtype=object),
    "struct": lambda rows, cols: {},
}


def read_cases(path):
    """The cases as dicts; a malformed line fails, naming the line."""
    cases, current = [], None
    for number, line in enumerate(Path(path).read_text().splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        where = f"{path}:{number}"
        key, rest = words[0], words[1:]
        if key == "case":
            assert current is None and len(rest) == 1, where
            current = {"name": rest[0], "args": [], "warnings": [], "outputs": [], "error": None}
        elif key == "call":
            assert current is not None and len(rest) == 2, where
            current["function"], current["nargout"] = rest[0], int(rest[1])
        elif key == "arg":
            assert current is not None and len(rest) >= 3, where
            arg = {"class": rest[0], "rows": int(rest[1]), "cols": int(rest[2])}
            flags = rest[3:]
            for flag in ("complex", "sparse", "unallocated"):
                arg[flag] = bool(flags) and flags[0] == flag
                if arg[flag]:
                    flags = flags[1:]
            arg["hex"] = flags
            assert not flags or len(flags) == arg["rows"] * arg["cols"], where
            current["args"].append(arg)
        elif key == "warn":
            assert current is not None and len(rest) == 1, where
            current["warnings"].append(rest[0])
        elif key == "expect":
            assert current is not None and len(rest) >= 2, where
            rows, cols, values = int(rest[0]), int(rest[1]), rest[2:]
            assert len(values) == rows * cols, where
            current["outputs"].append(values)
        elif key == "error":
            assert current is not None and len(rest) == 1, where
            current["error"] = rest[0]
        elif key == "end":
            assert current is not None and "function" in current, where
            assert (current["error"] is None) != (not current["outputs"]), where
            cases.append(current)
            current = None
        else:
            raise AssertionError(f"{where}: malformed line")
    assert current is None, f"{path}: case {current['name']} has no end"
    return cases


CASES = read_cases(TESTS / "cases.txt")


def argument(arg, order):
    """The NumPy form of one argument; `order` "F" or "C" for double ones."""
    rows, cols = arg["rows"], arg["cols"]
    cls = arg["class"]
    if cls in UNNUMERIC_CLASSES:
        return UNNUMERIC_CLASSES[cls](rows, cols)
    if cls in CONVERTED_CLASSES:
        return np.zeros((rows, cols), dtype=CONVERTED_CLASSES[cls])
    assert cls == "double", cls
    if arg["unallocated"]:
        # Rows past 2^31 - 1 that take no memory: every row is one row.
        return np.broadcast_to(np.zeros((1, cols)), (rows, cols))
    if arg["complex"]:
        return np.zeros((rows, cols), dtype=np.complex128)
    if arg["hex"]:
        values = np.array([int(h, 16) for h in arg["hex"]], dtype=np.uint64).view(np.float64)
    else:
        values = np.zeros(rows * cols)
    array = values.reshape(cols, rows).T
    return np.ascontiguousarray(array) if order == "C" else array


def call(module, case, args):
    function = getattr(module, case["function"])
    return function(*args, distances=case["nargout"] >= 2)


def warned_call(module, case, args):
    """The call's result, or what it raised, and the identifiers of the
    warnings it gave, in order."""
    with warnings.catch_warnings(record=True) as given:
        warnings.simplefilter("always")
        try:
            result = call(module, case, args)
        except (TypeError, ValueError) as raised:
            result = raised
    assert all(w.category is module.InputWarning for w in given), [str(w.message) for w in given]
    return result, [str(w.message).rsplit("[", 1)[1].rstrip("]") for w in given]


def expected_bits(words):
    made = default_nan_bits()
    return np.array([made[w] if w in made else int(w, 16) for w in words], dtype=np.uint64)


def check_outputs(case, result):
    outputs = case["outputs"]
    if case["nargout"] >= 2:
        mean, distances = result
        assert isinstance(mean, float)
        assert distances.dtype == np.float64 and distances.shape == (len(outputs[1]),)
        np.testing.assert_array_equal(bits(distances), expected_bits(outputs[1]))
    else:
        mean = result
        assert isinstance(mean, float)
    np.testing.assert_array_equal(bits(mean), expected_bits(outputs[0]))


@pytest.mark.parametrize("case", CASES, ids=[c["name"] for c in CASES])
def test_each_case_gives_its_bits_or_its_error(module, case):
    args = case["args"]
    if case["nargout"] > 2:
        pytest.skip("Python returns (mean, distances) or the mean: no third output to ask for")
    if any(a["sparse"] for a in args):
        pytest.skip("NumPy has no sparse arrays")
    function = getattr(module, case["function"])
    error = case["error"]

    if error and error.endswith(":inputCount"):
        with pytest.raises(TypeError) as raised:
            function(*[argument(a, "F") for a in args])
        assert str(raised.value).endswith(f"[{error}]"), raised.value
        return

    converted = [a["class"] in CONVERTED_CLASSES for a in args]
    if error and error.endswith(":notRealDouble") and any(converted):
        # Converted, not refused: the same as float64 zeros, warnings too
        # (of the zero poses' last row).
        as_doubles = [argument(dict(a, **{"class": "double"}), "F") for a in args]
        got, got_warned = warned_call(module, case, [argument(a, "F") for a in args])
        want, want_warned = warned_call(module, case, as_doubles)
        np.testing.assert_array_equal(bits(got), bits(want))
        assert got_warned == want_warned
        return

    for order in ("F", "C"):
        values = [argument(a, order) for a in args]
        result, warned = warned_call(module, case, values)
        assert warned == case["warnings"], order
        if error:
            reason = error.split(":")[1]
            kind = TypeError if reason == "notRealDouble" else ValueError
            assert isinstance(result, kind) and str(result).endswith(f"[{error}]"), result
            continue
        check_outputs(case, result)
        if warned:
            with warnings.catch_warnings():
                warnings.filterwarnings("ignore", category=module.InputWarning)
                check_outputs(case, call(module, case, values))


def test_table_has_both_functions_and_errors():
    # A table read as empty, or cut short, must not pass as all green.
    functions = {c["function"] for c in CASES}
    assert functions == {"corbisk", "skelvane"}
    assert sum(1 for c in CASES if c["error"]) >= 20
    assert sum(1 for c in CASES if not c["error"]) >= 30


@pytest.mark.filterwarnings("ignore::corbisk_skelvane.InputWarning")
def test_source_scalars_as_python_floats(module):
    # The 1-by-1 source coordinates of every skelvane case, as plain floats.
    for case in CASES:
        if case["function"] != "skelvane" or case["error"] or case["nargout"] > 2:
            continue
        values = [argument(a, "C") for a in case["args"]]
        if any(v.shape != (1, 1) for v in values[4:]):
            continue
        values[4:] = [float(v[0, 0]) for v in values[4:]]
        check_outputs(case, call(module, case, values))


VALID_CASES = [c for c in CASES if not c["error"] and c["nargout"] <= 2]
# Poses of the table's calls, to stack a case's own poses among.
OTHER_POSES = [argument(a, "C") for c in VALID_CASES for a in c["args"][1:3]
               if a["rows"] == 4 and a["cols"] == 4][::5][:4]


@pytest.mark.filterwarnings("ignore::corbisk_skelvane.InputWarning")
@pytest.mark.parametrize("case", VALID_CASES, ids=[c["name"] for c in VALID_CASES])
def test_case_within_a_pose_stack(module, case):
    # The case's poses at position k of (K, 4, 4) stacks of other poses:
    # row k of the stacked call gives the table's bits.
    values = [argument(a, "C") for a in case["args"]]
    outputs = case["outputs"]
    for stacked in ((1,), (2,), (1, 2)):
        for k in (0, 2):
            args = list(values)
            for i in stacked:
                stack = np.stack(OTHER_POSES[:3])
                stack[k] = values[i]
                args[i] = stack
            result = call(module, case, args)
            means, distances = result if case["nargout"] >= 2 else (result, None)
            label = f"inputs {stacked} stacked, pose {k}"
            assert means.shape == (3,), label
            np.testing.assert_array_equal(bits(means[k]), expected_bits(outputs[0]), err_msg=label)
            if distances is not None:
                np.testing.assert_array_equal(bits(distances[k]), expected_bits(outputs[1]),
                                              err_msg=label)
