# cmake -DMANIFEST=<file> -DNAME=<folder> -DSTAGE=<dir> -DOUTPUT=<tar.gz> -P make_package.cmake
# Lays out the package folder NAME under STAGE from the manifest's
# "<file>|<place>" lines and packs it, with fixed times and owners so that
# the same files give the same archive.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/ExecuteChecked.cmake)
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
execute_checked(
  COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT} --format=gnutar --mtime=2026-01-01 ${NAME}
  WORKING_DIRECTORY ${STAGE})
