# `cmake --install <build> --prefix <prefix>` puts each built form's plug-ins
# in one folder a user adds to the path:
#   <prefix>/share/corbisk-skelvane/octave   corbisk.oct, skelvane.oct
#   <prefix>/share/corbisk-skelvane/mexa64   corbisk.mexa64, skelvane.mexa64
#   <prefix>/share/corbisk-skelvane/win64    corbisk.mexw64, skelvane.mexw64
# with the help texts beside the MEX files (a .oct file carries its own) and
# the folder's Contents.m in each.
# Plug-ins are loaded by the host, never by the system's loader, so they go
# under share/ rather than lib/, one folder per form as in the build tree.
set(MEX_INSTALL_DIR share/corbisk-skelvane CACHE STRING
    "Where under the prefix the plug-in folders go")

foreach(form IN LISTS MEX_FORMS)
  foreach(plugin IN LISTS PLUGIN_PLUGINS)
    install(TARGETS ${plugin}_${form}
            LIBRARY DESTINATION ${MEX_INSTALL_DIR}/${form}
            RUNTIME DESTINATION ${MEX_INSTALL_DIR}/${form})
    if(NOT form STREQUAL "octave")
      install(FILES ${MEX_HELP_DIR}/${plugin}.m DESTINATION ${MEX_INSTALL_DIR}/${form})
    endif()
  endforeach()
  install(FILES ${MEX_HELP_DIR}/Contents.m DESTINATION ${MEX_INSTALL_DIR}/${form})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${MEX_INSTALL_DIR})
