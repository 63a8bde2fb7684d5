# A new virtual environment VENV made by PYTHON with --system-site-packages,
# and the module from SOURCE installed into it with pip, as the README says.
file(REMOVE_RECURSE ${VENV})
execute_process(COMMAND ${PYTHON} -m venv --system-site-packages ${VENV} COMMAND_ERROR_IS_FATAL ANY)
# A few compile jobs: the other tests run alongside.
set(ENV{CMAKE_BUILD_PARALLEL_LEVEL} 4)
execute_process(COMMAND ${VENV}/bin/python -m pip install --no-build-isolation --no-index
                        --disable-pip-version-check --quiet ${SOURCE}
                COMMAND_ERROR_IS_FATAL ANY)
