# cmake -DBUILD=<build> -DPREFIX=<dir> -DFORMS=<forms> -DOCTAVE=<command>
#       -DTEST_DIR=<this folder> -DOCTAVE_TEST_DIR=<tests/octave> -P install_test.cmake
# `cmake --install` into an empty prefix gives one folder per built form with
# both plug-ins and their help texts, and Octave runs the installed octave
# form from there alone (away from the build tree, whose run paths the
# install drops).
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                COMMAND_ERROR_IS_FATAL ANY)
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
