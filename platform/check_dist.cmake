# cmake -DBUILD_DIR=<build> -DKIND=<kind> -DZIP=<zip> -DPLUGINS=<a;b> -DSOURCE_FILES=<c;d>
#       -DFORM_CHECK=<check_<form>_form.cmake> [-DFORM_CHECK_ARGS=<-Dx=y;...>] -P check_dist.cmake
# Makes the package of one kind (target dist-<kind>) and checks it
# (dist_checks.cmake), and that it holds the tested plug-ins and the
# project's own files unchanged.
cmake_minimum_required(VERSION 3.18...3.20)
include(${CMAKE_CURRENT_LIST_DIR}/dist_checks.cmake)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target dist-${KIND} RESULT_VARIABLE rc
                OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the dist-${KIND} target failed")
endif()
set(unpacked ${BUILD_DIR}/dist-check-${KIND})
file(REMOVE_RECURSE ${unpacked})
file(ARCHIVE_EXTRACT INPUT ${ZIP} DESTINATION ${unpacked})
set(plugin_names)
foreach(plugin IN LISTS PLUGINS)
  get_filename_component(name ${plugin} NAME)
  list(APPEND plugin_names ${name})
endforeach()
check_unpacked_dist(${unpacked} ${ZIP} PLUGINS ${plugin_names} SOURCE_FILES ${SOURCE_FILES}
                    FORM_CHECK ${FORM_CHECK} FORM_CHECK_ARGS ${FORM_CHECK_ARGS})
foreach(original IN LISTS PLUGINS SOURCE_FILES)
  get_filename_component(name ${original} NAME)
  file(SHA256 ${original} want)
  file(SHA256 ${DIST_FOLDER}/${name} got)
  if(NOT want STREQUAL got)
    message(FATAL_ERROR "${name} in the package differs from the tested ${original}")
  endif()
endforeach()
file(REMOVE_RECURSE ${unpacked})
message("${ZIP}: made at commit ${DIST_COMMIT}")
