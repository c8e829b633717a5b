# Tests of the main window, its docks and display sub-windows, and the action button.
find_package(Qt5 COMPONENTS Test REQUIRED)
vh_add_test(capture_window_tests LABEL capture
  SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/action_button_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/window_tests.cpp
  LIBS capture_shell Qt5::Test)
