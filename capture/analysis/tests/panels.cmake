# The analysis panels under a display (QTest): bounded line edits, area of interest, statistics.
vh_add_test(capture_analysis_panels_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/panels_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_analysis Qt5::Test)
