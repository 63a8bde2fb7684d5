# cmake -DCHECK=<check_win64_form.cmake> -DDUMPS=<folder> -DWORK=<folder> -P check_win64_form_test.cmake
# The Windows form check on what each binutils prints: the recorded
# `objdump -p` listings of corbisk.mexw64 by binutils 2.40 (Debian 12) and
# 2.44 (Debian 13) must pass, and listings changed the ways a broken file or
# an unread format would change them must fail, each with its own message.
cmake_minimum_required(VERSION 3.18...3.20)
file(READ ${DUMPS}/corbisk-binutils-2.40.txt dump_240)
file(READ ${DUMPS}/corbisk-binutils-2.44.txt dump_244)

# Each case: name, expected outcome, the message a failure must print.
set(cases)
function(add_case name dump outcome message)
  file(WRITE ${WORK}/${name}.txt "${dump}")
  set(cases ${cases} "${name}|${outcome}|${message}" PARENT_SCOPE)
endfunction()

add_case(binutils-2.40 "${dump_240}" pass "exports mexFunction only")
add_case(binutils-2.44 "${dump_244}" pass "exports mexFunction only")
string(REPLACE "\n[Ordinal/Name Pointer] Table" "\n[Name Pointer/Ordinal] Table" swapped "${dump_244}")
add_case(heading-words-swapped "${swapped}" pass "exports mexFunction only")

# No export table at all: objdump prints neither the note nor the tables.
string(REGEX REPLACE "\nThere is an export table[^\n]*\n.*\n\\[Ordinal/Name Pointer\\] Table[^\n]*\n([ \t]+[^\n]*\n)*" "\n" no_table "${dump_244}")
add_case(no-export-table "${no_table}" fail "has no export table")
# A second export, declared and listed.
string(REPLACE "0000 mexFunction\n" "0000 mexFunction\n\t[   1] +base[   2]  0001 mexAtExit\n" two "${dump_244}")
string(REGEX REPLACE "(\\[Name Pointer/Ordinal\\] Table[ \t]+)00000001" "\\100000002" two "${two}")
add_case(second-export "${two}" fail "exports \\[mexFunction.mexAtExit\\]")
# A table whose entries this check cannot read is not a table without names.
string(REPLACE "0000 mexFunction\n" "0000\n\t    mexFunction\n" unread "${dump_244}")
add_case(entry-unread "${unread}" fail "lists an export as .* a form this check does not read")
string(REPLACE "\t[   0] +base[   1]  0000 mexFunction\n" "" unlisted "${dump_244}")
add_case(entry-missing "${unlisted}" fail "declares 1 name\\(s\\), objdump -p lists 0")
string(REPLACE "\n[Ordinal/Name Pointer] Table" "\n[Ordinal/Name] List" unheaded "${dump_244}")
add_case(heading-unknown "${unheaded}" fail "lists no export names in a form this check reads")

set(failed 0)
foreach(case ${cases})
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 outcome)
  list(GET fields 2 message)
  execute_process(COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${DUMPS}/recorded_objdump.sh
                          -DFILES=${WORK}/${name}.txt -P ${CHECK}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(said "${out}${err}")
  if(rc EQUAL 0)
    set(got pass)
  else()
    set(got fail)
  endif()
  if(got STREQUAL outcome AND said MATCHES "${message}")
    message("${name}: ${outcome}, as it should")
  else()
    message("${name}: expected to ${outcome} saying \"${message}\", exit ${rc}:\n${said}")
    math(EXPR failed "${failed} + 1")
  endif()
endforeach()
if(failed GREATER 0)
  message(FATAL_ERROR "${failed} case(s) of the Windows form check went wrong")
endif()
