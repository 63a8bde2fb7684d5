# add_mex_plugins(name gateway kernel) makes plug-in `name` in every form of
# MEX_FORMS from one gateway source and one kernel library. Each form's files
# land in one folder of the build, together with the help texts, ready for
# addpath:
#   octave  -> <build>/octave/<name>.mex
#   mexa64  -> <build>/mexa64/<name>.mexa64
#   win64   -> <build>/win64/<name>.mexw64

plugin_source_files(MEX_GATEWAY_COMMON GATEWAY_COMMON)
set(MEX_HELP_DIR ${PROJECT_SOURCE_DIR}/help)

if("octave" IN_LIST MEX_FORMS)
  find_program(MKOCTFILE NAMES mkoctfile REQUIRED)
  foreach(var INCFLAGS OCTLIBDIR)
    execute_process(COMMAND ${MKOCTFILE} -p ${var} OUTPUT_VARIABLE value
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(OCTAVE_${var} "${value}")
  endforeach()
  separate_arguments(OCTAVE_INCFLAGS UNIX_COMMAND "${OCTAVE_INCFLAGS}")
  string(REPLACE "-I" "" OCTAVE_INCLUDE_DIRS "${OCTAVE_INCFLAGS}")
  find_program(OCTAVE_CLI NAMES octave-cli REQUIRED)
endif()

# A cross build made for another build (the win64 one of platform/) puts its
# form in that build's folder: MEX_FORMS_OUTPUT_ROOT.
set(MEX_FORMS_OUTPUT_ROOT ${PROJECT_BINARY_DIR} CACHE PATH "Folder that holds the form folders")

function(mex_form_dir form out)
  set(${out} ${MEX_FORMS_OUTPUT_ROOT}/${form} PARENT_SCOPE)
endfunction()

# The suffix, host header, link flags and host libraries of `form`, for any
# target that is to load as a MEX file of that form (the benchmarks' empty
# MEX file too).
function(mex_form_settings target form)
  if(form STREQUAL "octave")
    set_target_properties(${target} PROPERTIES SUFFIX ".mex")
    target_compile_definitions(${target} PRIVATE MEX_HOST_HEADER MEX_HOST_NAMES_FUNCTION)
    target_include_directories(${target} PRIVATE ${OCTAVE_INCLUDE_DIRS})
    target_link_directories(${target} PRIVATE ${OCTAVE_OCTLIBDIR})
    target_link_libraries(${target} PRIVATE octinterp octave)
  elseif(form STREQUAL "mexa64")
    # The host's symbols stay unresolved until MATLAB (or the stand-in host)
    # supplies them; the C++ runtime comes along so MATLAB's own does not
    # matter.
    set_target_properties(${target} PROPERTIES SUFFIX ".mexa64")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/mexa64_exports.map)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/mexa64_exports.map)
  elseif(form STREQUAL "win64")
    # MATLAB's machines have no MinGW runtime DLLs: link it statically, and
    # import the host's functions from libmx.dll and libmex.dll.
    set_target_properties(${target} PROPERTIES SUFFIX ".mexw64")
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
    # The static runtime brings its debug sections along; users get none.
    target_link_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-s>)
    target_link_libraries(${target} PRIVATE mex_host_imports)
  else()
    message(FATAL_ERROR "Unknown MEX form '${form}'")
  endif()
endfunction()

function(add_mex_plugin name form gateway kernel)
  set(target ${name}_${form})
  add_library(${target} MODULE ${gateway} ${MEX_GATEWAY_COMMON})
  mex_form_dir(${form} dir)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${dir} RUNTIME_OUTPUT_DIRECTORY ${dir}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE ${kernel})

  mex_form_settings(${target} ${form})

  foreach(help ${name}.m)
    configure_file(${MEX_HELP_DIR}/${help} ${dir}/${help} COPYONLY)
  endforeach()
endfunction()

function(add_mex_plugins name gateway kernel)
  foreach(form ${MEX_FORMS})
    add_mex_plugin(${name} ${form} ${gateway} ${kernel})
  endforeach()
endfunction()
