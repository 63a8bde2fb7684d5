# Cross build for 64-bit ARM Linux (aarch64) with Debian's cross toolchain
# (g++-aarch64-linux-gnu), whose target libraries live in /usr/aarch64-linux-gnu.
# With -DAARCH64_CLANG=ON the compiler is the newest clang on PATH (see
# cmake/VersionedCompilers.cmake) for the same target instead, as on Apple silicon;
# clang finds that same GCC cross installation (its C++ library, start files
# and linker) by itself. Programs of this build run on
# the build machine under qemu-user, which CTest and GoogleTest's test
# discovery call as the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(AARCH64_TRIPLE aarch64-linux-gnu)
set(AARCH64_TARGET_ROOT /usr/${AARCH64_TRIPLE})
# Passed on to try_compile projects, which read this file again.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AARCH64_CLANG)
if(AARCH64_CLANG)
  # A clang named with -DCMAKE_C_COMPILER and -DCMAKE_CXX_COMPILER is used
  # as it is, to check another version.
  if(NOT CMAKE_CXX_COMPILER)
    include(${CMAKE_CURRENT_LIST_DIR}/../cmake/VersionedCompilers.cmake)
    find_versioned_compiler(AARCH64_NEWEST_CLANG clang clang++ NEWEST)
    if(AARCH64_NEWEST_CLANG_VERSION STREQUAL "")
      message(FATAL_ERROR "No clang-N and clang++-N on PATH (tools/install-deps.sh installs them)")
    endif()
    set(CMAKE_C_COMPILER ${AARCH64_NEWEST_CLANG_CC})
    set(CMAKE_CXX_COMPILER ${AARCH64_NEWEST_CLANG_CXX})
  endif()
  set(CMAKE_C_COMPILER_TARGET ${AARCH64_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${AARCH64_TRIPLE})
else()
  find_program(CMAKE_C_COMPILER NAMES ${AARCH64_TRIPLE}-gcc REQUIRED)
  find_program(CMAKE_CXX_COMPILER NAMES ${AARCH64_TRIPLE}-g++ REQUIRED)
endif()
# The form checks read aarch64 objects: the target's binutils, whichever
# compiler.
find_program(CMAKE_OBJDUMP NAMES ${AARCH64_TRIPLE}-objdump REQUIRED)
find_program(CMAKE_READELF NAMES ${AARCH64_TRIPLE}-readelf REQUIRED)

find_program(QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${QEMU_AARCH64} -L ${AARCH64_TARGET_ROOT})

set(CMAKE_FIND_ROOT_PATH ${AARCH64_TARGET_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
