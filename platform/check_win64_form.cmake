# cmake -DOBJDUMP=<x86_64-w64-mingw32-objdump> -DFILES=<a;b> -P check_win64_form.cmake
# A .mexw64 must be a PE32+ x86-64 DLL exporting only mexFunction and
# importing only from DLLs every MATLAB machine has: MATLAB's libmx and
# libmex, KERNEL32 and the C runtime. Anything else (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) makes MATLAB reject the file as
# "Invalid MEX-file".
cmake_minimum_required(VERSION 3.18...3.20)
include(${CMAKE_CURRENT_LIST_DIR}/form_checks.cmake)

# The exported names, from `objdump -p`'s export name table, into
# `exports_var`; left undefined, with a problem said, where the dump shows no
# export table or one this check cannot read, so that neither passes for a
# table that exports nothing. binutils 2.40 prints
#   [Ordinal/Name Pointer] Table
#       [   0] mexFunction
# and 2.44 (as 2.47) a heading with the ordinal base, a line of column
# names, and the ordinal and hint before each name (entries start with a tab):
#   [Ordinal/Name Pointer] Table -- Ordinal Base 1
#                 Ordinal   Hint Name
#       [   0] +base[   1]  0000 mexFunction
# The heading is read in either order of its words, and the entries are
# counted against the number of names the table's header gives.
function(read_pe_exports dump exports_var problems_var)
  if(NOT dump MATCHES "\nThere is an export table")
    list(APPEND ${problems_var} "has no export table (objdump -p shows none)")
    set(${problems_var} ${${problems_var}} PARENT_SCOPE)
    return()
  endif()
  if(NOT dump MATCHES "\n\\[(Ordinal/Name Pointer|Name Pointer/Ordinal)\\] Table[^\n]*\n(([ \t]+[^\n]*\n)*)")
    list(APPEND ${problems_var} "has an export table, but objdump -p lists no export names in a form this check reads")
    set(${problems_var} ${${problems_var}} PARENT_SCOPE)
    return()
  endif()
  string(REGEX MATCHALL "[ \t]+\\[[ 0-9]+\\][^\n]*" entries "${CMAKE_MATCH_2}")
  set(names)
  foreach(entry ${entries})
    if(entry MATCHES "^[ \t]+\\[ *[0-9]+\\]( \\+base\\[ *[0-9]+\\] +[0-9a-fA-F]+)? ([^ \t]+)$")
      list(APPEND names ${CMAKE_MATCH_2})
    else()
      string(STRIP "${entry}" entry)
      list(APPEND ${problems_var} "lists an export as \"${entry}\", a form this check does not read")
      set(${problems_var} ${${problems_var}} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  list(LENGTH names listed)
  # "Number in: ... [Name Pointer/Ordinal] Table  00000001", in hexadecimal.
  if(dump MATCHES "\n[ \t]+\\[(Name Pointer/Ordinal|Ordinal/Name Pointer)\\] Table[ \t]+([0-9a-fA-F]+)\n")
    math(EXPR declared "0x${CMAKE_MATCH_2}")
    if(NOT listed EQUAL declared)
      list(APPEND ${problems_var} "export table declares ${declared} name(s), objdump -p lists ${listed}: [${names}]")
      set(${problems_var} ${${problems_var}} PARENT_SCOPE)
      return()
    endif()
  endif()
  set(${exports_var} "${names}" PARENT_SCOPE)
endfunction()

set(failures 0)
foreach(file ${FILES})
  read_form_dump(${file} dump failures COMMAND ${OBJDUMP} -p ${file})
  if(dump STREQUAL "")
    continue()
  endif()
  set(problems)
  if(NOT dump MATCHES "file format pei-x86-64" OR NOT dump MATCHES "Magic[ \t]+020b")
    list(APPEND problems "not a PE32+ x86-64 image")
  endif()
  if(NOT dump MATCHES "Characteristics[^\n]*\n([^\n]*\n)*[ \t]+DLL\n")
    list(APPEND problems "not a DLL")
  endif()
  unset(exports)
  read_pe_exports("${dump}" exports problems)
  if(DEFINED exports AND NOT exports STREQUAL "mexFunction")
    list(APPEND problems "exports [${exports}], expected only mexFunction")
  endif()
  string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
  string(REPLACE "DLL Name: " "" imports "${imports}")
  foreach(dll ${imports})
    string(TOLOWER "${dll}" lower)
    if(NOT lower MATCHES "^(libmx|libmex|kernel32|msvcrt|api-ms-win-crt-[a-z0-9-]+|ucrtbase)\\.dll$")
      list(APPEND problems "imports ${dll}")
    endif()
  endforeach()
  if(NOT "libmx.dll" IN_LIST imports)
    list(APPEND problems "does not import libmx.dll")
  endif()
  check_no_fused_multiply_add(${OBJDUMP} ${file} problems)
  report_form_check(${file} "PE32+ x86-64 DLL, exports mexFunction only, imports ${imports}" problems failures)
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} file(s) are not a MATLAB Windows plug-in")
endif()
