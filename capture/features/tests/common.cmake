# Tests of what the feature browser shares: module type texts and the editor marking.
vh_add_test(capture_features_common_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/common_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_features)
