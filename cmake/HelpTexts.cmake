# The help texts of the MATLAB and Octave forms, with the version filled in:
# help/<name>.m.in (written by tools/make-help.py from help/<name>.txt) and
# help/Contents.m.in, which `ver` and `help <folder>` read, become
# <build>/help/<name>.m and Contents.m. Every form's folder, the zips, the
# install, the Octave package and the .oct docstrings take them from there;
# build_mex.m, which runs without CMake, fills in the version as this does.
# pip's build, which reads no other host's files (MEX_HOST_FILES), makes
# none.
set(MEX_HELP_DIR ${PROJECT_BINARY_DIR}/help)
set(MEX_HELP_FILES)
if(MEX_HOST_FILES)
  foreach(name IN LISTS PLUGIN_PLUGINS ITEMS Contents)
    configure_file(${PROJECT_SOURCE_DIR}/help/${name}.m.in ${MEX_HELP_DIR}/${name}.m @ONLY)
    list(APPEND MEX_HELP_FILES ${MEX_HELP_DIR}/${name}.m)
  endforeach()
endif()
