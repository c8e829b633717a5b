# Tests of the preferences dialog and of its command in the running controller.
find_package(Qt5 COMPONENTS Test REQUIRED)
# Not in the ThreadSanitizer build: the command's test runs the whole controller, whose device-list
# enumeration runs on a QThread handed over through futexes the sanitizer cannot see (as the
# controller's other tests).
if(VH_TSAN)
  return()
endif()
vh_add_test(capture_prefs_dialog_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_dialog_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_shell Qt5::Test)
