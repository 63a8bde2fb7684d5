# Reads cmake/plugin_sources.mk, the description of the plug-ins' sources and
# kernel-path flags that build_mex.m and the Octave package's Makefile read
# too, into variables PLUGIN_<NAME> (lists). A changed description re-runs
# the configuration.
set(PLUGIN_SOURCES_FILE ${CMAKE_CURRENT_LIST_DIR}/plugin_sources.mk)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY
             CMAKE_CONFIGURE_DEPENDS ${PLUGIN_SOURCES_FILE})
file(STRINGS ${PLUGIN_SOURCES_FILE} plugin_source_lines
     REGEX "^[A-Za-z0-9_]+[ \t]*=")
foreach(line IN LISTS plugin_source_lines)
  string(REGEX MATCH "^([A-Za-z0-9_]+)[ \t]*=[ \t]*(.*)$" _ "${line}")
  separate_arguments(words UNIX_COMMAND "${CMAKE_MATCH_2}")
  set(PLUGIN_${CMAKE_MATCH_1} ${words})
endforeach()
# The builds outside CMake ask for the standard this build compiles in.
if(NOT PLUGIN_STANDARD_FLAGS STREQUAL "-std=c++${CMAKE_CXX_STANDARD}")
  message(FATAL_ERROR "${PLUGIN_SOURCES_FILE}: STANDARD_FLAGS is \"${PLUGIN_STANDARD_FLAGS}\", "
                      "but the build compiles C++${CMAKE_CXX_STANDARD} (CMAKE_CXX_STANDARD)")
endif()

# plugin_source_files(<out> <NAME>): the files of PLUGIN_<NAME> as absolute
# paths.
function(plugin_source_files out name)
  list(TRANSFORM PLUGIN_${name} PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
