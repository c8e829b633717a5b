# The about dialog with its model of the loaded modules (About).
foreach(source About/AboutDialogController.cpp About/AboutDialogModel.cpp About/AboutDialogView.cpp About/about.qrc)
  list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
list(APPEND shell_libs vh_fileversion ${CMAKE_DL_LIBS})
