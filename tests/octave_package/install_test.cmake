# cmake -DBUILD=<build> -DPREFIX=<dir> -DFORMS=<forms> -DOCTAVE=<command>
#       -DTEST_DIR=<this folder> -DOCTAVE_TEST_DIR=<tests/octave> -P install_test.cmake
# `cmake --install` into an empty prefix gives one folder per built form with
# both plug-ins and their help texts, and Octave runs the installed octave
# form from there alone (away from the build tree, whose run paths the
# install drops).
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExecuteChecked.cmake)
file(REMOVE_RECURSE ${PREFIX})
execute_checked(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX})
set(share ${PREFIX}/share/corbisk-skelvane)
set(suffix_octave oct)
set(suffix_mexa64 mexa64)
set(suffix_win64 mexw64)
# A .oct file carries its help text; a MEX file's is the .m file beside it.
set(help_octave)
set(help_mexa64 corbisk.m skelvane.m)
set(help_win64 corbisk.m skelvane.m)
foreach(form IN LISTS FORMS)
  foreach(file corbisk.${suffix_${form}} skelvane.${suffix_${form}} ${help_${form}})
    if(NOT EXISTS ${share}/${form}/${file})
      message(FATAL_ERROR "not installed: ${share}/${form}/${file}")
    endif()
  endforeach()
endforeach()
# The Linux MEX files are loaded by MATLAB, never by the system's loader:
# installed as they were built and tested, byte for byte.
list(FIND FORMS mexa64 mexa64_at)
if(mexa64_at GREATER -1)
  foreach(file corbisk.mexa64 skelvane.mexa64)
    file(SHA256 ${BUILD}/mexa64/${file} built)
    file(SHA256 ${share}/mexa64/${file} installed)
    if(NOT built STREQUAL installed)
      message(FATAL_ERROR "${share}/mexa64/${file} differs from the tested ${BUILD}/mexa64/${file}")
    endif()
  endforeach()
endif()
if(NOT EXISTS ${share}/LICENSE)
  message(FATAL_ERROR "not installed: ${share}/LICENSE")
endif()

separate_arguments(octave UNIX_COMMAND "${OCTAVE}")
execute_process(
  COMMAND ${octave} --eval
    "addpath('${TEST_DIR}'); addpath('${OCTAVE_TEST_DIR}'); check_known_cases('${share}/octave', '.oct')"
  WORKING_DIRECTORY ${PREFIX}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed plug-ins failed in Octave")
endif()
