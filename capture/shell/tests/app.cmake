# Tests of the application's error reporter.
find_package(Qt5 COMPONENTS Test REQUIRED)
vh_add_test(capture_reporter_tests LABEL capture
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/reporter_tests.cpp ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
  LIBS capture_app_globals Qt5::Widgets Qt5::Test)
if(TARGET capture_reporter_tests)
  set_target_properties(capture_reporter_tests PROPERTIES AUTOMOC ON)
endif()
