# check_unpacked_dist(<unpacked> <zip> PLUGINS <names>... SOURCE_FILES <files>...
#                     FORM_CHECK <check_<form>_form.cmake> [FORM_CHECK_ARGS <-Dx=y>...])
# The zip <zip>, unpacked in <unpacked>, must hold one folder named as the
# zip, and in it exactly the plug-ins, the files of SOURCE_FILES (by name),
# the README and the build record; the plug-ins must pass their form's
# check, the README must name them and the folder to add to the path, and
# the record the commit it was made from. Sets DIST_FOLDER (the unpacked
# folder) and DIST_COMMIT (the record's commit) in the caller.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ExecuteChecked.cmake)
function(check_unpacked_dist unpacked zip)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "FORM_CHECK" "PLUGINS;SOURCE_FILES;FORM_CHECK_ARGS")
  get_filename_component(folder ${zip} NAME)
  string(REGEX REPLACE "\\.zip$" "" folder "${folder}")
  file(GLOB_RECURSE contents RELATIVE ${unpacked} ${unpacked}/*)
  list(SORT contents)
  set(expected ${arg_PLUGINS} README.txt BUILD-RECORD.txt)
  foreach(file IN LISTS arg_SOURCE_FILES)
    get_filename_component(name ${file} NAME)
    list(APPEND expected ${name})
  endforeach()
  list(TRANSFORM expected PREPEND ${folder}/)
  list(SORT expected)
  if(NOT contents STREQUAL expected)
    message(FATAL_ERROR "${zip} holds [${contents}], expected [${expected}]")
  endif()

  set(packed_plugins ${arg_PLUGINS})
  list(TRANSFORM packed_plugins PREPEND ${unpacked}/${folder}/)
  execute_process(COMMAND ${CMAKE_COMMAND} ${arg_FORM_CHECK_ARGS} "-DFILES=${packed_plugins}" -P ${arg_FORM_CHECK}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the plug-ins packed in ${zip} fail their form check")
  endif()

  file(READ ${unpacked}/${folder}/README.txt readme)
  if(NOT readme MATCHES "corbisk\\(\\[1 2 3\\], eye\\(4\\), T\\)")
    message(FATAL_ERROR "README.txt of ${zip} lacks the check call")
  endif()
  foreach(name IN LISTS arg_PLUGINS)
    string(FIND "${readme}" "${name}" at)
    if(at LESS 0)
      message(FATAL_ERROR "README.txt of ${zip} does not name ${name}")
    endif()
  endforeach()
  # The folder a user adds is the one the zip unpacks to.
  if(NOT readme MATCHES "addpath\\('[^'\n]*[/\\\\]${folder}'\\)")
    message(FATAL_ERROR "README.txt of ${zip} does not add the folder ${folder} it unpacks to")
  endif()

  file(READ ${unpacked}/${folder}/BUILD-RECORD.txt record)
  if(NOT record MATCHES "\ncommit: ([^\n]+)\n")
    message(FATAL_ERROR "BUILD-RECORD.txt of ${zip} names no commit")
  endif()
  set(DIST_FOLDER ${unpacked}/${folder} PARENT_SCOPE)
  set(DIST_COMMIT "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()
