# cmake -DSOURCE=<project> -DWORK=<folder> -DPARAMETERS=<file> -DJOBS=<n> -P spaced_build.cmake
# <WORK>/source: the files git has of SOURCE (tracked, or new and not
# ignored), staged in a repository of their own, as a clone has them. Then
# its build in <WORK>/build with the PARAMETERS file's SETTINGS, of its
# TARGETS, and that build's CTest of the tests its TESTS match, all with
# TMPDIR=<WORK>/temp files.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ExecuteChecked.cmake)
include(${PARAMETERS})
set(copy ${WORK}/source)
set(build ${WORK}/build)
file(REMOVE_RECURSE ${WORK})

execute_checked(COMMAND git -C ${SOURCE} ls-files --cached --others --exclude-standard
                OUTPUT_VARIABLE listed)
string(REPLACE "\n" ";" listed "${listed}")
foreach(name IN LISTS listed)
  # A file deleted but still tracked is left out.
  if(NOT name STREQUAL "" AND EXISTS ${SOURCE}/${name} AND NOT IS_DIRECTORY ${SOURCE}/${name})
    get_filename_component(folder ${copy}/${name} DIRECTORY)
    file(COPY ${SOURCE}/${name} DESTINATION ${folder})
  endif()
endforeach()
execute_checked(COMMAND git init --quiet WORKING_DIRECTORY ${copy})
# (--force: the project tracks files that its ignore patterns match.)
execute_checked(COMMAND git add --all --force WORKING_DIRECTORY ${copy})

set(ENV{TMPDIR} "${WORK}/temp files")
file(MAKE_DIRECTORY $ENV{TMPDIR})
execute_checked(COMMAND ${CMAKE_COMMAND} -S ${copy} -B ${build} ${SETTINGS})
execute_checked(COMMAND ${CMAKE_COMMAND} --build ${build} -j ${JOBS} --target ${TARGETS})
# (Not execute_checked: the pattern's $ would be read as a variable's in a
# macro's arguments.)
execute_process(COMMAND ${CMAKE_CTEST_COMMAND} --output-on-failure --no-tests=error -j ${JOBS} -R ${TESTS}
                WORKING_DIRECTORY ${build} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the tests of the build in ${build} failed")
endif()
