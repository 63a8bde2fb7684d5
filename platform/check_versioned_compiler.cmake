# cmake -DNAME=<clang|g++> -DWHICH=<NEWEST|OLDEST> [-DLOWEST=<N>]
#       -DFOUND_VERSION=<N or empty> [-DNOT_SERVED=<file>] -P check_versioned_compiler.cmake
#
# The compiler builds (platform/CMakeLists.txt) use the newest clang-N on
# PATH, and the oldest g++-N and clang-N from LOWEST on. Passes when PATH has
# one and apt, where there is apt, offers none beyond it (newer for NEWEST,
# older but at least LOWEST for OLDEST); otherwise names what is missing, as
# a failure when the variable CI is true and as a skip (a line
# "SKIPPED: ...") elsewhere.
cmake_minimum_required(VERSION 3.18...3.20)
if(WHICH STREQUAL "NEWEST")
  set(role "newest")
  set(beyond "newer")
else()
  set(role "oldest")
  set(beyond "older")
endif()
if(LOWEST)
  set(from " (N from ${LOWEST} on)")
else()
  set(from "")
endif()
set(problem "")
if(FOUND_VERSION STREQUAL "")
  set(problem "no ${NAME}-N${from} on PATH, so no build of the plug-ins by the ${role} ${NAME} was made or tested")
else()
  # Packages apt lists but whose files the registry would not serve, as
  # tools/install-deps.sh found: no user gets them either.
  set(not_served "")
  if(NOT_SERVED AND EXISTS "${NOT_SERVED}")
    file(STRINGS "${NOT_SERVED}" not_served)
  endif()
  find_program(APT_CACHE apt-cache)
  if(APT_CACHE)
    string(REPLACE "+" "\\+" pattern "${NAME}")
    execute_process(COMMAND ${APT_CACHE} search --names-only "^${pattern}-[0-9]+$"
                    OUTPUT_VARIABLE offered RESULT_VARIABLE status ERROR_QUIET)
    set(beyond_offered "")
    if(status EQUAL 0)
      string(REGEX MATCHALL "(^|\n)${pattern}-[0-9]+ " names "${offered}")
      foreach(name IN LISTS names)
        string(REGEX MATCH "[0-9]+" version "${name}")
        if(LOWEST AND version LESS LOWEST)
          continue()
        endif()
        if("${NAME}-${version}" IN_LIST not_served)
          continue()
        endif()
        if((WHICH STREQUAL "NEWEST" AND version GREATER FOUND_VERSION
            AND (beyond_offered STREQUAL "" OR version GREATER beyond_offered))
           OR (WHICH STREQUAL "OLDEST" AND version LESS FOUND_VERSION
               AND (beyond_offered STREQUAL "" OR version LESS beyond_offered)))
          set(beyond_offered ${version})
        endif()
      endforeach()
    endif()
    if(NOT beyond_offered STREQUAL "")
      set(problem "apt offers ${NAME}-${beyond_offered}, but the ${role} ${NAME} on PATH is "
                  "${NAME}-${FOUND_VERSION}, so the builds by it test another compiler")
    endif()
  endif()
endif()

if(problem STREQUAL "")
  message("The builds by the ${role} ${NAME} use ${NAME}-${FOUND_VERSION}, the ${role} there is")
  return()
endif()
string(JOIN "" problem ${problem})
set(problem "${problem} (tools/install-deps.sh installs it)")
if("$ENV{CI}" MATCHES "^(1|[Tt][Rr][Uu][Ee]|[Yy][Ee][Ss])$")
  message(FATAL_ERROR "${problem}")
endif()
message("SKIPPED: ${problem}")
