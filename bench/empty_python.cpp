// A Python module whose corbisk and skelvane do nothing, bound by pybind11
// with the module's own signatures: what a call costs before the module's
// gateway does any work. bench/python_bench.py compares one-point calls
// against it.
#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(empty_python, module) {
    module.def(
        "corbisk", [](py::object, py::object, py::object, bool, py::object) { return py::none(); },
        py::arg("points"), py::arg("pose_a"), py::arg("pose_b"), py::kw_only(),
        py::arg("distances") = true, py::arg("out") = py::none());
    module.def(
        "skelvane",
        [](py::object, py::object, py::object, py::object, py::object, py::object, py::object, bool,
           py::object) { return py::none(); },
        py::arg("points"), py::arg("pose_a"), py::arg("pose_b"), py::arg("plane_pose"),
        py::arg("sx"), py::arg("sy"), py::arg("sz"), py::kw_only(), py::arg("distances") = true,
        py::arg("out") = py::none());
}
