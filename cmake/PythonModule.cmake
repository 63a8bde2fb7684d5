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
#
# The oldest pybind11 the module is built with is pyproject.toml's, read from
# there. pip's build stops where it finds an older one; the test build leaves
# the module and its tests out, saying so (Debian 11's 2.6 lacks NumPy calls
# the gateway makes).
file(READ ${PROJECT_SOURCE_DIR}/pyproject.toml pyproject)
if(NOT pyproject MATCHES "\"pybind11>=([0-9.]+)\"")
  message(FATAL_ERROR "pyproject.toml names no lowest pybind11 (\"pybind11>=...\")")
endif()
set(PYBIND11_MINIMUM ${CMAKE_MATCH_1})
if(BUILD_TESTING)
  find_package(pybind11 CONFIG)
  if(NOT pybind11_FOUND)
    message(FATAL_ERROR "pybind11 not found (tools/install-deps.sh installs it); "
                        "configure with -DPYTHON_MODULE=OFF to leave the Python module out")
  elseif(pybind11_VERSION VERSION_LESS PYBIND11_MINIMUM)
    left_out(python_module "the Python module and its tests: pybind11 ${pybind11_VERSION} "
             "(${pybind11_DIR}) is older than ${PYBIND11_MINIMUM}, the oldest it is built with")
    set(PYTHON_MODULE OFF)
  endif()
else()
  find_package(pybind11 ${PYBIND11_MINIMUM} CONFIG REQUIRED)
endif()

