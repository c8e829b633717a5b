# Tests of the main window, its docks and display sub-windows, and the action button.
find_package(Qt5 COMPONENTS Test REQUIRED)
vh_add_test(capture_window_tests LABEL capture
  SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/action_button_tests.cpp ${CMAKE_CURRENT_LIST_DIR}/window_tests.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_display_tests.cpp
  LIBS capture_shell Qt5::Test)
if(TARGET capture_window_tests)
  set_target_properties(capture_window_tests PROPERTIES AUTOMOC ON)
endif()

# A real display in the window, on a display of its own (xcb under xvfb), as the display tests
# capture the screen.
vh_add_test(capture_window_display_tests LABEL capture SCREEN
  SOURCES ${PROJECT_SOURCE_DIR}/platform/testing/src/qt_test_main.cpp
          ${CMAKE_CURRENT_LIST_DIR}/window_cdisplay_tests.cpp
  LIBS capture_shell vh_registry Qt5::Test
  ENV QT_QPA_PLATFORM=xcb LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/platform/gfx/tests/lsan.supp
    # Qt's own threads (the X connection's reader) hand over through synchronisation the sanitizer
    # does not see; the display tests' suppressions leave those hand-offs out.
    "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=${PROJECT_SOURCE_DIR}/capture/pipeline/tests/tsan_qt.supp")
