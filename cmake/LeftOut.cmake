# left_out(<name> <reason>...): a part of the tests that this machine's
# packages cannot serve (a tool or library that is missing, or lacks what
# the part needs), found by checking that feature itself. Prints the reason
# as one line at configure time and records it: left_out_tests(), once all
# is configured, turns each into a test left_out.<name> that CTest reports
# as skipped, and tools/build.sh repeats the lines after the build, before
# ./run-tests.sh runs the tests (<build>/left-out.txt).
function(left_out name)
  string(JOIN "" reason ${ARGN})
  message(STATUS "Left out here: ${reason}")
  set_property(GLOBAL APPEND PROPERTY LEFT_OUT_PARTS "${name}")
  set_property(GLOBAL PROPERTY LEFT_OUT_REASON_${name} "${reason}")
endfunction()

function(left_out_tests)
  get_property(parts GLOBAL PROPERTY LEFT_OUT_PARTS)
  set(lines "")
  foreach(part IN LISTS parts)
    get_property(reason GLOBAL PROPERTY LEFT_OUT_REASON_${part})
    add_test(NAME left_out.${part} COMMAND ${CMAKE_COMMAND} -E echo "SKIPPED: ${reason}")
    set_tests_properties(left_out.${part} PROPERTIES SKIP_REGULAR_EXPRESSION "SKIPPED: ")
    string(APPEND lines "Left out here: ${reason}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/left-out.txt "${lines}")
endfunction()
