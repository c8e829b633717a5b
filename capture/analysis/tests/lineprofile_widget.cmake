# The line-profile widget and controller under a display (QTest), with a screenshot for people.
vh_add_test(capture_analysis_lineprofile_widget_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/lineprofile_widget_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_analysis Qt5::Test)
