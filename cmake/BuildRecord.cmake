# What a release needs to say how it was made, and to be made again to the
# byte: the commit and its time, and the tools with their exact versions.
# Used when CMake configures and by the scripts that pack the release and
# check it (cmake -P), so every function here works in both.
include(${CMAKE_CURRENT_LIST_DIR}/ExecuteChecked.cmake)

# The archives' time stamps when neither SOURCE_DATE_EPOCH nor git gives one.
set(BUILD_RECORD_FALLBACK_EPOCH 1767225600)

# source_state(<source dir> <commit var> <epoch var>): the commit the source
# is (with a note where tracked files differ from it, or where it is no git
# checkout), and the time every archive of it carries: SOURCE_DATE_EPOCH,
# else the commit's own time, so that it does not depend on when it is built.
function(source_state source_dir commit_var epoch_var)
  execute_process(COMMAND git -C ${source_dir} rev-parse HEAD
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
    execute_process(COMMAND git -C ${source_dir} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT changes STREQUAL "")
      string(APPEND commit " with changes not committed")
    endif()
    execute_process(COMMAND git -C ${source_dir} log -1 --format=%ct HEAD
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  else()
    set(commit "unknown (not built from a git checkout)")
    set(commit_time "")
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  elseif(commit_time MATCHES "^[0-9]+$")
    set(epoch ${commit_time})
  else()
    set(epoch ${BUILD_RECORD_FALLBACK_EPOCH})
  endif()
  set(${commit_var} "${commit}" PARENT_SCOPE)
  set(${epoch_var} ${epoch} PARENT_SCOPE)
endfunction()

# epoch_time(<epoch> <format> <out>): the epoch as string(TIMESTAMP) formats
# it in UTC (which reads SOURCE_DATE_EPOCH for the time it formats).
function(epoch_time epoch format out)
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(had_saved OFF)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(had_saved ON)
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP text "${format}" UTC)
  if(had_saved)
    set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  else()
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# toolchain_line(<kind> <name> <out>): the line a record keeps for one tool
# and that a later check compares with its own machine's:
#   program <name>: <the first line of `<name> --version` naming a version>
#   package <name>: <its installed Debian version>
# The line says "not here" for a tool the machine lacks.
function(toolchain_line kind name out)
  set(value "not here")
  if(kind STREQUAL "program")
    execute_process(COMMAND ${name} --version OUTPUT_VARIABLE text ERROR_VARIABLE text RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      # (Zip's first line is its copyright.)
      string(REGEX REPLACE "^(Copyright[^\n]*\n)+" "" text "${text}")
      string(REGEX MATCH "^[^\n]*" value "${text}")
    endif()
  elseif(kind STREQUAL "package")
    execute_process(COMMAND dpkg-query -W -f=\${Version} ${name}
                    OUTPUT_VARIABLE version ERROR_QUIET RESULT_VARIABLE rc)
    if(rc EQUAL 0 AND NOT version STREQUAL "")
      set(value "${version}")
    endif()
  else()
    message(FATAL_ERROR "unknown tool kind ${kind}")
  endif()
  set(${out} "${kind} ${name}: ${value}" PARENT_SCOPE)
endfunction()

# toolchain_lines(<out> PROGRAMS <name>... FILES <file>...): the record's
# lines for the programs, and for the Debian packages that hold the files
# (where dpkg knows them): the compiler's own parts, the static runtime it
# links in, the tools that pack the files. The programs by name alone, so
# that no folder of this machine enters a record.
function(toolchain_lines out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROGRAMS;FILES")
  set(lines)
  foreach(program IN LISTS arg_PROGRAMS)
    toolchain_line(program ${program} line)
    list(APPEND lines "${line}")
  endforeach()
  set(packages)
  find_program(BUILD_RECORD_DPKG NAMES dpkg-query)
  if(BUILD_RECORD_DPKG)
    foreach(file IN LISTS arg_FILES)
      if(NOT IS_ABSOLUTE "${file}" OR NOT EXISTS "${file}")
        continue()
      endif()
      get_filename_component(real "${file}" REALPATH)
      execute_process(COMMAND dpkg-query -S ${real} OUTPUT_VARIABLE owners ERROR_QUIET RESULT_VARIABLE rc)
      # Where /bin is /usr/bin, dpkg may know a program by its old place.
      if(NOT rc EQUAL 0 AND real MATCHES "^/usr(/s?bin/.*)")
        execute_process(COMMAND dpkg-query -S ${CMAKE_MATCH_1} OUTPUT_VARIABLE owners ERROR_QUIET
                        RESULT_VARIABLE rc)
      endif()
      if(NOT rc EQUAL 0)
        continue()
      endif()
      # "<package>[:<arch>][, <package>...]: <file>", one a line.
      string(REGEX REPLACE ": /[^\n]*" "" owners "${owners}")
      string(REGEX REPLACE "[ ,\n]+" ";" owners "${owners}")
      list(TRANSFORM owners REPLACE ":.*" "")
      list(APPEND packages ${owners})
    endforeach()
  endif()
  list(REMOVE_ITEM packages "")
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  foreach(package IN LISTS packages)
    toolchain_line(package ${package} line)
    list(APPEND lines "${line}")
  endforeach()
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# write_form_build_record(<form> <plugin target>): after the plug-ins'
# targets exist, writes <forms root>/dist/<form>-build.txt, the part of the
# release's record that only the build of that form knows: its compiler,
# linker and their packages, the flags it compiles and links the plug-ins
# with. The folder of the source stays in it as @SOURCE_DIR@, for the packer
# to write relative.
function(write_form_build_record form plugin_target)
  set(cxx ${CMAKE_CXX_COMPILER})
  set(files ${cxx} ${CMAKE_LINKER} ${CMAKE_COMMAND})
  foreach(query -print-prog-name=cc1plus -print-prog-name=as -print-prog-name=ld -print-libgcc-file-name
                -print-file-name=libstdc++.a -print-file-name=libc_nonshared.a -print-file-name=crti.o
                -print-file-name=dllcrt2.o -print-file-name=libmsvcrt.a)
    execute_process(COMMAND ${cxx} ${query} OUTPUT_VARIABLE file OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT IS_ABSOLUTE "${file}" AND file MATCHES "^[A-Za-z0-9_.+-]+$")
      find_program(BUILD_RECORD_PROGRAM_${file} NAMES ${file})
      set(file "${BUILD_RECORD_PROGRAM_${file}}")
    endif()
    list(APPEND files "${file}")
  endforeach()
  foreach(program zip tar gzip)
    find_program(BUILD_RECORD_PROGRAM_${program} NAMES ${program})
    list(APPEND files "${BUILD_RECORD_PROGRAM_${program}}")
  endforeach()
  get_filename_component(cxx_name ${cxx} NAME)
  get_filename_component(linker_name ${CMAKE_LINKER} NAME)
  toolchain_lines(tools PROGRAMS ${cxx_name} ${linker_name} cmake zip tar gzip FILES ${files})
  list(JOIN tools "\n  " tools)

  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  get_directory_property(options DIRECTORY ${PROJECT_SOURCE_DIR} COMPILE_OPTIONS)
  string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}}" flags)
  list(JOIN options " " options)
  set(kernel_lines)
  foreach(path IN LISTS PLUGIN_KERNEL_PATHS_${KERNEL_FAMILY})
    set(path_flags ${KERNEL_FLAGS} ${PLUGIN_KERNEL_ISA_FLAGS_${path}})
    if(path IN_LIST PLUGIN_KERNEL_WIDE_PATHS)
      list(APPEND path_flags ${KERNEL_WIDE_FLAGS})
    endif()
    list(JOIN path_flags " " path_flags)
    string(APPEND kernel_lines "\n  ${path}: ${path_flags}")
  endforeach()
  set(link "$<JOIN:$<TARGET_PROPERTY:${plugin_target},LINK_OPTIONS>, >")
  file(GENERATE OUTPUT ${MEX_FORMS_OUTPUT_ROOT}/dist/${form}-build.txt CONTENT
"build type: ${CMAKE_BUILD_TYPE}
toolchain (each program's first line of --version, each package's version):
  ${tools}
compile flags: ${flags} ${options}
kernel paths' flags added:${kernel_lines}
link options: ${link}
")
endfunction()
