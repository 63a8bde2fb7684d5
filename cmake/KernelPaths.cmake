# A kernel's per-path source is compiled once per instruction set, each as its
# own object library with its own flags (see KERNEL_ENTRY in
# common/kernel_path.h). The run-time dispatch picks among them.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
  set(KERNEL_PATHS_X86 ON)
else()
  set(KERNEL_PATHS_X86 OFF)
endif()

# Speed comes from the lane width, never from changing the arithmetic. The
# square root needs no errno bookkeeping (its value is the same either way).
set(KERNEL_FLAGS -O3 -fno-math-errno)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND WIN32)
  # 64-bit Windows aligns the stack to 16 bytes only; GCC's spills of 32- and
  # 64-byte vectors assume more. Unaligned moves are as fast on aligned data.
  set(KERNEL_WIDE_FLAGS -Wa,-muse-unaligned-vector-move)
endif()

function(add_kernel_paths target source)
  set(paths Scalar Sse2 Avx2 Avx512)
  set(lanes double Lanes2 Lanes4 Lanes8)
  set(flags "" "" "-mavx2" "-mavx512f")
  foreach(i RANGE 3)
    list(GET paths ${i} path)
    list(GET lanes ${i} lane)
    list(GET flags ${i} flag)
    if(NOT KERNEL_PATHS_X86)
      # Only the scalar path runs here; the others exist so the dispatch
      # links, and are never chosen.
      set(lane double)
      set(flag "")
    endif()
    set(objects ${target}_${path})
    add_library(${objects} OBJECT ${source})
    target_compile_definitions(${objects} PRIVATE LANE_TYPE=${lane} KERNEL_SUFFIX=${path})
    target_compile_options(${objects} PRIVATE ${KERNEL_FLAGS} ${flag})
    if(i GREATER 1)
      target_compile_options(${objects} PRIVATE ${KERNEL_WIDE_FLAGS})
    endif()
    target_include_directories(${objects} PRIVATE ${PROJECT_SOURCE_DIR})
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:${objects}>)
  endforeach()
endfunction()
