# The help text of a native Octave function is the docstring its DEFUN_DLD
# passes, where a MEX file's comes from the .m file beside it. Both come
# from the one text in <build>/help/<name>.m (cmake/HelpTexts.cmake):
# octave_help_header(<name> <header>) writes <header>, defining
# <NAME>_HELP_TEXT as the C string Octave's own help reads from that file
# (its first comment block, each line without its leading blanks and comment
# characters). It runs when CMake configures; an edit of the help text
# configures again, and the header changes (and its gateway is compiled
# again) only when the text does.
function(octave_help_header name header)
  set(source ${MEX_HELP_DIR}/${name}.m)
  file(READ ${source} text)
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  string(REGEX MATCH "^([ \t]*[%#][^\n]*\n)+" block "${text}")
  if(block STREQUAL "")
    message(FATAL_ERROR "${source} does not start with a comment block")
  endif()
  string(REGEX REPLACE "\n[ \t]*[%#]+" "\n" block "\n${block}")
  string(SUBSTRING "${block}" 1 -1 block)

  # As C string literals, one per line.
  string(REPLACE "\\" "\\\\" block "${block}")
  string(REPLACE "\"" "\\\"" block "${block}")
  string(REGEX REPLACE "\n$" "" block "${block}")
  string(REPLACE "\n" "\\n\" \\\n    \"" block "${block}")
  string(TOUPPER ${name} upper)
  set(content "// Generated from help/${name}.txt (tools/make-help.py, cmake/OctaveHelp.cmake): edit that file instead.\n")
  string(APPEND content "#pragma once\n\n#define ${upper}_HELP_TEXT \\\n    \"${block}\\n\"\n")
  set(old "")
  if(EXISTS ${header})
    file(READ ${header} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${header} "${content}")
  endif()
endfunction()
