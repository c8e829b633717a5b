# Tests of the message console.
if(TARGET capture_app_globals)
  find_package(Qt5 COMPONENTS Test REQUIRED)
  vh_add_test(capture_message_console_tests LABEL capture
    SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp ${CMAKE_CURRENT_LIST_DIR}/message_console_tests.cpp
    LIBS capture_tree Qt5::Test)
endif()
