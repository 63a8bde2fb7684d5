# cmake -DSOURCE_DIR=<source> -DVERSION=<version> -DKIND=<kind> -DNAME=<folder>
#       -DSTAGE=<dir> -DOUTPUT=<zip> -DFILES=<a;b;...> -DFORM_RECORD=<form-build.txt>
#       -DZIP=<zip program> -P make_dist_zip.cmake
# Packs FILES into the folder NAME of the zip OUTPUT, with BUILD-RECORD.txt
# beside them: the commit, its time, and FORM_RECORD (the tools and flags).
# The same files give the same bytes wherever and whenever they are packed:
# one time stamp (the commit's) for every entry, fixed permissions, the
# names in sorted order, no owner or other extra field, no path of this
# machine.
cmake_minimum_required(VERSION 3.18...3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/BuildRecord.cmake)
if(NOT ZIP)
  message(FATAL_ERROR "zip is not installed, and the packages for MATLAB need it "
                      "(tools/install-deps.sh dist installs it)")
endif()

source_state(${SOURCE_DIR} commit epoch)
epoch_time(${epoch} "%Y-%m-%d %H:%M:%S UTC" when)
file(READ ${FORM_RECORD} form_record)
string(REPLACE "${SOURCE_DIR}/" "" form_record "${form_record}")
string(REPLACE "${SOURCE_DIR}" "." form_record "${form_record}")

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/${NAME})
file(COPY ${FILES} DESTINATION ${STAGE}/${NAME}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(WRITE ${STAGE}/${NAME}/BUILD-RECORD.txt
"corbisk and skelvane ${VERSION} for ${KIND}: how these files were made

commit: ${commit}
time stamp of every file: ${when} (SOURCE_DATE_EPOCH=${epoch})
${form_record}")

set(names BUILD-RECORD.txt)
foreach(file IN LISTS FILES)
  get_filename_component(name ${file} NAME)
  list(APPEND names ${name})
endforeach()
list(SORT names)
list(TRANSFORM names PREPEND ${NAME}/)
# zip writes a file's time as local time: read in UTC here, it is the same
# for every builder.
epoch_time(${epoch} "%Y%m%d%H%M.%S" touch_time)
execute_checked(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 touch -t ${touch_time} ${names}
                WORKING_DIRECTORY ${STAGE})
file(REMOVE ${OUTPUT})
execute_checked(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 ${ZIP} -X -q ${OUTPUT} ${names}
                WORKING_DIRECTORY ${STAGE})
