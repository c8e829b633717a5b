# The histogram widget and controller under a display (QTest), with screenshots for people.
vh_add_test(capture_analysis_histogram_widget_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/histogram_widget_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_analysis Qt5::Test)
