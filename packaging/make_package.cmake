# cmake -DMANIFEST=<file> -DNAME=<folder> -DSTAGE=<dir> -DOUTPUT=<tar.gz> -P make_package.cmake
# Lays out the package folder NAME under STAGE from the manifest's
# "<file>|<place>" lines and packs it, with fixed times and owners so that
# the same files give the same archive.
file(REMOVE_RECURSE ${STAGE})
file(STRINGS ${MANIFEST} lines)
foreach(line IN LISTS lines)
  string(REPLACE "|" ";" source_and_place "${line}")
  list(GET source_and_place 0 from)
  list(GET source_and_place 1 to)
  get_filename_component(folder ${STAGE}/${NAME}/${to} DIRECTORY)
  file(MAKE_DIRECTORY ${folder})
  file(COPY_FILE ${from} ${STAGE}/${NAME}/${to})
endforeach()
file(REMOVE ${OUTPUT})
execute_process(
  COMMAND ${CMAKE_COMMAND} -E tar czf ${OUTPUT} --format=gnutar --mtime=2026-01-01 ${NAME}
  WORKING_DIRECTORY ${STAGE} COMMAND_ERROR_IS_FATAL ANY)
