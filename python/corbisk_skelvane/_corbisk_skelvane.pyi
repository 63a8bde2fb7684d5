# The types of the compiled functions (python/module.cpp), for type
# checkers and editors; stubtest holds them to the module. One pose (4, 4)
# gives one mean, a float, and the distances (N,); a stack (K, 4, 4) as
# either pose gives the K means, shape (K,), and the distances (K, N), row k
# for pose k. distances=False returns the mean alone, and then takes no
# out=. The docstrings are the module's own, both written by
# tools/make-help.py from help/*.txt (tests/python_package checks them).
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

    Places every point by pose_a and by pose_b and returns the straight
    distance between its two placements, and the mean of those distances. With
    a stack of poses it does so for every pose of the stack in one call.

    Parameters
    ----------
    points : array_like, shape (N, 3)
        One point per row: x, y and z in columns 0 to 2. Columns after the
        third are ignored. N may be 0.
    pose_a, pose_b : array_like, shape (4, 4) or (K, 4, 4)
        Poses acting on column vectors: the point p is placed at
        pose[:3, :3] @ p + pose[:3, 3], and row 3 is not read. Either may
        be a (K, 4, 4) stack, pose k being pose[k]; a single pose serves
        every k, and two stacks must have the same K.
    distances : bool, optional
        False returns the mean alone and stores no distances. Keyword only.
    out : ndarray, optional
        A writable, C-contiguous float64 array of the distances' shape,
        (N,) or (K, N), to write them into; it is returned as dist. It may
        overlap points. Keyword only.

    Returns
    -------
    mean : float, or ndarray of shape (K,) for a stack
        The mean of each pose's distances, summed in point order.
    dist : ndarray, shape (N,), or (K, N) for a stack
        dist[i], or dist[k, i], is the distance between the two placements
        of point i by pose k, in the units of the translations. Swapping
        the two poses gives the same distances. Not returned with
        distances=False.

    Raises
    ------
    TypeError
        An input that is not real numbers (complex, strings, objects that
        are no number): notRealDouble. A wrong call: an argument missing,
        given twice or one too many (inputCount), a keyword not in the
        signature (unknownKeyword), distances neither True nor False
        (distancesType), out not a float64 array (outType). Each message
        names the input and ends with its identifier, e.g.
        [corbisk:notRealDouble].
    ValueError
        A wrong shape (pointColumns, poseSize), more than 2147483647 points
        (tooManyPoints), two stacks of different K (poseCount), a wrong out
        (outShape, outLayout, outReadOnly), out with distances=False
        (outWithoutDistances).
    RuntimeError
        An earlier input's memory freed by Python code that a later input
        ran as it was converted (inputFreed): nothing of it is read.

    Warns
    -----
    InputWarning
        Once a call for each likely mistake, the results unchanged: points
        of exactly 3 rows and more than 3 columns, probably 3-by-N
        ([corbisk:pointsTransposed]: pass points.T); a pose, or a pose of a
        stack, whose last row is not (0, 0, 0, 1), probably the row-vector
        convention ([corbisk:poseBottomRow]: pass pose.T).

    See Also
    --------
    skelvane

    Notes
    -----
    Conventions: with R a rotation matrix (SciPy's Rotation.as_matrix()) and t
    a translation, the pose is np.block([[R, t[:, None]], [0, 0, 0, 1]]);
    Open3D's and Eigen's 4-by-4 matrices are in this form, and a transposed one
    is not. A pose may scale and shear: its 3-by-3 part is used as given.

    NaN or Inf in a point, or in an element of a pose that the point uses,
    gives NaN or Inf in that point's distance and in its mean. With no points
    every mean is NaN.

    Threads: a call of many points, or of many poses times points, runs on
    several CPU cores, with the same bits. CORBISK_SKELVANE_THREADS sets how
    many ('1': the calling thread alone); in multiprocessing workers, set it to
    '1' in each worker. More in the docs: docs/usage.md#threads.

    Arrays: anything numpy.asarray(x, dtype=float64) takes is taken the same
    way: bool, integer and other floating dtypes, nested lists, scalars. Only
    the part that is read is converted (a point set's first three columns).
    Object arrays (Python ints beyond 64 bits, Fraction, Decimal) are converted
    element by element as float() converts a number. An ndarray subclass is
    read as the plain array it holds. C-ordered and Fortran-ordered points are
    read in place; any other layout is copied.

    The GIL is released while the kernel runs, so threads can call side by
    side.

    Examples
    --------
    >>> T = np.eye(4); T[:3, 3] = [3, 4, 0]  # a shift: every point moves by 5
    >>> corbisk([[1, 2, 3], [-7, 0, 2]], np.eye(4), T)
    (5.0, array([5., 5.]))
    >>> stack = np.stack([T, np.eye(4)])  # two poses: one mean each
    >>> corbisk([[1, 2, 3], [-7, 0, 2]], np.eye(4), stack, distances=False)
    array([5., 0.])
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
    r"""Each point's distance from its projection line, and their mean.

    A source S = (sx, sy, sz) projects onto a plane, as an X-ray source onto
    its detector. For each point, a and b are its placements by pose_a and by
    pose_b, q is where the ray from S through a meets the plane (the shadow of
    a), and the distance is from a to the straight line through b and q. A
    shift of b along the ray from S through a does not count (the distance is
    0): the distance is the part of the pose difference that a projection image
    can see. a is projected and measured, b anchors the line: swapping the
    poses changes the result.

    The source and the plane are in the frame and the units of the placed
    points, the frame that the poses map into; the plane pose is the detector's
    pose in that frame.

                  S            the source
                  |
                  |            the ray from S through a
                  |
                  |      /
                  a     /      the line through b and q
                  |\   /
                  | \ /        the distance: from a to the line,
                  |  +                       at right angles
                  | b
                  |/
       -----------q-------------------  the plane

    Parameters
    ----------
    points : array_like, shape (N, 3)
        One point per row: x, y and z in columns 0 to 2. Columns after the
        third are ignored. N may be 0.
    pose_a, pose_b : array_like, shape (4, 4) or (K, 4, 4)
        Poses acting on column vectors: the point p is placed at
        pose[:3, :3] @ p + pose[:3, 3], and row 3 is not read. Either may
        be a (K, 4, 4) stack, pose k being pose[k]; a single pose serves
        every k, and two stacks must have the same K.
    plane_pose : array_like, shape (4, 4)
        The detector's pose: the plane passes through plane_pose[:3, 3] and
        is spanned by plane_pose[:3, 0] and plane_pose[:3, 1], which need
        be neither unit length nor at right angles. Column 2 and row 3 are
        not read. One plane for every pose: no stack.
    sx, sy, sz : float
        The source's coordinates. Of an array only the first element is
        used.
    distances : bool, optional
        False returns the mean alone and stores no distances. Keyword only.
    out : ndarray, optional
        A writable, C-contiguous float64 array of the distances' shape,
        (N,) or (K, N), to write them into; it is returned as dist. It may
        overlap points. Keyword only.

    Returns
    -------
    mean : float, or ndarray of shape (K,) for a stack
        The mean of each pose's distances, summed in point order.
    dist : ndarray, shape (N,), or (K, N) for a stack
        dist[i], or dist[k, i], is the distance of point i's first
        placement from its line, by pose k, in the units of the
        translations. Not returned with distances=False.

    Raises
    ------
    TypeError
        An input that is not real numbers (complex, strings, objects that
        are no number): notRealDouble. A wrong call: an argument missing,
        given twice or one too many (inputCount), a keyword not in the
        signature (unknownKeyword), distances neither True nor False
        (distancesType), out not a float64 array (outType). Each message
        names the input and ends with its identifier, e.g.
        [skelvane:notRealDouble].
    ValueError
        A wrong shape (pointColumns, poseSize), more than 2147483647 points
        (tooManyPoints), two stacks of different K (poseCount), a wrong out
        (outShape, outLayout, outReadOnly), out with distances=False
        (outWithoutDistances).
    RuntimeError
        An earlier input's memory freed by Python code that a later input
        ran as it was converted (inputFreed): nothing of it is read. An
        empty source coordinate (emptySource).

    Warns
    -----
    InputWarning
        Once a call for each likely mistake, the results unchanged: points
        of exactly 3 rows and more than 3 columns, probably 3-by-N
        ([skelvane:pointsTransposed]: pass points.T); a pose, a pose of a
        stack or the plane pose whose last row is not (0, 0, 0, 1),
        probably the row-vector convention ([skelvane:poseBottomRow]: pass
        pose.T); a source coordinate of more than one element, of which
        only the first is used ([skelvane:sourceNotScalar]).

    See Also
    --------
    corbisk

    Notes
    -----
    Conventions: with R a rotation matrix (SciPy's Rotation.as_matrix()) and t
    a translation, the pose is np.block([[R, t[:, None]], [0, 0, 0, 1]]);
    Open3D's and Eigen's 4-by-4 matrices are in this form, and a transposed one
    is not. A pose may scale and shear: its 3-by-3 part is used as given.

    Nothing is guarded: NaN or Inf in the input, and degenerate geometry (b at
    q, a ray parallel to the plane, a at the source, a plane whose two spanning
    vectors are parallel), give NaN or Inf in that point's distance and in its
    mean. The ray is a whole line: q may lie beyond a or behind the source.
    With no points every mean is NaN.

    Threads: a call of many points, or of many poses times points, runs on
    several CPU cores, with the same bits. CORBISK_SKELVANE_THREADS sets how
    many ('1': the calling thread alone); in multiprocessing workers, set it to
    '1' in each worker. More in the docs: docs/usage.md#threads.

    Arrays: anything numpy.asarray(x, dtype=float64) takes is taken the same
    way: bool, integer and other floating dtypes, nested lists, scalars. Only
    the part that is read is converted (a point set's first three columns).
    Object arrays (Python ints beyond 64 bits, Fraction, Decimal) are converted
    element by element as float() converts a number. An ndarray subclass is
    read as the plain array it holds. C-ordered and Fortran-ordered points are
    read in place; any other layout is copied.

    The GIL is released while the kernel runs, so threads can call side by
    side.

    Examples
    --------
    >>> B = np.eye(4); B[0, 3] = 1  # a shift by 1 along x
    >>> skelvane([[1, 1, 5], [1, 1, 5]], np.eye(4), B, np.eye(4), 0, 0, 10)
    (1.0, array([1., 1.]))
    >>> stack = np.stack([np.eye(4), B])  # pose_a a stack: one mean each
    >>> skelvane([[1, 1, 5]], stack, B, np.eye(4), 0, 0, 10, distances=False)
    array([1., 0.])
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
    """The kernel path this CPU runs: 'avx512', 'avx2', 'sse2', 'neon' or 'scalar'.

    Chosen at run time, as in the MATLAB and Octave forms: the fastest path
    that the CPU and its operating system offer ('avx512', 'avx2' and 'sse2' on
    x86-64, 'neon' on ARM64, 'scalar' anywhere). Every path gives the same
    bits; they differ in speed only.
    """

class InputWarning(UserWarning):
    """Warned of where a call's inputs are most likely a mistake.

    Mistakes that give a wrong answer with no error: corbisk and skelvane warn
    once a call for each kind, points of shape (3, N) with N > 3 (points given
    as columns), a pose whose last row is not [0, 0, 0, 1] (a pose in the
    row-vector convention), a source coordinate of more than one element. The
    results are those of the call without the warning. The message ends with
    the identifier, e.g. [corbisk:pointsTransposed];
    warnings.filterwarnings('ignore', category=InputWarning) silences them.
    """
