# The main window with its form, docks, display sub-windows and event filters, the action button
# and the application style sheet with the window's icons (window/).
set(window_dir ${CMAKE_CURRENT_LIST_DIR}/window)
foreach(source ActionButton.cpp DockWidget.cpp DisplayView.cpp WidgetEventFilter.cpp DisplayEventFilter.cpp
               MdiSubWindowEventFilter.cpp KivoCaptureForm.cpp kivocapture.cpp kivocaptureDisplays.cpp
               WindowResources.cpp window.qrc)
  list(APPEND shell_sources ${window_dir}/${source})
endforeach()
list(APPEND shell_libs capture_app_globals capture_pipeline consumer)
