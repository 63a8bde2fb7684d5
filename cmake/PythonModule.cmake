# The interpreter and pybind11 for the Python module (python/), its tests
# (tests/python) and its benchmark (bench/), found once for all of them.
# Unless told otherwise, the interpreter is Debian's, the one its
# python3-numpy and pybind11 packages serve: the first python3 on PATH may be
# another (a pyenv shim, for one) without NumPy.
if(NOT DEFINED Python_EXECUTABLE AND EXISTS /usr/bin/python3)
  set(Python_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "The interpreter the Python module is built for")
endif()
find_package(Python 3 REQUIRED COMPONENTS Interpreter Development.Module)
# pip's build (setup.py) names the pybind11 of the environment that runs it
# (pybind11_DIR); otherwise CMake's own search finds the system's, e.g.
# Debian's pybind11-dev.
find_package(pybind11 2.6 CONFIG REQUIRED)

