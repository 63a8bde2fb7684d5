# cmake -DMANIFEST=<file> -DNAME=<folder> -DSTAGE=<dir> -DOUTPUT=<tar.gz> -DEPOCH=<time> -P make_package.cmake
# Lays out the package folder NAME under STAGE from the manifest's
# "<file>|<place>" lines and packs it. With GNU tar the same files give the
# same bytes for any builder: every entry dated EPOCH and owned by root, the
# names sorted, fixed permissions, and no time or name in gzip's header.
# Elsewhere CMake packs it, with fixed times but the builder's ownership.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/BuildRecord.cmake)
file(REMOVE_RECURSE ${STAGE})
file(STRINGS ${MANIFEST} lines)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" source_and_place "${line}")
  list(GET source_and_place 0 from)
  list(GET source_and_place 1 to)
  get_filename_component(folder ${STAGE}/${NAME}/${to} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  configure_file(${from} ${STAGE}/${NAME}/${to} COPYONLY)
endforeach()
file(REMOVE ${OUTPUT})
find_program(GNU_TAR NAMES tar)
find_program(GZIP NAMES gzip)
set(gnu_tar OFF)
if(GNU_TAR AND GZIP)
  execute_process(COMMAND ${GNU_TAR} --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(gnu_tar ON)
  endif()
endif()
if(gnu_tar)
  execute_process(
    COMMAND ${GNU_TAR} --create --format=gnu --sort=name --mtime=@${EPOCH} --owner=0 --group=0
            --numeric-owner --mode=u=rwX,go=rX --file=- ${NAME}
    COMMAND ${GZIP} -n -9
    OUTPUT_FILE ${OUTPUT}
    WORKING_DIRECTORY ${STAGE}
    RESULTS_VARIABLE statuses)
  if(NOT statuses STREQUAL "0;0")
    message(FATAL_ERROR "packing ${OUTPUT} with ${GNU_TAR} and ${GZIP} failed (${statuses})")
  endif()
else()
  epoch_time(${EPOCH} "%Y-%m-%d %H:%M:%S UTC" mtime)
  execute_checked(
    COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT} --format=gnutar "--mtime=${mtime}" ${NAME}
    WORKING_DIRECTORY ${STAGE})
endif()
