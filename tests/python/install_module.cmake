# A new virtual environment VENV made by PYTHON with --system-site-packages,
# and the module from a copy of the clone SOURCE (its files as git lists
# them) installed into it with pip, as the README says. pip builds in the
# folder it installs from: every build of the tests (the clang builds run
# this too, at the same time) gets its own copy, and so its own pip build
# with its own compiler.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExecuteChecked.cmake)
set(copy ${VENV}-source)
execute_checked(COMMAND ${PYTHON} ${SOURCE}/tests/python_package/steps.py copy-source ${SOURCE} ${copy})
file(REMOVE_RECURSE ${VENV})
execute_checked(COMMAND ${PYTHON} -m venv --system-site-packages ${VENV})
# A few compile jobs: the other tests run alongside.
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 4)
execute_checked(COMMAND ${VENV}/bin/python -m pip install --no-build-isolation --no-index
                        --disable-pip-version-check --quiet ${copy})
