# The status bar under each image display (StatusBar): its controller, widget and field texts. A
# library of its own (capture_statusbar): the device tree builds a status bar for every display.
add_library(capture_statusbar STATIC
  ${CMAKE_CURRENT_LIST_DIR}/StatusBar/StatusLabel.cpp ${CMAKE_CURRENT_LIST_DIR}/StatusBar/StatusTexts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusBar/ItemStatusBarWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StatusBar/ItemStatusBarController.cpp)
set_target_properties(capture_statusbar PROPERTIES AUTOMOC ON)
target_include_directories(capture_statusbar PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(capture_statusbar PUBLIC Qt5::Widgets capture_pipeline consumer vhl_lib)
list(APPEND shell_libs capture_statusbar)
