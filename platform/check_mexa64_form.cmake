# cmake -DREADELF=<readelf> -DOBJDUMP=<objdump> -DFILES=<a;b> [-DMACHINE=x86_64|aarch64]
#       [-DGLIBC_FLOOR=2.17] -P check_mexa64_form.cmake
# A .mexa64 must be a shared object for MACHINE (default x86_64), export
# mexFunction and nothing else, leave the host's mx*/mex* functions undefined
# for MATLAB to supply, and name no libmx or libmex as a needed library
# (MATLAB has them loaded already; their file names and places are MATLAB's
# business). It needs glibc's own libraries and nothing else (the C++
# runtime is inside), and asks for no glibc version newer than GLIBC_FLOOR
# (default 2.17, the oldest glibc a shipped plug-in is to load on);
# if it calls a function that a glibc before 2.34 keeps in libpthread.so.0
# alone, it names that library. An aarch64 one must also contain the NEON
# path's two-lane double arithmetic, so a build that silently fell back to
# the scalar path alone does not pass.
cmake_minimum_required(VERSION 3.18...3.20)
include(${CMAKE_CURRENT_LIST_DIR}/form_checks.cmake)
if(NOT MACHINE)
  set(MACHINE x86_64)
endif()
set(elf_machine_x86_64 "Advanced Micro Devices X86-64")
set(elf_machine_aarch64 "AArch64")
if(NOT DEFINED elf_machine_${MACHINE})
  message(FATAL_ERROR "unknown MACHINE ${MACHINE}")
endif()
if(NOT GLIBC_FLOOR)
  set(GLIBC_FLOOR 2.17)
endif()
# The libraries of glibc a plug-in may need.
set(glibc_libraries libc.so.6 libm.so.6 libpthread.so.0)
# The thread functions that libc.so.6 has itself before glibc 2.34 (those of
# glibc 2.31); every other pthread_* function is in libpthread.so.0 there.
set(libc_thread_functions
  pthread_attr_destroy pthread_attr_getdetachstate pthread_attr_getinheritsched
  pthread_attr_getschedparam pthread_attr_getschedpolicy pthread_attr_getscope pthread_attr_init
  pthread_attr_setdetachstate pthread_attr_setinheritsched pthread_attr_setschedparam
  pthread_attr_setschedpolicy pthread_attr_setscope pthread_cond_broadcast pthread_cond_destroy
  pthread_cond_init pthread_cond_signal pthread_cond_timedwait pthread_cond_wait
  pthread_condattr_destroy pthread_condattr_init pthread_equal pthread_exit pthread_getschedparam
  pthread_mutex_destroy pthread_mutex_init pthread_mutex_lock pthread_mutex_unlock pthread_self
  pthread_setcancelstate pthread_setcanceltype pthread_setschedparam)
set(failures 0)
foreach(file ${FILES})
  read_form_dump(${file} dump failures COMMAND ${READELF} -h --dyn-syms -d -W ${file})
  if(dump STREQUAL "")
    continue()
  endif()
  set(problems)
  if(NOT dump MATCHES "Type:[ ]+DYN" OR NOT dump MATCHES "Machine:[ ]+${elf_machine_${MACHINE}}\n")
    list(APPEND problems "not an ${MACHINE} shared object")
  endif()
  string(REGEX MATCHALL "\n[ ]*[0-9]+: [0-9a-f]+[ ]+[0-9]+ [A-Z_]+[ ]+[A-Z]+[ ]+[A-Z]+[ ]+[A-Z0-9]+ [^\n]*" symbols "${dump}")
  set(exported)
  set(undefined)
  foreach(line ${symbols})
    # A versioned name ends "@GLIBC_2.2.5 (2)" in readelf's listing.
    string(REGEX REPLACE " \\([0-9]+\\)$" "" line "${line}")
    string(REGEX REPLACE ".* ([^ ]+)$" "\\1" name "${line}")
    string(REGEX REPLACE "@.*" "" name "${name}")
    if(line MATCHES " UND ")
      list(APPEND undefined ${name})
    elseif(line MATCHES " (GLOBAL|WEAK|UNIQUE) +DEFAULT ")
      list(APPEND exported ${name})
    endif()
  endforeach()
  if(NOT exported STREQUAL "mexFunction")
    list(APPEND problems "exports [${exported}], expected only mexFunction")
  endif()
  foreach(host mxGetM mxGetPr mxCreateDoubleMatrix_700 mexErrMsgIdAndTxt mexAtExit)
    if(NOT host IN_LIST undefined)
      list(APPEND problems "${host} is not left to the host")
    endif()
  endforeach()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*" needed "${dump}")
  string(REGEX REPLACE "[^;]*\\[([^]]*)\\]" "\\1" needed "${needed}")
  if(needed MATCHES "libm(x|ex)")
    list(APPEND problems "needs a host library by name: ${needed}")
  endif()
  foreach(library IN LISTS needed)
    if(NOT library IN_LIST glibc_libraries AND NOT library MATCHES "libm(x|ex)")
      list(APPEND problems "needs ${library}, which is not glibc's")
    endif()
  endforeach()
  set(libpthread_functions)
  foreach(name IN LISTS undefined)
    if(name MATCHES "^pthread_" AND NOT name IN_LIST libc_thread_functions)
      list(APPEND libpthread_functions ${name})
    endif()
  endforeach()
  if(libpthread_functions AND NOT "libpthread.so.0" IN_LIST needed)
    list(JOIN libpthread_functions ", " functions)
    list(APPEND problems "calls ${functions} without naming libpthread.so.0, where a glibc before 2.34 has them")
  endif()
  # The versions it asks for, of whichever library: readelf lists each in
  # the version needs section as "Name: GLIBC_2.3.4".
  read_form_dump(${file} versions failures COMMAND ${READELF} -V -W ${file})
  string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" glibc_versions "${versions}")
  set(highest)
  set(too_new)
  foreach(version IN LISTS glibc_versions)
    string(REPLACE "Name: GLIBC_" "" version "${version}")
    if(NOT highest OR version VERSION_GREATER highest)
      set(highest ${version})
    endif()
    if(version VERSION_GREATER GLIBC_FLOOR)
      list(APPEND too_new GLIBC_${version})
    endif()
  endforeach()
  if(too_new)
    list(JOIN too_new ", " too_new)
    list(APPEND problems "asks for ${too_new}, newer than GLIBC_${GLIBC_FLOOR}")
  endif()
  if(highest)
    set(asks "asks for GLIBC_${highest} at most")
  else()
    set(asks "asks for no glibc version")
  endif()
  check_no_fused_multiply_add(${OBJDUMP} ${file} problems)
  list(JOIN needed ", " needed)
  set(summary "exports mexFunction only; host functions undefined; needs ${needed}; ${asks}")
  if(MACHINE STREQUAL "aarch64")
    execute_process(COMMAND ${OBJDUMP} -d ${file} OUTPUT_VARIABLE code)
    foreach(insn fadd fsub fmul fsqrt)
      if(NOT code MATCHES "\t${insn}\tv[0-9]+\.2d")
        list(APPEND problems "no NEON two-lane ${insn} (the NEON path is missing)")
      endif()
    endforeach()
    string(APPEND summary "; NEON two-lane double arithmetic present")
  endif()
  report_form_check(${file} "${summary}" problems failures)
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} file(s) are not a MATLAB Linux plug-in")
endif()
