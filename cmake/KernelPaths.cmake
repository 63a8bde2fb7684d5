# A kernel's per-path source is compiled once per instruction set, each as its
# own object library with its own flags (see KERNEL_ENTRY in
# common/kernel_path.h). The run-time dispatch picks among them.
#
# The CPU family decides which paths exist (KERNEL_PATHS_<family> in
# cmake/plugin_sources.mk).
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KERNEL_FAMILY x86_64)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(KERNEL_FAMILY aarch64)
else()
  set(KERNEL_FAMILY other)
endif()

# The paths, their lanes and flags come from cmake/plugin_sources.mk, which
# build_mex.m and the Octave package read too.
include(${CMAKE_CURRENT_LIST_DIR}/PluginSources.cmake)

# Speed comes from the lane width, never from changing the arithmetic. The
# square root needs no errno bookkeeping (its value is the same either way).
set(KERNEL_FLAGS ${PLUGIN_KERNEL_FLAGS})
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND WIN32)
  set(KERNEL_WIDE_FLAGS ${PLUGIN_KERNEL_WINDOWS_GCC_WIDE_FLAGS})
endif()

function(add_kernel_paths target source)
  foreach(path IN LISTS PLUGIN_KERNEL_PATHS_${KERNEL_FAMILY})
    set(objects ${target}_${path})
    add_library(${objects} OBJECT ${source})
    target_compile_definitions(${objects} PRIVATE LANE_TYPE=${PLUGIN_KERNEL_LANE_${path}}
                               KERNEL_SUFFIX=${path})
    target_compile_options(${objects} PRIVATE ${KERNEL_FLAGS} ${PLUGIN_KERNEL_ISA_FLAGS_${path}})
    if(path IN_LIST PLUGIN_KERNEL_WIDE_PATHS)
      target_compile_options(${objects} PRIVATE ${KERNEL_WIDE_FLAGS})
    endif()
    target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
endfunction()
