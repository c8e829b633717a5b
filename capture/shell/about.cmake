# The about dialog with its model of the loaded modules (About).
foreach(source About/AboutDialogController.cpp About/AboutDialogModel.cpp About/AboutDialogView.cpp About/about.qrc)
  list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
list(APPEND shell_libs vh_fileversion ${CMAKE_DL_LIBS})
# The about text names the program's own file version.
vh_version_parts(KivoCapture kivocapture_version)
list(JOIN kivocapture_version "." kivocapture_version)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/About/AboutDialogModel.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS KIVOCAPTURE_VERSION="${kivocapture_version}")
