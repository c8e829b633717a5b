# The status bar under each image display (StatusBar): its controller, widget and field texts.
foreach(source StatusBar/StatusLabel.cpp StatusBar/StatusTexts.cpp StatusBar/ItemStatusBarWidget.cpp
    StatusBar/ItemStatusBarController.cpp)
  list(APPEND shell_sources ${CMAKE_CURRENT_LIST_DIR}/${source})
endforeach()
list(APPEND shell_libs capture_pipeline consumer vhl_lib)
