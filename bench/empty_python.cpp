// A Python module whose corbisk and skelvane do nothing, bound by pybind11
// as the module binds them (positional and keyword arguments handed on
// whole): what a call costs before the module's gateway does any work. bench/python_bench.py compares one-point calls
// against it.
#include <pybind11/pybind11.h>

namespace py = pybind11;

PYBIND11_MODULE(empty_python, module) {
    py::options options;
    options.disable_function_signatures();
    module.def("corbisk", [](const py::args&, const py::kwargs&) { return py::none(); });
    module.def("skelvane", [](const py::args&, const py::kwargs&) { return py::none(); });
}
