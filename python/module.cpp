// The corbisk_skelvane extension module: corbisk and skelvane for NumPy
// users, on the kernels and argument rules of the MATLAB and Octave forms.
#include <pybind11/pybind11.h>

#include "common/kernel_path.h"
#include "common/point_workers.h"
#include "corbisk/corbisk_plugin.h"
#include "hosts/python_gateway.h"
#include "skelvane/skelvane_plugin.h"

namespace py = pybind11;

namespace {

// What every docstring says about the arrays.
#define ARRAYS_TEXT                                                                              \
    "Arrays: any real numeric array, or anything numpy.asarray makes one of\n"                   \
    "(nested lists, tuples, scalars), is taken as numpy.asarray(x, dtype=float64)\n"             \
    "takes it. float64 arrays are read where they are; bool, integer and other\n"                \
    "floating dtypes are converted, and only the part that is read (a point\n"                   \
    "set's first three columns, a source coordinate's first element). Object\n"                  \
    "arrays, which NumPy makes of Python ints beyond 64 bits, Fraction or\n"                     \
    "Decimal, are converted element by element as float() converts a number; an\n"               \
    "int beyond the doubles' range raises OverflowError, as numpy.asarray does.\n"               \
    "Complex and string input, and objects that are no real number (None, which\n"               \
    "numpy.asarray would make NaN, a string, a complex), raise TypeError. An\n"                  \
    "ndarray subclass is read as the plain array it holds; none of its methods\n"                \
    "is called. Shapes are checked before anything is converted: points must be\n"               \
    "2-d, a pose (4, 4) or a (K, 4, 4) stack (a (4, 4, 1) array is neither).\n"                  \
    "\n"                                                                                         \
    "points may be C-ordered (NumPy's default) or Fortran-ordered; both are read\n"              \
    "in place, with the same result to the bit. Any other layout (a strided or\n"                \
    "transposed view, more than three columns in C order) is copied first,\n"                    \
    "three columns only.\n"                                                                      \
    "\n"                                                                                         \
    "Keywords (given by keyword only):\n"                                                        \
    "  distances  True (the default) or False; a numpy.bool_ will do. False\n"                   \
    "             returns the mean alone and skips storing the distances (as\n"                  \
    "             numpy.linalg.svd's compute_uv=False skips u and vh).\n"                        \
    "  out        a float64 array of the distances' shape, (N,) or (K, N),\n"                    \
    "             C-contiguous and writable, to write the distances into; it is\n"               \
    "             returned as the distances. It may overlap points (the points\n"                \
    "             are then read from a copy, as NumPy's functions do). A wrong\n"                \
    "             one raises TypeError (not a float64 ndarray) or ValueError\n"                  \
    "             (shape, layout, read-only).\n"                                                 \
    "\n"                                                                                         \
    "Errors: a wrong input raises TypeError (not real numeric) or ValueError\n"                  \
    "(wrong shape, more than 2147483647 points, stacks of two counts, empty\n"                   \
    "source coordinate). The message names the input and the shape it got, and\n"                \
    "ends with the identifier the MATLAB and Octave forms raise, e.g.\n"                         \
    "[corbisk:poseSize]; the reasons are notRealDouble, pointColumns,\n"                         \
    "tooManyPoints, poseSize, poseCount, emptySource, and for out= outType,\n"                   \
    "outShape, outLayout, outReadOnly, outWithoutDistances. A wrong call raises\n"               \
    "TypeError: inputCount for an input missing, given twice or one too many\n"                  \
    "(distances and out are keywords only), unknownKeyword for a keyword not in\n"               \
    "the signature, distancesType where distances is neither True nor False\n"                   \
    "(None, 0 or an array will not do). Anything else raised while an input is\n"                \
    "converted (KeyboardInterrupt, MemoryError, an error of its own __array__)\n"                \
    "propagates as it is.\n"                                                                     \
    "\n"                                                                                         \
    "The GIL is released while the kernel runs, so threads can call side by\n"                   \
    "side. The arithmetic is IEEE double in a fixed order, the mean summed in\n"                 \
    "point order: the same bits as the MATLAB and Octave forms, on every kernel\n"               \
    "path (see kernel_path()), for a pose alone or within a stack.\n"                            \
    "\n"                                                                                         \
    "Threads: a call with many points computes the distances on several\n"                       \
    "threads at once; every thread count gives the same bits. By default it\n"                   \
    "uses the CPUs the process may run on, at most 8 for corbisk and 13 for\n"                   \
    "skelvane on a CPU with AVX-512, 9 and 16 with AVX2 (corbisk: one\n"                         \
    "thread on fewer than 4 CPUs). The environment variable\n"                                   \
    "CORBISK_SKELVANE_THREADS, read at each call, sets the count; 1 runs on\n"                   \
    "the calling thread alone. Where several processes share the machine\n"                      \
    "(multiprocessing, a job scheduler), give each one thread, e.g.\n"                           \
    "os.environ['CORBISK_SKELVANE_THREADS'] = '1' in each worker.\n"

const char* const kCorbiskParameters[] = {"points", "pose_a", "pose_b"};
const char* const kSkelvaneParameters[] = {"points", "pose_a", "pose_b", "plane_pose", "sx", "sy", "sz"};

// Each docstring begins with the signature in the form CPython reads into
// __text_signature__ ("name(...)\n--\n\n").
const char* const kCorbiskDoc =
    "corbisk(points, pose_a, pose_b, *, distances=True, out=None)\n"
    "--\n"
    "\n"
    "Distance between two placements of each point, and their mean.\n"
    "\n"
    "mean, dist = corbisk(points, pose_a, pose_b)\n"
    "mean = corbisk(points, pose_a, pose_b, distances=False)\n"
    "mean, dist = corbisk(points, pose_a, pose_b, out=dist)\n"
    "\n"
    "Places every point by two poses and measures how far apart the two\n"
    "placements are; with a stack of poses, for every pose of the stack in one\n"
    "call.\n"
    "\n"
    "Inputs:\n"
    "  points  (N, 3), one point per row: column 0 holds x, column 1 y and\n"
    "          column 2 z. Columns after the third are ignored. N may be 0.\n"
    "  pose_a  (4, 4) poses acting on column vectors: the point p is placed\n"
    "  pose_b  at pose[:3, :3] @ p + pose[:3, 3]. Row 3 is never read (no\n"
    "          homogeneous division takes place), and the 3-by-3 part is used\n"
    "          as given, so scaling and shear act in full.\n"
    "          Either may be a (K, 4, 4) stack of poses instead, pose k being\n"
    "          pose[k] (the stack leads, as NumPy stacks do); a (4, 4) pose\n"
    "          serves every k, and where both are stacks their K must agree.\n"
    "          K may be 0.\n"
    "\n"
    "Returns, for K poses:\n"
    "  mean    float: the mean of dist, summed in point order. For a stack, a\n"
    "          float64 array of shape (K,): mean[k] is the mean of dist[k].\n"
    "  dist    float64 array of shape (N,): dist[i] is the Euclidean distance\n"
    "          between the two placements of point i, in the units of the\n"
    "          translations. For a stack, shape (K, N): dist[k, i] is that of\n"
    "          point i by pose k. dist is the same for pose_a and pose_b\n"
    "          swapped.\n"
    "  Pose k's results are those of the call with pose k alone, to the bit.\n"
    "\n"
    "Nothing is checked about the values: NaN or Inf in a point, or in an\n"
    "element of a pose that the point uses, gives NaN or Inf in that point's\n"
    "distance and so in its mean. With no points (shape (0, 3)), dist has shape\n"
    "(0,), or (K, 0), and every mean is NaN.\n"
    ARRAYS_TEXT
    "\n"
    "Example:\n"
    "  >>> T = np.eye(4); T[:3, 3] = [3, 4, 0]  # a shift: every point moves by 5\n"
    "  >>> corbisk([[1, 2, 3], [-7, 0, 2]], np.eye(4), T)\n"
    "  (5.0, array([5., 5.]))\n"
    "  >>> stack = np.stack([T, np.eye(4)])  # two poses: one mean each\n"
    "  >>> corbisk([[1, 2, 3], [-7, 0, 2]], np.eye(4), stack, distances=False)\n"
    "  array([5., 0.])\n"
    "\n"
    "See also skelvane.";

const char* const kSkelvaneDoc =
    "skelvane(points, pose_a, pose_b, plane_pose, sx, sy, sz, *, distances=True, out=None)\n"
    "--\n"
    "\n"
    "Distance of each point's first placement from its measuring line under a\n"
    "central projection, and their mean.\n"
    "\n"
    "mean, dist = skelvane(points, pose_a, pose_b, plane_pose, sx, sy, sz)\n"
    "mean = skelvane(points, pose_a, pose_b, plane_pose, sx, sy, sz,\n"
    "                distances=False)\n"
    "mean, dist = skelvane(points, pose_a, pose_b, plane_pose, sx, sy, sz,\n"
    "                      out=dist)\n"
    "\n"
    "For every point p, with a = the placement of p by pose_a, b = the\n"
    "placement of p by pose_b and S = (sx, sy, sz) the source:\n"
    "  q       = where the straight line from S through a meets the plane\n"
    "            (the central projection of a onto the plane);\n"
    "  dist[i] = the distance from a to the line through b and q.\n"
    "The line runs through b and q; it does not pass through S and, in\n"
    "general, not through a. A shift of b along the projection ray through S\n"
    "and a does not count (the distance is 0), so dist measures the part of\n"
    "the pose difference that a projection image can see. Which pose is\n"
    "projected is fixed: a (from pose_a) is projected and measured, b (from\n"
    "pose_b) anchors the line, so swapping the poses changes the result.\n"
    "\n"
    "                 S (source)\n"
    "                / \\\n"
    "               /   \\\n"
    "              a     b          dist[i] = distance from a to the\n"
    "             /       \\                   line through b and q\n"
    "  ----------q---------------   plane\n"
    "\n"
    "Inputs:\n"
    "  points      (N, 3), one point per row: x, y, z in columns 0 to 2.\n"
    "              Columns after the third are ignored. N may be 0.\n"
    "  pose_a      (4, 4) poses acting on column vectors: p is placed at\n"
    "  pose_b      pose[:3, :3] @ p + pose[:3, 3]. Row 3 is never read.\n"
    "              Either may be a (K, 4, 4) stack of poses instead, pose k\n"
    "              being pose[k]; a (4, 4) pose serves every k, and where both\n"
    "              are stacks their K must agree. K may be 0.\n"
    "  plane_pose  (4, 4): the plane through O = plane_pose[:3, 3] spanned by\n"
    "              u = plane_pose[:3, 0] and v = plane_pose[:3, 1]. u and v\n"
    "              need be neither unit length nor orthogonal; column 2 and\n"
    "              row 3 are never read. One plane for every pose: no stack.\n"
    "  sx, sy, sz  the source coordinates, numbers; of an array only the\n"
    "              first element is used.\n"
    "\n"
    "Returns, for K poses:\n"
    "  mean  float: the mean of dist, summed in point order. For a stack, a\n"
    "        float64 array of shape (K,): mean[k] is the mean of dist[k].\n"
    "  dist  float64 array of shape (N,): the line distance of each point, in\n"
    "        the units of the poses' translations. For a stack, shape (K, N):\n"
    "        dist[k, i] is that of point i by pose k.\n"
    "  Pose k's results are those of the call with pose k alone, to the bit.\n"
    "\n"
    "The projection line is unbounded: q may lie beyond a or behind the\n"
    "source. Nothing is guarded, so degenerate geometry gives NaN or Inf\n"
    "rather than an error: b at q (no line), a ray parallel to the plane, a\n"
    "at the source, u and v parallel; NaN in any distance makes its mean NaN.\n"
    "With no points, dist has shape (0,), or (K, 0), and every mean is NaN.\n"
    ARRAYS_TEXT
    "\n"
    "Example: the plane z = 0, the source 10 above it, and a second pose\n"
    "shifted by 1 along x:\n"
    "  >>> B = np.eye(4); B[0, 3] = 1\n"
    "  >>> skelvane([[1, 1, 5], [1, 1, 5]], np.eye(4), B, np.eye(4), 0, 0, 10)\n"
    "  (1.0, array([1., 1.]))\n"
    "  >>> stack = np.stack([np.eye(4), B])  # pose A a stack: one mean each\n"
    "  >>> skelvane([[1, 1, 5]], stack, B, np.eye(4), 0, 0, 10, distances=False)\n"
    "  array([1., 0.])\n"
    "\n"
    "See also corbisk.";

const char* const kInputWarningDoc =
    "Warned of by corbisk and skelvane where a call's inputs are most likely\n"
    "a mistake that gives a wrong answer with no error: points of shape\n"
    "(3, N) with N > 3 (points given as columns), a pose whose last row is\n"
    "not [0, 0, 0, 1] (a pose in the row-vector convention), a source\n"
    "coordinate of more than one element. The results are those of the call\n"
    "without the warning. The message ends with the identifier, e.g.\n"
    "[corbisk:pointsTransposed]; warnings.filterwarnings('ignore',\n"
    "category=InputWarning) silences them.";

}  // namespace

PYBIND11_MODULE(_corbisk_skelvane, module) {
    module.doc() =
        "corbisk and skelvane: compare two 4-by-4 poses, or stacks of them, by\n"
        "their effect on a set of 3D points, with each point's distance and the\n"
        "mean; the kernels of the MATLAB and Octave plug-ins of the same names,\n"
        "with the same bits.";
    module.attr("__version__") = CORBISK_SKELVANE_VERSION;
    defineInputWarning(module, "corbisk_skelvane.InputWarning", kInputWarningDoc);

    // The calling form is sorted out by the driver (runPythonCall), which
    // gives a wrong call our own TypeError; the signatures help() and
    // inspect.signature show are the docstrings' first lines.
    {
        py::options options;
        options.disable_function_signatures();
        module.def(
            "corbisk",
            [](const py::args& args, const py::kwargs& keywords) {
                return runPythonCall(kCorbisk, kCorbiskParameters, args, keywords);
            },
            kCorbiskDoc);
        module.def(
            "skelvane",
            [](const py::args& args, const py::kwargs& keywords) {
                return runPythonCall(kSkelvane, kSkelvaneParameters, args, keywords);
            },
            kSkelvaneDoc);
    }

    module.def(
        "kernel_path", [] { return kernelPathName(bestKernelPath()); },
        "The kernel path this CPU runs: 'avx512', 'avx2', 'sse2' (x86-64), 'neon'\n"
        "(ARM64) or 'scalar', chosen at run time as in the MATLAB and Octave forms.\n"
        "Every path gives the same bits; they differ in speed only.");

    // No worker thread may outlive the interpreter that started it.
    module.import("atexit").attr("register")(py::cpp_function([] { stopPointWorkers(); }));
}
