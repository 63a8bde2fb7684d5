# execute_checked(<execute_process arguments>...): execute_process, stopping
# CMake with an error when a command fails, as COMMAND_ERROR_IS_FATAL ANY
# does from CMake 3.19 on. A macro, so that OUTPUT_VARIABLE and the like land
# in the caller's scope. (Arguments must not hold a semicolon.)
macro(execute_checked)
  execute_process(${ARGN} RESULT_VARIABLE execute_checked_status)
  if(NOT execute_checked_status STREQUAL "0")
    string(REPLACE ";" " " execute_checked_command "${ARGN}")
    message(FATAL_ERROR "failed (${execute_checked_status}): ${execute_checked_command}")
  endif()
endmacro()
