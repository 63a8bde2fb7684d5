# The types of the compiled functions (python/module.cpp), for type
# checkers and editors; stubtest holds them to the module. One pose (4, 4)
# gives one mean, a float, and the distances (N,); a stack (K, 4, 4) as
# either pose gives the K means, shape (K,), and the distances (K, N), row k
# for pose k. distances=False returns the mean alone, and then takes no
# out=. The docstrings are the module's own, copied by
# tools/update-stub-docstrings.py (tests/python_package checks both).
from typing import Any, Literal, Sequence, Tuple, Union, overload

import numpy as np
from numpy.typing import NDArray

__version__: str

# What a numeric argument may be: bool, integer and floating arrays are
# converted to float64 (so are object arrays of numbers, which a type
# checker cannot tell from others); complex and string input is refused.
_Real = Union[np.bool_, np.integer[Any], np.floating[Any]]
_RealArray = NDArray[_Real]
# A pose as nested lists (4 rows of 4), and a stack of them.
_Pose = Sequence[Sequence[float]]
_PoseStack = Sequence[Sequence[Sequence[float]]]
_AnyPose = Union[_RealArray, _Pose, _PoseStack]
_Points = Union[_RealArray, Sequence[Sequence[float]]]
_Coordinate = Union[float, _Real, _RealArray, Sequence[float]]
_Distances = NDArray[np.float64]

# One pose each, as nested lists: one mean. (The docstring is this first
# overload's.)
@overload
def corbisk(
    points: _Points, pose_a: _Pose, pose_b: _Pose,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[float, _Distances]:
    """Distance between two placements of each point, and their mean.

    mean, dist = corbisk(points, pose_a, pose_b)
    mean = corbisk(points, pose_a, pose_b, distances=False)
    mean, dist = corbisk(points, pose_a, pose_b, out=dist)

    Places every point by two poses and measures how far apart the two
    placements are; with a stack of poses, for every pose of the stack in one
    call.

    Inputs:
      points  (N, 3), one point per row: column 0 holds x, column 1 y and
              column 2 z. Columns after the third are ignored. N may be 0.
      pose_a  (4, 4) poses acting on column vectors: the point p is placed
      pose_b  at pose[:3, :3] @ p + pose[:3, 3]. Row 3 is never read (no
              homogeneous division takes place), and the 3-by-3 part is used
              as given, so scaling and shear act in full.
              Either may be a (K, 4, 4) stack of poses instead, pose k being
              pose[k] (the stack leads, as NumPy stacks do); a (4, 4) pose
              serves every k, and where both are stacks their K must agree.
              K may be 0.

    Returns, for K poses:
      mean    float: the mean of dist, summed in point order. For a stack, a
              float64 array of shape (K,): mean[k] is the mean of dist[k].
      dist    float64 array of shape (N,): dist[i] is the Euclidean distance
              between the two placements of point i, in the units of the
              translations. For a stack, shape (K, N): dist[k, i] is that of
              point i by pose k. dist is the same for pose_a and pose_b
              swapped.
      Pose k's results are those of the call with pose k alone, to the bit.

    Nothing is checked about the values: NaN or Inf in a point, or in an
    element of a pose that the point uses, gives NaN or Inf in that point's
    distance and so in its mean. With no points (shape (0, 3)), dist has shape
    (0,), or (K, 0), and every mean is NaN.
    Arrays: any real numeric array, or anything numpy.asarray makes one of
    (nested lists, tuples, scalars), is taken as numpy.asarray(x, dtype=float64)
    takes it. float64 arrays are read where they are; bool, integer and other
    floating dtypes are converted, and only the part that is read (a point
    set's first three columns, a source coordinate's first element). Object
    arrays, which NumPy makes of Python ints beyond 64 bits, Fraction or
    Decimal, are converted element by element as float() converts a number; an
    int beyond the doubles' range raises OverflowError, as numpy.asarray does.
    Complex and string input, and objects that are no real number (None, which
    numpy.asarray would make NaN, a string, a complex), raise TypeError. An
    ndarray subclass is read as the plain array it holds; none of its methods
    is called. Shapes are checked before anything is converted: points must be
    2-d, a pose (4, 4) or a (K, 4, 4) stack (a (4, 4, 1) array is neither).

    points may be C-ordered (NumPy's default) or Fortran-ordered; both are read
    in place, with the same result to the bit. Any other layout (a strided or
    transposed view, more than three columns in C order) is copied first,
    three columns only.

    Keywords (given by keyword only):
      distances  True (the default) or False; a numpy.bool_ will do. False
                 returns the mean alone and skips storing the distances (as
                 numpy.linalg.svd's compute_uv=False skips u and vh).
      out        a float64 array of the distances' shape, (N,) or (K, N),
                 C-contiguous and writable, to write the distances into; it is
                 returned as the distances. It may overlap points (the points
                 are then read from a copy, as NumPy's functions do). A wrong
                 one raises TypeError (not a float64 ndarray) or ValueError
                 (shape, layout, read-only).

    Errors: a wrong input raises TypeError (not real numeric) or ValueError
    (wrong shape, more than 2147483647 points, stacks of two counts, empty
    source coordinate). The message names the input and the shape it got, and
    ends with the identifier the MATLAB and Octave forms raise, e.g.
    [corbisk:poseSize]; the reasons are notRealDouble, pointColumns,
    tooManyPoints, poseSize, poseCount, emptySource, and for out= outType,
    outShape, outLayout, outReadOnly, outWithoutDistances. A wrong call raises
    TypeError: inputCount for an input missing, given twice or one too many
    (distances and out are keywords only), unknownKeyword for a keyword not in
    the signature, distancesType where distances is neither True nor False
    (None, 0 or an array will not do). Anything else raised while an input is
    converted (KeyboardInterrupt, MemoryError, an error of its own __array__)
    propagates as it is.

    The GIL is released while the kernel runs, so threads can call side by
    side. The arithmetic is IEEE double in a fixed order, the mean summed in
    point order: the same bits as the MATLAB and Octave forms, on every kernel
    path (see kernel_path()), for a pose alone or within a stack.

    Threads: a call with many points computes the distances on several
    threads at once; every thread count gives the same bits. By default it
    uses the CPUs the process may run on, at most 8 for corbisk and 13 for
    skelvane on a CPU with AVX-512, 9 and 16 with AVX2 (corbisk: one
    thread on fewer than 4 CPUs). The environment variable
    CORBISK_SKELVANE_THREADS, read at each call, sets the count; 1 runs on
    the calling thread alone. Where several processes share the machine
    (multiprocessing, a job scheduler), give each one thread, e.g.
    os.environ['CORBISK_SKELVANE_THREADS'] = '1' in each worker.

    Example:
      >>> T = np.eye(4); T[:3, 3] = [3, 4, 0]  # a shift: every point moves by 5
      >>> corbisk([[1, 2, 3], [-7, 0, 2]], np.eye(4), T)
      (5.0, array([5., 5.]))
      >>> stack = np.stack([T, np.eye(4)])  # two poses: one mean each
      >>> corbisk([[1, 2, 3], [-7, 0, 2]], np.eye(4), stack, distances=False)
      array([5., 0.])

    See also skelvane.
    """
@overload
def corbisk(
    points: _Points, pose_a: _Pose, pose_b: _Pose,
    *, distances: Literal[False], out: None = ...,
) -> float: ...
# A stack as pose A or pose B: K means.
@overload
def corbisk(
    points: _Points, pose_a: _PoseStack, pose_b: _AnyPose,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[_Distances, _Distances]: ...
@overload
def corbisk(
    points: _Points, pose_a: _PoseStack, pose_b: _AnyPose,
    *, distances: Literal[False], out: None = ...,
) -> _Distances: ...
@overload
def corbisk(
    points: _Points, pose_a: _AnyPose, pose_b: _PoseStack,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[_Distances, _Distances]: ...
@overload
def corbisk(
    points: _Points, pose_a: _AnyPose, pose_b: _PoseStack,
    *, distances: Literal[False], out: None = ...,
) -> _Distances: ...
# NumPy arrays, whose type does not say their shape: the mean is a float
# for (4, 4) poses and an array where one is (K, 4, 4).
@overload
def corbisk(
    points: _Points, pose_a: _AnyPose, pose_b: _AnyPose,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[Any, _Distances]: ...
@overload
def corbisk(
    points: _Points, pose_a: _AnyPose, pose_b: _AnyPose,
    *, distances: Literal[False], out: None = ...,
) -> Any: ...
# distances known only at run time: the mean, or (mean, distances).
@overload
def corbisk(
    points: _Points, pose_a: _AnyPose, pose_b: _AnyPose,
    *, distances: bool = ..., out: None = ...,
) -> Any: ...

# One pose each, as nested lists: one mean. (The docstring is this first
# overload's.)
@overload
def skelvane(
    points: _Points, pose_a: _Pose, pose_b: _Pose,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[float, _Distances]:
    r"""Distance of each point's first placement from its measuring line under a
    central projection, and their mean.

    mean, dist = skelvane(points, pose_a, pose_b, plane_pose, sx, sy, sz)
    mean = skelvane(points, pose_a, pose_b, plane_pose, sx, sy, sz,
                    distances=False)
    mean, dist = skelvane(points, pose_a, pose_b, plane_pose, sx, sy, sz,
                          out=dist)

    For every point p, with a = the placement of p by pose_a, b = the
    placement of p by pose_b and S = (sx, sy, sz) the source:
      q       = where the straight line from S through a meets the plane
                (the central projection of a onto the plane);
      dist[i] = the distance from a to the line through b and q.
    The line runs through b and q; it does not pass through S and, in
    general, not through a. A shift of b along the projection ray through S
    and a does not count (the distance is 0), so dist measures the part of
    the pose difference that a projection image can see. Which pose is
    projected is fixed: a (from pose_a) is projected and measured, b (from
    pose_b) anchors the line, so swapping the poses changes the result.

                     S (source)
                    / \
                   /   \
                  a     b          dist[i] = distance from a to the
                 /       \                   line through b and q
      ----------q---------------   plane

    Inputs:
      points      (N, 3), one point per row: x, y, z in columns 0 to 2.
                  Columns after the third are ignored. N may be 0.
      pose_a      (4, 4) poses acting on column vectors: p is placed at
      pose_b      pose[:3, :3] @ p + pose[:3, 3]. Row 3 is never read.
                  Either may be a (K, 4, 4) stack of poses instead, pose k
                  being pose[k]; a (4, 4) pose serves every k, and where both
                  are stacks their K must agree. K may be 0.
      plane_pose  (4, 4): the plane through O = plane_pose[:3, 3] spanned by
                  u = plane_pose[:3, 0] and v = plane_pose[:3, 1]. u and v
                  need be neither unit length nor orthogonal; column 2 and
                  row 3 are never read. One plane for every pose: no stack.
      sx, sy, sz  the source coordinates, numbers; of an array only the
                  first element is used.

    Returns, for K poses:
      mean  float: the mean of dist, summed in point order. For a stack, a
            float64 array of shape (K,): mean[k] is the mean of dist[k].
      dist  float64 array of shape (N,): the line distance of each point, in
            the units of the poses' translations. For a stack, shape (K, N):
            dist[k, i] is that of point i by pose k.
      Pose k's results are those of the call with pose k alone, to the bit.

    The projection line is unbounded: q may lie beyond a or behind the
    source. Nothing is guarded, so degenerate geometry gives NaN or Inf
    rather than an error: b at q (no line), a ray parallel to the plane, a
    at the source, u and v parallel; NaN in any distance makes its mean NaN.
    With no points, dist has shape (0,), or (K, 0), and every mean is NaN.
    Arrays: any real numeric array, or anything numpy.asarray makes one of
    (nested lists, tuples, scalars), is taken as numpy.asarray(x, dtype=float64)
    takes it. float64 arrays are read where they are; bool, integer and other
    floating dtypes are converted, and only the part that is read (a point
    set's first three columns, a source coordinate's first element). Object
    arrays, which NumPy makes of Python ints beyond 64 bits, Fraction or
    Decimal, are converted element by element as float() converts a number; an
    int beyond the doubles' range raises OverflowError, as numpy.asarray does.
    Complex and string input, and objects that are no real number (None, which
    numpy.asarray would make NaN, a string, a complex), raise TypeError. An
    ndarray subclass is read as the plain array it holds; none of its methods
    is called. Shapes are checked before anything is converted: points must be
    2-d, a pose (4, 4) or a (K, 4, 4) stack (a (4, 4, 1) array is neither).

    points may be C-ordered (NumPy's default) or Fortran-ordered; both are read
    in place, with the same result to the bit. Any other layout (a strided or
    transposed view, more than three columns in C order) is copied first,
    three columns only.

    Keywords (given by keyword only):
      distances  True (the default) or False; a numpy.bool_ will do. False
                 returns the mean alone and skips storing the distances (as
                 numpy.linalg.svd's compute_uv=False skips u and vh).
      out        a float64 array of the distances' shape, (N,) or (K, N),
                 C-contiguous and writable, to write the distances into; it is
                 returned as the distances. It may overlap points (the points
                 are then read from a copy, as NumPy's functions do). A wrong
                 one raises TypeError (not a float64 ndarray) or ValueError
                 (shape, layout, read-only).

    Errors: a wrong input raises TypeError (not real numeric) or ValueError
    (wrong shape, more than 2147483647 points, stacks of two counts, empty
    source coordinate). The message names the input and the shape it got, and
    ends with the identifier the MATLAB and Octave forms raise, e.g.
    [corbisk:poseSize]; the reasons are notRealDouble, pointColumns,
    tooManyPoints, poseSize, poseCount, emptySource, and for out= outType,
    outShape, outLayout, outReadOnly, outWithoutDistances. A wrong call raises
    TypeError: inputCount for an input missing, given twice or one too many
    (distances and out are keywords only), unknownKeyword for a keyword not in
    the signature, distancesType where distances is neither True nor False
    (None, 0 or an array will not do). Anything else raised while an input is
    converted (KeyboardInterrupt, MemoryError, an error of its own __array__)
    propagates as it is.

    The GIL is released while the kernel runs, so threads can call side by
    side. The arithmetic is IEEE double in a fixed order, the mean summed in
    point order: the same bits as the MATLAB and Octave forms, on every kernel
    path (see kernel_path()), for a pose alone or within a stack.

    Threads: a call with many points computes the distances on several
    threads at once; every thread count gives the same bits. By default it
    uses the CPUs the process may run on, at most 8 for corbisk and 13 for
    skelvane on a CPU with AVX-512, 9 and 16 with AVX2 (corbisk: one
    thread on fewer than 4 CPUs). The environment variable
    CORBISK_SKELVANE_THREADS, read at each call, sets the count; 1 runs on
    the calling thread alone. Where several processes share the machine
    (multiprocessing, a job scheduler), give each one thread, e.g.
    os.environ['CORBISK_SKELVANE_THREADS'] = '1' in each worker.

    Example: the plane z = 0, the source 10 above it, and a second pose
    shifted by 1 along x:
      >>> B = np.eye(4); B[0, 3] = 1
      >>> skelvane([[1, 1, 5], [1, 1, 5]], np.eye(4), B, np.eye(4), 0, 0, 10)
      (1.0, array([1., 1.]))
      >>> stack = np.stack([np.eye(4), B])  # pose A a stack: one mean each
      >>> skelvane([[1, 1, 5]], stack, B, np.eye(4), 0, 0, 10, distances=False)
      array([1., 0.])

    See also corbisk.
    """
@overload
def skelvane(
    points: _Points, pose_a: _Pose, pose_b: _Pose,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[False], out: None = ...,
) -> float: ...
# A stack as pose A or pose B: K means.
@overload
def skelvane(
    points: _Points, pose_a: _PoseStack, pose_b: _AnyPose,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[_Distances, _Distances]: ...
@overload
def skelvane(
    points: _Points, pose_a: _PoseStack, pose_b: _AnyPose,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[False], out: None = ...,
) -> _Distances: ...
@overload
def skelvane(
    points: _Points, pose_a: _AnyPose, pose_b: _PoseStack,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[_Distances, _Distances]: ...
@overload
def skelvane(
    points: _Points, pose_a: _AnyPose, pose_b: _PoseStack,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[False], out: None = ...,
) -> _Distances: ...
# NumPy arrays, whose type does not say their shape: the mean is a float
# for (4, 4) poses and an array where one is (K, 4, 4).
@overload
def skelvane(
    points: _Points, pose_a: _AnyPose, pose_b: _AnyPose,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[True] = ..., out: Union[_Distances, None] = ...,
) -> Tuple[Any, _Distances]: ...
@overload
def skelvane(
    points: _Points, pose_a: _AnyPose, pose_b: _AnyPose,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: Literal[False], out: None = ...,
) -> Any: ...
# distances known only at run time: the mean, or (mean, distances).
@overload
def skelvane(
    points: _Points, pose_a: _AnyPose, pose_b: _AnyPose,
    plane_pose: _Pose, sx: _Coordinate, sy: _Coordinate, sz: _Coordinate,
    *, distances: bool = ..., out: None = ...,
) -> Any: ...

def kernel_path() -> str:
    """The kernel path this CPU runs: 'avx512', 'avx2', 'sse2' (x86-64), 'neon'
    (ARM64) or 'scalar', chosen at run time as in the MATLAB and Octave forms.
    Every path gives the same bits; they differ in speed only.
    """

class InputWarning(UserWarning):
    """Warned of by corbisk and skelvane where a call's inputs are most likely
    a mistake that gives a wrong answer with no error: points of shape
    (3, N) with N > 3 (points given as columns), a pose whose last row is
    not [0, 0, 0, 1] (a pose in the row-vector convention), a source
    coordinate of more than one element. The results are those of the call
    without the warning. The message ends with the identifier, e.g.
    [corbisk:pointsTransposed]; warnings.filterwarnings('ignore',
    category=InputWarning) silences them.
    """
