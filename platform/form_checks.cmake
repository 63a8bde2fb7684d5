# Shared by check_mexa64_form.cmake and check_win64_form.cmake: what every
# shipped plug-in must satisfy whatever its file format, and how a check
# reports.

# Fused multiply-adds round once where the arithmetic rounds twice: the bits
# would differ from every other build. x86-64: vfmadd231pd and the like;
# ARM64: fmadd, fmsub, fnmadd, fnmsub (scalar), fmla, fmls (lanes).
# (Parameters that name the caller's variables end in _var, so that they do
# not hide them.)
function(check_no_fused_multiply_add objdump file problems_var)
  execute_process(COMMAND ${objdump} -d ${file} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR code MATCHES "\t(v?f(n)?m(add|sub)[0-9]|f(n)?m(add|sub)\t|fml[as]\t)")
    list(APPEND ${problems_var} "contains fused multiply-add instructions (or cannot be disassembled)")
    set(${problems_var} ${${problems_var}} PARENT_SCOPE)
  endif()
endfunction()

# Runs a tool on `file` (the command follows COMMAND) and puts its output in
# `dump_var`. If the tool fails, says so, counts the file in `failures` and
# leaves `dump_var` empty, so the caller moves on to the next file.
function(read_form_dump file dump_var failures_var)
  cmake_parse_arguments(PARSE_ARGV 3 arg "" "" COMMAND)
  execute_process(COMMAND ${arg_COMMAND} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    list(GET arg_COMMAND 0 tool)
    get_filename_component(tool ${tool} NAME)
    message(SEND_ERROR "${file}: ${tool} failed")
    math(EXPR count "${${failures_var}} + 1")
    set(${failures_var} ${count} PARENT_SCOPE)
    set(dump "")
  endif()
  set(${dump_var} "${dump}" PARENT_SCOPE)
endfunction()

# Prints the file's problems and counts it in `failures`, or prints `summary`.
function(report_form_check file summary problems_var failures_var)
  if(${problems_var})
    math(EXPR count "${${failures_var}} + 1")
    set(${failures_var} ${count} PARENT_SCOPE)
    foreach(problem ${${problems_var}})
      message("${file}: ${problem}")
    endforeach()
  else()
    message("${file}: ${summary}")
  endif()
endfunction()
