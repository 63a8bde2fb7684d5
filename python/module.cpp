// The corbisk_skelvane extension module: corbisk and skelvane for NumPy
// users, on the kernels and argument rules of the MATLAB and Octave forms.
#include <pybind11/pybind11.h>

#include "common/kernel_path.h"
#include "common/worker_pool.h"
#include "corbisk/corbisk_plugin.h"
#include "hosts/python_gateway.h"
#include "python/docstrings.h"
#include "skelvane/skelvane_plugin.h"

namespace py = pybind11;

namespace {

// Positional order of corbisk's inputs: a value at index i of the call's arguments belongs to the
// name at index i here, so "pose_b" is index 2. The first line of kCorbiskDoc spells the same
// names in the same order, and nothing in the build ties the two together, so a rename or reorder
// has to be made in both. distances and out are left out on purpose: they follow the * in the
// signature and can be given by keyword only.
const char* const kCorbiskParameters[] = {"points", "pose_a", "pose_b"};
// The first three names match corbisk's, so the two functions share the start of their calling
// form. The source is three separate inputs, not one vector: in skelvane(points, A, B, P, 0, 0,
// 10) index 3 is the plane, indices 4 and 5 give sx = sy = 0 and index 6 gives sz = 10. The
// signature line in kSkelvaneDoc must list the same seven in this order.
const char* const kSkelvaneParameters[] = {"points", "pose_a", "pose_b", "plane_pose", "sx", "sy", "sz"};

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
        "kernel_path", [] { return kernelPathName(bestKernelPath()); }, kKernelPathDoc);

    // No worker thread may outlive the interpreter that started it.
    module.import("atexit").attr("register")(py::cpp_function([] { stopPointWorkers(); }));
}
