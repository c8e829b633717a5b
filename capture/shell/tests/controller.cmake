# Tests of the outside-tool launcher.
find_package(Qt5 COMPONENTS Test REQUIRED)
set(controller_tests_dir ${CMAKE_CURRENT_LIST_DIR})

# Not in the ThreadSanitizer build: the wait runs on a QThread whose hand-over Qt orders with
# futexes the sanitizer cannot see (as the device tree's worker).
vh_add_test(capture_launcher_tests LABEL capture
  SOURCES ${controller_tests_dir}/launcher_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_shell Qt5::Test)
