# add_plugin_forms(name kernel) makes plug-in `name` in every form of
# MEX_FORMS from its gateway and its kernel library. Each form's files land
# in one folder of the build, ready for addpath:
#   octave  -> <build>/octave/<name>.oct        (help text built in)
#   mexa64  -> <build>/mexa64/<name>.mexa64     (with help text <name>.m)
#   win64   -> <build>/win64/<name>.mexw64      (with help text <name>.m)
# and in each folder Contents.m, the folder's summary with the version.
# The octave form is a native Octave function (DEFUN_DLD), whose outputs
# reach the caller as the kernel wrote them; Octave copies every output of a
# MEX file once more on the way back. MEX files for Octave are what
# build_mex.m makes with Octave's own mex.
#
# The gateway sources come from cmake/plugin_sources.mk: <name>_MEX_GATEWAY and
# MEX_GATEWAY_COMMON for the MEX forms, <name>_OCT_GATEWAY and
# OCT_GATEWAY_COMMON for the octave form.
include(${CMAKE_CURRENT_LIST_DIR}/ExecuteChecked.cmake)

plugin_source_files(MEX_GATEWAY_COMMON MEX_GATEWAY_COMMON)
plugin_source_files(OCT_GATEWAY_COMMON OCT_GATEWAY_COMMON)
include(${CMAKE_CURRENT_LIST_DIR}/HelpTexts.cmake)

# The octave form's help texts, generated from help/ (the Octave package
# ships them too).
include(${CMAKE_CURRENT_LIST_DIR}/OctaveHelp.cmake)
set(OCTAVE_HELP_HEADER_DIR ${PROJECT_BINARY_DIR}/generated)
if(MEX_HOST_FILES)
  foreach(plugin IN LISTS PLUGIN_PLUGINS)
    octave_help_header(${plugin} ${OCTAVE_HELP_HEADER_DIR}/${plugin}/${plugin}_help.h)
  endforeach()
endif()

if("octave" IN_LIST MEX_FORMS)
  find_program(MKOCTFILE NAMES mkoctfile REQUIRED)
  foreach(var INCFLAGS OCTLIBDIR)
    execute_checked(COMMAND ${MKOCTFILE} -p ${var} OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    set(OCTAVE_${var} "${value}")
  endforeach()
  separate_arguments(OCTAVE_INCFLAGS UNIX_COMMAND "${OCTAVE_INCFLAGS}")
  string(REPLACE "-I" "" OCTAVE_INCLUDE_DIRS "${OCTAVE_INCFLAGS}")
  find_program(OCTAVE_CLI NAMES octave-cli REQUIRED)
endif()

# A cross build made for another build (the win64 one of platform/) puts its
# form in that build's folder: MEX_FORMS_OUTPUT_ROOT.
set(MEX_FORMS_OUTPUT_ROOT ${PROJECT_BINARY_DIR} CACHE PATH "Folder that holds the form folders")

# The Linux MEX form loads on glibc 2.17 and newer, whichever glibc builds
# it: platform/glibc_floor.cpp sends the calls of the functions listed here
# to their oldest versions. Only where the target's C library is glibc on a
# CPU family whose oldest version that file knows.
set(MEXA64_GLIBC_FLOOR_FUNCTIONS pthread_create pthread_join pthread_attr_setstacksize pthread_sigmask)
if("mexa64" IN_LIST MEX_FORMS)
  include(CheckCXXSourceCompiles)
  check_cxx_source_compiles("
#include <pthread.h>
#if !defined(__GLIBC__) || !(defined(__x86_64__) || defined(__aarch64__))
#error not glibc on x86-64 or ARM64
#endif
int main() { return 0; }" MEXA64_GLIBC_FLOOR)
endif()

function(mex_form_dir form out)
  set(${out} ${MEX_FORMS_OUTPUT_ROOT}/${form} PARENT_SCOPE)
endfunction()

# The suffix, host header, link flags and host libraries of `form`, for any
# target that is to load as a plug-in of that form (the benchmarks' empty
# plug-ins too). No MEX file for Octave is made here: Octave loads only
# those its own mex made (build_mex.m, the benchmarks' empty one).
function(mex_form_settings target form)
  if(form STREQUAL "octave")
    target_include_directories(${target} PRIVATE ${OCTAVE_INCLUDE_DIRS})
    target_link_directories(${target} PRIVATE ${OCTAVE_OCTLIBDIR})
    target_link_libraries(${target} PRIVATE octinterp octave)
    # Octave's headers here leave the installer's visibility to the default
    # (OCTAVE_EXPORT is empty), so the export list says what is exported.
    set_target_properties(${target} PROPERTIES SUFFIX ".oct")
    target_link_options(${target} PRIVATE -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/oct_exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/oct_exports.map)
  elseif(form STREQUAL "mexa64")
    # The host's symbols stay unresolved until MATLAB (or the stand-in host)
    # supplies them; the C++ runtime comes along so MATLAB's own does not
    # matter.
    set_target_properties(${target} PROPERTIES SUFFIX ".mexa64")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/mexa64_exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/mexa64_exports.map)
    if(MEXA64_GLIBC_FLOOR)
      target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/platform/glibc_floor.cpp)
      foreach(function IN LISTS MEXA64_GLIBC_FLOOR_FUNCTIONS)
        target_link_options(${target} PRIVATE LINKER:--wrap=${function})
      endforeach()
      # Named even where nothing is taken from it (glibc 2.34 on), as an
      # older glibc has those functions there alone. MATLAB has it loaded
      # already, a host without threads of its own may not.
      target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed,-l:libpthread.so.0,--pop-state)
    endif()
  elseif(form STREQUAL "win64")
    # MATLAB's machines have no MinGW runtime DLLs: link it statically, and
    # import the host's functions from libmx.dll and libmex.dll.
    set_target_properties(${target} PROPERTIES SUFFIX ".mexw64")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    # The static runtime brings its debug sections along; users get none.
    target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
    # The same sources give the same bytes in any folder at any time: no
    # link time in the headers, and a preferred load address that is not a
    # hash of the output's full path (the loader moves a plug-in anyway).
    target_link_options(${target} PRIVATE LINKER:--no-insert-timestamp LINKER:--disable-auto-image-base)
    target_link_libraries(${target} PRIVATE mex_host_imports)
  else()
    message(FATAL_ERROR "Unknown MEX form '${form}'")
  endif()
endfunction()

function(add_plugin_form name form kernel)
  if(form STREQUAL "octave")
    plugin_source_files(gateway ${name}_OCT_GATEWAY)
    set(gateway ${gateway} ${OCT_GATEWAY_COMMON})
  else()
    plugin_source_files(gateway ${name}_MEX_GATEWAY)
    set(gateway ${gateway} ${MEX_GATEWAY_COMMON})
  endif()
  set(target ${name}_${form})
  add_library(${target} MODULE ${gateway})
  mex_form_dir(${form} dir)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${dir} RUNTIME_OUTPUT_DIRECTORY ${dir})
  # A MEX gateway marks mexFunction for export (MEX_EXPORT) and hides the
  # rest; a .oct file's export list does that for it (mex_form_settings).
  if(NOT form STREQUAL "octave")
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${kernel})

  mex_form_settings(${target} ${form})

  if(form STREQUAL "octave")
    target_include_directories(${target} PRIVATE ${OCTAVE_HELP_HEADER_DIR})
  else()
    configure_file(${MEX_HELP_DIR}/${name}.m ${dir}/${name}.m COPYONLY)
  endif()
  configure_file(${MEX_HELP_DIR}/Contents.m ${dir}/Contents.m COPYONLY)
endfunction()

function(add_plugin_forms name kernel)
  foreach(form ${MEX_FORMS})
    add_plugin_form(${name} ${form} ${kernel})
  endforeach()
endfunction()
