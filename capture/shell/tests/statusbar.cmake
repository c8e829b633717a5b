# Tests of the status bar under the image displays.
find_package(Qt5 COMPONENTS Test REQUIRED)
vh_add_test(capture_statusbar_tests LABEL capture
  SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/statusbar_tests.cpp
  LIBS capture_shell Qt5::Test)
if(TARGET capture_statusbar_tests)
  set_target_properties(capture_statusbar_tests PROPERTIES AUTOMOC ON)
endif()
