# Tests of the application-wide preferences.
vh_add_test(capture_prefs_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_tests.cpp
  LIBS capture_preferences)
