# cmake -DFOUND_VERSION=<N or empty> -P check_newest_clang.cmake
#
# The clang builds (platform/CMakeLists.txt) use the newest clang-N on PATH.
# Passes when there is one and apt, where there is apt, offers no newer
# clang-N; otherwise names what is missing, as a failure when the variable CI
# is true and as a skip (a line "SKIPPED: ...") elsewhere.
set(problem "")
if(FOUND_VERSION STREQUAL "")
  set(problem "no clang-N and clang++-N on PATH, so no clang build of the plug-ins was made or tested")
else()
  find_program(APT_CACHE apt-cache)
  if(APT_CACHE)
    execute_process(COMMAND ${APT_CACHE} search --names-only "^clang-[0-9]+$"
                    OUTPUT_VARIABLE offered RESULT_VARIABLE status ERROR_QUIET)
    set(newest_offered "")
    if(status EQUAL 0)
      string(REGEX MATCHALL "(^|\n)clang-[0-9]+ " names "${offered}")
      foreach(name IN LISTS names)
        string(REGEX MATCH "[0-9]+" version "${name}")
        if(newest_offered STREQUAL "" OR version GREATER newest_offered)
          set(newest_offered ${version})
        endif()
      endforeach()
    endif()
    if(NOT newest_offered STREQUAL "" AND newest_offered GREATER FOUND_VERSION)
      set(problem "apt offers clang-${newest_offered}, but the newest clang on PATH is "
                  "clang-${FOUND_VERSION}, so the clang builds test an older compiler")
    endif()
  endif()
endif()

if(problem STREQUAL "")
  message("The clang builds use clang-${FOUND_VERSION}, the newest there is")
  return()
endif()
string(JOIN "" problem ${problem})
set(problem "${problem} (tools/install-deps.sh installs the newest clang)")
if("$ENV{CI}" MATCHES "^(1|[Tt][Rr][Uu][Ee]|[Yy][Ee][Ss])$")
  message(FATAL_ERROR "${problem}")
endif()
message("SKIPPED: ${problem}")
