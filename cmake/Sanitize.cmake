# A second build of this same source tree with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer, made as an ExternalProject of the main build
# in <build>/sanitized. It builds the same tests/ subdirectories as the main
# build, so every C++ test added there runs under the sanitizers too, plus the
# libFuzzer harnesses of tests/fuzz, and the Python module with its pytest
# tests (tests/python). It has no host forms (MEX_FORMS is empty), so nothing
# in it needs Octave or Wine.
#
# Inside that build SANITIZED_BUILD is ON; CMake code that must not run there
# (other ExternalProjects, benchmarks, host tests) checks it.
#
# The main build's CTest runs it (tests/fuzz/CMakeLists.txt): test
# sanitized_build brings it up to date, sanitized_tests runs its CTest, and
# fuzz_<function> runs each fuzz harness for a bounded time.
#
# A third build, <build>/thread-sanitized, has the threaded tests alone
# (tests/threads) under ThreadSanitizer, which cannot share a build with
# ASan; there THREAD_SANITIZED_BUILD is ON as well. Tests
# thread_sanitized_build and thread_sanitized_tests drive it.

option(SANITIZED_BUILD "This is the sanitizer build made by cmake/Sanitize.cmake" OFF)
option(THREAD_SANITIZED_BUILD "This is the ThreadSanitizer build made by cmake/Sanitize.cmake" OFF)
option(SANITIZER_TESTS "Build and run the C++ tests and fuzzers under ASan/UBSan (needs clang)" ON)

# Every sanitizer finding is fatal: a UBSan report aborts like an ASan one.
set(SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(SANITIZER_ENVIRONMENT
    "ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
    "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
set(SANITIZER_BINARY_DIR ${PROJECT_BINARY_DIR}/sanitized)
set(THREAD_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
set(THREAD_SANITIZER_ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
set(THREAD_SANITIZER_BINARY_DIR ${PROJECT_BINARY_DIR}/thread-sanitized)

set(SANITIZER_BUILD_ENABLED OFF)
if(BUILD_TESTING AND SANITIZER_TESTS AND NOT SANITIZED_BUILD AND NOT CMAKE_CROSSCOMPILING
   AND CMAKE_SYSTEM_NAME STREQUAL "Linux")
  find_program(SANITIZER_CC NAMES clang-14 clang)
  find_program(SANITIZER_CXX NAMES clang++-14 clang++)
  if(SANITIZER_CC AND SANITIZER_CXX)
    # Whether this clang links the sanitizers' runtime: a release may
    # package it apart from the compiler, or not at all.
    set(probe_dir ${PROJECT_BINARY_DIR}/CMakeFiles/sanitizer_probe)
    file(WRITE ${probe_dir}/fuzz.cpp
         "#include <cstddef>\n#include <cstdint>\n"
         "extern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
    file(WRITE ${probe_dir}/main.cpp "int main() { return 0; }\n")
    set(unlinked "")
    foreach(probe "fuzz.cpp;-fsanitize=fuzzer,address,undefined" "main.cpp;-fsanitize=thread")
      list(GET probe 0 source)
      list(GET probe 1 flag)
      execute_process(COMMAND ${SANITIZER_CXX} ${flag} ${source} -o probe
                      WORKING_DIRECTORY ${probe_dir} RESULT_VARIABLE status OUTPUT_QUIET ERROR_QUIET)
      if(NOT status EQUAL 0)
        list(APPEND unlinked ${flag})
      endif()
    endforeach()
    if(unlinked)
      list(JOIN unlinked " " unlinked)
      left_out(sanitizers "the sanitizer builds and the fuzzers: ${SANITIZER_CXX} cannot link "
               "a program with ${unlinked} (its sanitizer runtime is missing)")
    else()
      set(SANITIZER_BUILD_ENABLED ON)
    endif()
  else()
    left_out(sanitizers "the sanitizer builds and the fuzzers: clang not found")
  endif()
endif()

if(SANITIZER_BUILD_ENABLED)
  include(ExternalProject)
  # BUILD_ALWAYS: the sub-build tracks the shared sources itself, so every
  # main build hands it over to its own make (a no-op when nothing changed).
  foreach(kind sanitized thread_sanitized)
    set(python_module "")
    if(kind STREQUAL "sanitized")
      list(JOIN SANITIZER_FLAGS " " flags)
      set(binary_dir ${SANITIZER_BINARY_DIR})
      set(thread_build OFF)
      # A Python module left out of this build is left out of that one too.
      if(DEFINED CACHE{PYTHON_MODULE})
        set(python_module -DPYTHON_MODULE:BOOL=${PYTHON_MODULE})
      endif()
    else()
      list(JOIN THREAD_SANITIZER_FLAGS " " flags)
      set(binary_dir ${THREAD_SANITIZER_BINARY_DIR})
      set(thread_build ON)
    endif()
    ExternalProject_Add(${kind}
      SOURCE_DIR ${PROJECT_SOURCE_DIR}
      BINARY_DIR ${binary_dir}
      CMAKE_CACHE_ARGS
        -DCMAKE_C_COMPILER:FILEPATH=${SANITIZER_CC}
        -DCMAKE_CXX_COMPILER:FILEPATH=${SANITIZER_CXX}
        -DCMAKE_BUILD_TYPE:STRING=RelWithDebInfo
        -DCMAKE_C_FLAGS:STRING=${flags}
        -DCMAKE_CXX_FLAGS:STRING=${flags}
        -DSANITIZED_BUILD:BOOL=ON
        -DTHREAD_SANITIZED_BUILD:BOOL=${thread_build}
        -DMEX_FORMS:STRING=
        -DBUILD_TESTING:BOOL=ON
        ${python_module}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD OFF)
  endforeach()
endif()
